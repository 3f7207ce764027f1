#!/bin/sh
# check_layers.sh on small made-up trees: a tree in order passes, and each kind of breach fails
# with its file and line named; an allowance lets its breach pass, and an allowance whose breach
# is gone fails.
#   check_layers_test.sh CHECK_LAYERS_SH
set -u
check=$1
work=$(mktemp -d /tmp/ondrix-layers.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0

# A tree in order: bare and folder-named includes, a subfolder named from its own folder, FLTK in
# gui and main, the system's headers, a file of exactly 700 lines.
fresh() {
    rm -rf "$work/top"
    mkdir -p "$work/top/src/protocol" "$work/top/src/platform" "$work/top/src/polling" \
        "$work/top/src/records" "$work/top/src/session" "$work/top/src/gui/shell" \
        "$work/top/src/cli" "$work/top/src/main"
    printf '#include <cstdint>\n#include "crc.hpp"\n' > "$work/top/src/protocol/link.hpp"
    printf '#include "protocol/link.hpp"\n#include "platform/uart.hpp"\n' > "$work/top/src/protocol/crc.hpp"
    printf '#include "platform/time.hpp"\n' > "$work/top/src/platform/uart.hpp"
    : > "$work/top/src/platform/time.hpp"
    printf '#include "protocol/link.hpp"\n#include "platform/uart.hpp"\n' > "$work/top/src/polling/cycle.hpp"
    printf '#include "polling/cycle.hpp"\n' > "$work/top/src/records/csv.hpp"
    awk 'BEGIN { print "#include \"records/csv.hpp\""; for (i = 2; i <= 700; i++) print "// " i }' \
        > "$work/top/src/session/session.hpp"
    printf '#include <FL/Fl.H>\n#include "shell/store.hpp"\n#include "gui/shell/store.hpp"\n#include "session/session.hpp"\n' \
        > "$work/top/src/gui/window.cpp"
    : > "$work/top/src/gui/shell/store.hpp"
    printf '#include "session/session.hpp"\n' > "$work/top/src/cli/work.hpp"
    printf '#include <FL/Fl.H>\n#include "gui/window.hpp"\n#include "cli/work.hpp"\n' > "$work/top/src/main/main.cpp"
    : > "$work/allowed.txt"
}

# run <name> <expected exit> <text expected in the output> [--only kind]
run() {
    name=$1
    status=$2
    text=$3
    shift 3
    sh "$check" "$@" "$work/top" "$work/allowed.txt" > "$work/out" 2>&1
    got=$?
    if [ "$got" -ne "$status" ] || ! grep -qF -- "$text" "$work/out"; then
        echo "FAILED: $name: exit $got (expected $status), output:"
        sed 's/^/    /' "$work/out"
        echo "    expected to contain: $text"
        failures=$((failures + 1))
    else
        echo "ok: $name"
    fi
}

fresh
run "a tree in order passes" 0 "folders' order kept (0 allowed"

fresh
printf '#include "protocol/link.hpp"\n#include "session/session.hpp"\n' > "$work/top/src/polling/cycle.hpp"
run "an include from a folder above" 1 'src/polling/cycle.hpp:2: polling includes "session/session.hpp", from a folder above polling'
run "an include from a folder above, kinds apart" 0 "folders' order kept" --only fltk
echo 'include src/polling/cycle.hpp session/session.hpp' > "$work/allowed.txt"
run "an allowed include passes" 0 "allowed for now: src/polling/cycle.hpp:2:" --only includes

fresh
printf '#include "platform/time.hpp"\n#include "main/usage.hpp"\n' > "$work/top/src/platform/time.hpp"
run "nothing includes main" 1 'src/platform/time.hpp:2: platform includes "main/usage.hpp", from a folder above platform'

fresh
printf '#include "cli/work.hpp"\n' >> "$work/top/src/gui/shell/store.hpp"
run "gui includes cli" 1 'src/gui/shell/store.hpp:1: gui includes "cli/work.hpp"; gui and cli stand side by side'

fresh
printf '#include "records/csv.hpp"\n#include "simulator/device.hpp"\n' > "$work/top/src/records/csv.hpp"
run "an include from outside src" 1 'src/records/csv.hpp:2: records includes "simulator/device.hpp", which is in no folder of src'

fresh
printf '#include "records/csv.hpp"\n' >> "$work/top/src/polling/cycle.hpp"
echo 'include src/polling/cycle.hpp records/csv.hpp' > "$work/allowed.txt"
run "folders in a circle" 1 "the folders polling records include each other in a circle:" --only cycles
run "folders in a circle, the edge named" 1 'polling -> records at src/polling/cycle.hpp:3: "records/csv.hpp"' --only cycles
run "folders in a circle, its way back named" 1 'records -> polling at src/records/csv.hpp:1: "polling/cycle.hpp"' --only cycles

fresh
printf '#include "gui/window.hpp"\n' >> "$work/top/src/cli/work.hpp"
printf '#include "cli/work.hpp"\n' >> "$work/top/src/gui/shell/store.hpp"
run "gui and cli in a circle" 1 "the folders gui cli include each other in a circle" --only cycles

fresh
printf '#include "records/csv.hpp"\n#  include <FL/Fl_Widget.H>\n' > "$work/top/src/session/view.hpp"
run "FLTK below the window" 1 "src/session/view.hpp:2: session includes the FLTK header FL/Fl_Widget.H"

fresh
echo '// one line more' >> "$work/top/src/session/session.hpp"
run "a file over 700 lines" 1 "src/session/session.hpp: 701 lines, more than 700 in one source file"

fresh
# cycle.hpp holds 2 lines, a to e 2,998.
for part in a b c d e; do
    awk 'BEGIN { for (i = 1; i <= 600; i++) print "// " i }' > "$work/top/src/polling/$part.cpp"
done
sed -i 1,2d "$work/top/src/polling/e.cpp"
run "src/polling at 3,000 lines" 0 "folders' order kept" --only sizes
echo '// one line more' >> "$work/top/src/polling/cycle.hpp"
run "src/polling over 3,000 lines" 1 "src/polling: 3001 lines of source in all, more than 3000" --only sizes

fresh
mkdir -p "$work/top/src/line"
printf '#include "protocol/link.hpp"\n' > "$work/top/src/line/line.hpp"
run "a folder the order does not name" 1 "src/line: a folder the order of folders does not name"

fresh
echo 'size src/session/session.hpp  # being split' > "$work/allowed.txt"
run "an allowance whose breach is gone" 1 "\"size src/session/session.hpp\" is allowed there but no longer happens; remove that line"
run "an allowance of another kind is left alone" 0 "folders' order kept" --only includes

if [ "$failures" -gt 0 ]; then
    echo "$failures case(s) FAILED"
    exit 1
fi
echo "every case as expected"
