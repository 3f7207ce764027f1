#!/bin/sh
# The folders' order in src, checked from the sources alone (no build needed):
#   - a file in src/<folder> includes only its own folder and the folders below it, in the order
#     platform < protocol < inverter < polling < records < trends < session < report
#     < gui, cli < main (gui and cli include neither the other), and nothing outside src;
#   - no folders include each other in a circle;
#   - FLTK headers (FL/...) only in src/gui and src/main;
#   - no source file over 700 lines, src/polling at most 3,000 lines in all.
# Each breach is printed with its file and line. A breach listed in the allowances file (one key
# a line, see check_layers.awk) is named but let pass; a listed one that no longer happens fails,
# so the list only shrinks.
#   check_layers.sh [--only includes|cycles|fltk|sizes] TOP ALLOWANCES
# TOP is the repository's top (its src is checked). Exits 1 on any problem, 2 on wrong use.
set -u
kinds=includes,cycles,fltk,sizes
if [ "${1-}" = --only ]; then
    kinds=${2-}
    shift 2 || exit 2
fi
if [ $# -ne 2 ] || [ ! -d "$1/src" ] || [ ! -r "$2" ]; then
    echo "usage: check_layers.sh [--only includes|cycles|fltk|sizes] TOP ALLOWANCES" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
allowances=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
list=$(mktemp)
trap 'rm -f "$list"' EXIT
cd "$1" || exit 2
find src -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.H' \) | LC_ALL=C sort > "$list"
awk -v kinds="$kinds" -v allowances="$allowances" -f "$here/check_layers.awk" "$list"
