#!/bin/sh
# The built ondrix-cli with no display, next to ondrix-sim (battery, paced as at 57600 baud) on a
# pseudo-terminal: it links no X11, Xft, fontconfig or FLTK; identify, read, log, save-set and
# apply-set give their outputs, files and exit codes; a missing port fails with code 1.
#   cli_run_test.sh ONDRIX_CLI ONDRIX_SIM
set -u
cli=$1
sim=$2
folder=$(mktemp -d /tmp/ondrix-cli-run.XXXXXX)
unset DISPLAY WAYLAND_DISPLAY
fail() {
    echo "FAILED: $*"
    exit 1
}
if ldd "$cli" | grep -Ei 'fltk|libX11|libXft|fontconfig'; then
    fail "ondrix-cli links a display library"
fi
"$sim" --pace --link "$folder/tty" > "$folder/sim.out" 2>&1 &
simulator=$!
trap 'kill $simulator 2>/dev/null; wait $simulator 2>/dev/null; rm -rf "$folder"' EXIT
for _ in $(seq 50); do
    [ -e "$folder/tty" ] && break
    sleep 0.1
done

"$cli" identify --port "$folder/tty" > "$folder/identify.out" 2> "$folder/identify.err" ||
    fail "identify exited with $? ($(cat "$folder/identify.err"))"
grep -q '^device type: 82 (Battery)$' "$folder/identify.out" || fail "identify: $(cat "$folder/identify.out")"
[ "$(wc -l < "$folder/identify.out")" -eq 5 ] || fail "identify printed $(cat "$folder/identify.out")"

"$cli" read --port "$folder/tty" --address 1 "AC Power" Temp > "$folder/read.out" 2>&1 ||
    fail "read exited with $?: $(cat "$folder/read.out")"
grep -q '^AC Power;[-0-9.]*;W$' "$folder/read.out" || fail "read: $(cat "$folder/read.out")"

"$cli" log --port "$folder/tty" --address 1 --csv "$folder/log.csv" --interval 1 --for 4 2> "$folder/log.err" ||
    fail "log exited with $? ($(cat "$folder/log.err"))"
[ "$(head -1 "$folder/log.csv")" = "Time;;AC Power;;DC Voltage;;Op.State;;Temp;;AC Voltage;;Energy;;" ] ||
    fail "log header: $(head -1 "$folder/log.csv")"
lines=$(wc -l < "$folder/log.csv")
[ "$lines" -ge 4 ] && [ "$lines" -le 6 ] || fail "log wrote $lines lines"

# SIGINT ends an endless log with code 0 and whole lines.
"$cli" log --port "$folder/tty" --address 1 --csv "$folder/int.csv" --interval 1 2> "$folder/int.err" &
logger=$!
sleep 5
kill -INT $logger
wait $logger || fail "log ended by SIGINT exited with $?"
[ "$(tail -c 1 "$folder/int.csv" | od -An -c | tr -d ' ')" = '\n' ] || fail "last line cut"

"$cli" save-set --port "$folder/tty" --address 1 --file "$folder/unit.par" > "$folder/save.out" 2>&1 ||
    fail "save-set exited with $?: $(cat "$folder/save.out")"
[ "$(tail -1 "$folder/unit.par")" = "end;39" ] || fail "save-set: $(tail -1 "$folder/unit.par")"
"$cli" apply-set --port "$folder/tty" --address 1 --file "$folder/unit.par" --yes > "$folder/apply.out" 2>&1 ||
    fail "apply-set exited with $?: $(cat "$folder/apply.out")"
grep -q 'nothing to apply' "$folder/apply.out" || fail "apply-set: $(cat "$folder/apply.out")"

"$cli" identify --port "$folder/missing" 2> "$folder/missing.err"
code=$?
[ $code -eq 1 ] || fail "missing port gave $code"
[ "$(cat "$folder/missing.err")" = "ondrix-cli: could not open the port $folder/missing (COULD_NOT_OPEN_DEVICE)" ] ||
    fail "missing port: $(cat "$folder/missing.err")"
echo "ondrix-cli runs without a display"
