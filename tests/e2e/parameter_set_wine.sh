#!/bin/bash
# ondrix.exe under wine, by hand: ondrix-sim behind wine's COM12, Ctrl+P on the Battery tab opens
# "Ondrix – Parameter set", and Save… through wine's save dialog (its offered name taken) writes
# a parameter set of 39 parameters into the folder ondrix.exe runs in, C:\users\Jürgen (a name
# beyond ASCII, as a technician's profile folder has it). Screenshots in the folder.
#   xvfb-run -a -s "-screen 0 1600x1024x24" tests/e2e/parameter_set_wine.sh BUILD_DIR WINDOWS_BUILD_DIR [FOLDER]
set -u
build=$1
windows=$2
folder=${3:-$(mktemp -d /tmp/ondrix-parameter-set-wine.XXXXXX)}
mkdir -p "$folder"
cd "$folder"
export WINEPREFIX=$folder/prefix WINEDEBUG=-all
[ -d "$WINEPREFIX" ] || wineboot -i > boot.out 2>&1
wineserver -w
"$build/tools/simulator/ondrix-sim" --pace --link "$folder/tty1" > sim.out 2>&1 &
sim=$!
sleep 1
ln -sf "$folder/tty1" "$WINEPREFIX/dosdevices/com12"
work="$WINEPREFIX/drive_c/users/Jürgen"
mkdir -p "$work"
(cd "$work" && exec wine "$windows/src/ondrix.exe" --fresh) > ondrix.out 2>&1 &
main=""
for _ in $(seq 150); do
    main=$(xdotool search --name '^Ondrix$' 2>/dev/null | head -1) && [ -n "$main" ] && break
    sleep 0.2
done
xdotool windowmove --sync "$main" 0 0
sleep 1
xdotool mousemove 60 45 click 1 key ctrl+a BackSpace type --delay 30 "COM12"
xdotool mousemove 170 45 click 1
sleep 15
xdotool mousemove 305 235 click 1
sleep 1
xdotool mousemove 400 517 key ctrl+p
sets=""
for _ in $(seq 50); do
    sets=$(xdotool search --name 'Ondrix – Parameter set' 2>/dev/null | head -1) && [ -n "$sets" ] && break
    sleep 0.2
done
status=0
[ -n "$sets" ] || { echo "FAIL: no window \"Ondrix – Parameter set\""; status=1; }
xdotool windowmove --sync "$sets" 720 0
sleep 2
import -window root window.png
xdotool mousemove 775 24 click 1 # Save…
sleep 8
import -window root save-dialog.png
xdotool key Return
saved=""
for _ in $(seq 50); do
    saved=$(ls "$work"/ondrix-*.par 2>/dev/null | head -1) && [ -n "$saved" ] && break
    sleep 0.2
done
sleep 0.5
[ -n "$saved" ] && [ "$(tail -1 "$saved" | tr -d "\r")" = "end;39" ] || { echo "FAIL: no saved set"; status=1; }
wineserver -k
kill $sim
[ $status = 0 ] && echo "PASS: window opened by Ctrl+P, $saved saved ($folder)"
exit $status
