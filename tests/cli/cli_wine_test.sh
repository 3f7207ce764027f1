#!/bin/sh
# ondrix-cli.exe, a console program, under wine without a display: identify on COM12, which is
# ondrix-sim's pseudo-terminal; a port that is not there fails with code 1 and one line. Its help
# speaks of COM ports and Ctrl+C; °C reaches a pipe as UTF-8 and a console whole; the commands
# that write or read a file take a path with letters beyond ASCII (Windows hands it as UTF-16).
#   cli_wine_test.sh WINE ONDRIX_CLI_EXE ONDRIX_SIM PREFIX
set -u
# wine turns the arguments from UTF-8 into UTF-16 and the console's UTF-16 back into UTF-8.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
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

"$wine" "$exe" log --help > "$folder/help.out" 2>&1 || fail "log --help exited with $?"
if ! grep -q '(COM3, COM12)' "$folder/help.out" || ! grep -q '(Ctrl+C or Ctrl+Break)' "$folder/help.out" ||
    grep -q -e '/dev/' -e 'ttyUSB' -e 'SIGTERM' "$folder/help.out"; then
    fail "log --help: $(cat "$folder/help.out")"
fi

# The unit's UTF-8 bytes, not the ANSI or OEM code page's.
celsius=$(printf '\302\260C')
"$wine" "$exe" read --port COM12 --address 1 Temp 2> "$folder/read.err" | tr -d '\r' > "$folder/read.txt"
grep -q "^Temp; *[-0-9.]*;$celsius\$" "$folder/read.txt" ||
    fail "read: $(cat "$folder/read.txt") $(cat "$folder/read.err")"
# On a console (wine makes one of a terminal, here script's) it arrives as UTF-16 and shows as
# °C, not as its UTF-8 bytes read in the console's code page (Â°C); the cursor codes are dropped.
escape=$(printf '\033')
script -qec "'$wine' '$exe' read --port COM12 --address 1 Temp" /dev/null < /dev/null |
    tr -d '\r' | sed "s/$escape\[[?0-9;]*[A-Za-z]//g" > "$folder/console.txt"
grep -q "^Temp; *[-0-9.]*;$celsius\$" "$folder/console.txt" ||
    fail "read on a console: $(cat "$folder/console.txt")"

# Every command with a file, in a folder and under names with letters beyond ASCII.
folder_unix="$WINEPREFIX/drive_c/users/Public/Prüfdaten Süd"
folder_windows='C:\users\Public\Prüfdaten Süd'
rm -rf "$folder_unix"
mkdir -p "$folder_unix"
while IFS='|' read -r command option name more; do
    # shellcheck disable=SC2086 # $more holds the command's further options
    "$wine" "$exe" "$command" --port COM12 --address 1 "$option" "$folder_windows\\$name" $more < /dev/null \
        > "$folder/$command.out" 2>&1 ||
        fail "$command on $name exited with $? ($(cat "$folder/$command.out"))"
    [ -s "$folder_unix/$name" ] || fail "$command: no $folder_unix/$name"
done << 'END'
log|--csv|Protokoll Süd.csv|--interval 1 --for 20
save-set|--file|Sätze °C.par|
apply-set|--file|Sätze °C.par|
report|--html|Bericht für WR_Süd.html|
END
[ "$(tail -1 "$folder_unix/Sätze °C.par" | tr -d '\r')" = "end;39" ] ||
    fail "save-set: $(tail -1 "$folder_unix/Sätze °C.par")"
echo "ondrix-cli.exe identifies on COM12 and takes paths beyond ASCII"
