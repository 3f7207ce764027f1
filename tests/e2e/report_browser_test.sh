#!/bin/sh
# A service report opened in a real browser, Chromium without a window: the page it parsed holds
# every section with its heading, in order, and every trend picture decodes (its curve colour is
# on the screenshot, which stays in the output folder to be looked at).
#   report_browser_test.sh REPORT.html OUTPUT_FOLDER
set -u
report=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$2
if ! command -v chromium >/dev/null 2>&1; then
    echo "chromium is not installed (scripts/test installs it)" >&2
    exit 77
fi
mkdir -p "$out"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
# No sandbox: the tests may run as root, where Chromium refuses its own.
browse() {
    chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions \
        --user-data-dir="$profile" "$@" "file://$report" 2>>"$out/chromium.err"
}
status=0
browse --dump-dom >"$out/dom.html" || { echo "chromium failed: $out/chromium.err" >&2; exit 1; }

# The headings in their order.
expected="Report
Identification
Live values
Error counters
Parameters
Line
Trends
Events"
found=$(grep -o '<h2>[^<]*</h2>' "$out/dom.html" | sed 's/<h2>\(.*\)<\/h2>/\1/')
if [ "$found" != "$expected" ]; then
    echo "headings in the page:" >&2
    echo "$found" >&2
    status=1
fi
# Text as the browser took it: the heading of the page and an escaped device text stay text.
grep -q '<h1>Ondrix service report</h1>' "$out/dom.html" || { echo "no page title" >&2; status=1; }
if grep -q '<script' "$out/dom.html"; then
    echo "the page holds a script element" >&2
    status=1
fi

# The pictures: as many as the report has, and the first two curve colours on the screenshot, at
# least a dot's worth (3 x 3 pixels) each: a picture that does not decode shows none.
pictures=$(grep -o 'src="data:image/png;base64,' "$out/dom.html" | wc -l)
browse --screenshot="$out/report.png" --window-size=1000,9000 --hide-scrollbars >/dev/null ||
    { echo "no screenshot" >&2; exit 1; }
pixels_of() {
    convert "$out/report.png" -alpha off -fill black +opaque "$1" -fill white -opaque "$1" \
        -format '%[fx:round(mean*w*h)]' info:
}
if [ "$pictures" -gt 0 ]; then
    blue=$(pixels_of "#0000FF")
    echo "pictures: $pictures, pixels of the first curve colour: $blue"
    [ "$blue" -ge 9 ] || { echo "the first trend picture did not decode" >&2; status=1; }
fi
if [ "$pictures" -gt 1 ]; then
    red=$(pixels_of "#800000")
    echo "pixels of the second curve colour: $red"
    [ "$red" -ge 9 ] || { echo "the second trend picture did not decode" >&2; status=1; }
fi
echo "screenshot: $out/report.png"
exit $status
