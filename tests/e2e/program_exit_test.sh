#!/bin/sh
# The real program opens its window, and closing the window ends it with exit code 0.
#   program_exit_test.sh ONDRIX XWINDOW
set -u
ondrix=$1
xwindow=$2
# Its settings go to a folder of the test's own, never the user's.
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
HOME=$settings XDG_CONFIG_HOME=$settings/.config "$ondrix" some ignored arguments &
pid=$!
if ! "$xwindow" close Ondrix 30 >/dev/null; then
    kill "$pid" 2>/dev/null
    echo "FAIL: the window \"Ondrix\" did not appear"
    exit 1
fi
# Bounded wait for the program to end after the close.
i=0
while kill -0 "$pid" 2>/dev/null && [ $i -lt 300 ]; do
    sleep 0.1
    i=$((i + 1))
done
if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    echo "FAIL: the program did not end after its window was closed"
    exit 1
fi
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || { echo "FAIL: exit code $rc"; exit 1; }
echo "window closed, exit code 0"
