#!/bin/bash
# Parameter sets on a real display, by hand (not in ctest: it waits fixed times for the native
# file dialogs): the real ondrix beside ondrix-sim (battery), Ctrl+P opens the window, Save…
# through the native dialog, two values changed and sent on the Battery tab, Open… the saved
# file, "only differences", both rows ticked, Apply ticked; then both registers must hold the
# saved values again and the record must say "read back equal" twice. Screenshots in the folder.
#   xvfb-run -a -s "-screen 0 1600x1024x24" tests/e2e/parameter_set_run.sh BUILD_DIR [FOLDER]
set -eu
build=$1
folder=${2:-$(mktemp -d /tmp/ondrix-parameter-set.XXXXXX)}
mkdir -p "$folder"
cd "$folder"
rm -f ./*.par ./*.txt ./*.png
"$build/tools/simulator/ondrix-sim" --pace --link "$folder/tty1" --state "$folder/state.txt" \
    > sim.out 2>&1 &
sim=$!
sleep 1
"$build/src/ondrix" > ondrix.out 2>&1 &
ondrix=$!
trap 'kill $ondrix 2>/dev/null; kill $sim 2>/dev/null' EXIT
main=""
for _ in $(seq 100); do
    main=$(xdotool search --name '^Ondrix$' 2>/dev/null | head -1) && [ -n "$main" ] && break
    sleep 0.2
done
xdotool windowmove --sync "$main" 0 0
sleep 0.5
xdotool mousemove 60 45 click 1 key ctrl+a BackSpace type --delay 20 "$folder/tty1"
xdotool mousemove 170 45 click 1
sleep 15
xdotool mousemove 305 235 click 1 # the device tab
sleep 1
xdotool mousemove 400 517 key ctrl+p
sets=""
for _ in $(seq 50); do
    sets=$(xdotool search --name 'Parameter set' 2>/dev/null | head -1) && [ -n "$sets" ] && break
    sleep 0.2
done
xdotool windowmove --sync "$sets" 720 0
sleep 1
xdotool mousemove 775 24 click 1 # Save…
sleep 8
import -window root save-dialog.png
xdotool mousemove 400 23 click 1 key ctrl+a type --delay 30 "$folder/first.par"
sleep 1
xdotool key Return
sleep 3
# The device changes: UDCLOW to 47.3 V and PMAX to 4000 W, each sent with its arrow.
xdotool mousemove 47 300 click 1 key ctrl+a type --delay 30 "47.3"
xdotool key Return
sleep 1
xdotool mousemove 166 300 click 1
sleep 1
xdotool mousemove 560 300 click 1 key ctrl+a type --delay 30 "4000"
xdotool key Return
sleep 1
xdotool mousemove 664 300 click 1
sleep 6
xdotool mousemove 875 24 click 1 # Open…
sleep 8
xdotool mousemove 400 300 click 1
sleep 0.5
xdotool key ctrl+l
sleep 0.5
xdotool key ctrl+a type --delay 30 "$folder/first.par"
sleep 1
xdotool key Return
sleep 3
xdotool mousemove 945 24 click 1 # only differences
sleep 1
xdotool mousemove 745 83 click 1
sleep 0.3
xdotool mousemove 745 105 click 1
sleep 0.5
import -window root compared.png
xdotool mousemove 1375 24 click 1 # Apply ticked
sleep 12
import -window root applied.png
kill -USR1 $sim
sleep 1
status=0
[ -f first.par ] || { echo "FAIL: no first.par"; status=1; }
ls first.backup-*.par > /dev/null 2>&1 || { echo "FAIL: no backup"; status=1; }
[ "$(grep -c ';read back equal$' first.record.txt 2>/dev/null)" = 2 ] ||
    { echo "FAIL: record"; cat first.record.txt; status=1; }
grep -q '^register 50 440$' state.txt || { echo "FAIL: UDCLOW not back at 44.0"; status=1; }
grep -q '^register 39 50000$' state.txt || { echo "FAIL: PMAX not back at 5000.0"; status=1; }
[ $status = 0 ] && echo "PASS: saved, two rows compared, applied, both read back equal ($folder)"
exit $status
