#!/bin/sh
# ondrix-cli.exe, a console program, under wine without a display: identify on COM12, which is
# ondrix-sim's pseudo-terminal; a port that is not there fails with code 1 and one line.
#   cli_wine_test.sh WINE ONDRIX_CLI_EXE ONDRIX_SIM PREFIX
set -u
wine=$1
exe=$2
sim=$3
export WINEPREFIX=$4 WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
folder=$(mktemp -d /tmp/ondrix-cli-wine.XXXXXX)
fail() {
    echo "FAILED: $*"
    exit 1
}
mkdir -p "$WINEPREFIX"
"$wine" wineboot -i > /dev/null 2>&1 || fail "wineboot"
"$sim" --link "$folder/tty" > "$folder/sim.out" 2>&1 &
simulator=$!
trap 'kill $simulator 2>/dev/null; wait $simulator 2>/dev/null; rm -rf "$folder"' EXIT
for _ in $(seq 50); do
    [ -e "$folder/tty" ] && break
    sleep 0.1
done
ln -sfn "$folder/tty" "$WINEPREFIX/dosdevices/com12"
"$wine" "$exe" identify --port COM12 > "$folder/identify.out" 2> "$folder/identify.err" ||
    fail "identify exited with $? ($(cat "$folder/identify.err"))"
tr -d '\r' < "$folder/identify.out" > "$folder/identify.txt"
grep -q '^device type: 82 (Battery)$' "$folder/identify.txt" || fail "$(cat "$folder/identify.txt")"
[ "$(wc -l < "$folder/identify.txt")" -eq 5 ] || fail "$(cat "$folder/identify.txt")"
rm -f "$WINEPREFIX/dosdevices/com13"
"$wine" "$exe" identify --port COM13 > /dev/null 2> "$folder/missing.err"
code=$?
[ $code -eq 1 ] || fail "COM13 gave $code"
[ "$(tr -d '\r' < "$folder/missing.err")" = "ondrix-cli: could not open the port COM13 (COULD_NOT_OPEN_DEVICE)" ] ||
    fail "COM13: $(cat "$folder/missing.err")"
echo "ondrix-cli.exe identifies on COM12"
