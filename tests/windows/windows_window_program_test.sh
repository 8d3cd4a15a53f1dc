#!/usr/bin/env bash
# QR7-64W.exe as a window program under wine, driven from the Linux side on the run's virtual
# display ($DISPLAY, 1920 x 1080): the main window appears with its title, position and size
# (checked with xwininfo), a second controller ends at once with status 0 and no second window,
# and the first ends with status 0 on --exit-after, taking its window with it.
# Usage: windows_window_program_test.sh QR7-64W.exe IMAGES_FOLDER
set -euo pipefail

controller=$1 images=$2
title="QR7-64W v1.6 Build 18"
. "$(dirname "$0")/wine_test_lib.sh"
if [ -z "${DISPLAY:-}" ]; then
  echo "FAIL: no DISPLAY: scripts/windows-test runs the window tests on its virtual display" >&2
  exit 1
fi
export NO_AT_BRIDGE=1
# Named objects of its own, so a controller running beside the tests is never met.
export QR7_NAMESPACE=winwindow-$$
wine_test_begin winwindow

# The geometry "x y width height" of the viewable top-level window titled $title, or nothing.
geometry() {
  xwininfo -name "$title" 2>/dev/null | tr -d '\r' | awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } /Map State:/ { m = $NF }
    END { if (m == "IsViewable") print x, y, w, h }'
}
windows_titled() { xwininfo -root -tree 2>/dev/null | grep -c "\"$title\"" || true; }
window_shown() { [ -n "$(geometry)" ]; }
ended() { ! kill -0 "$1" 2>/dev/null; }

# The pictures where "../Images/" reaches from the working folder.
mkdir -p "$work/run"
cp -r "$images" "$work/Images"

(cd "$work/run" && exec "$wine" "$controller" --board sim --no-auto-calibrate --exit-after 30000 \
   >"$work/first.out" 2>"$work/first.err") &
first=$!
pids+=($first)
check "the main window appears" wait_until 60000 window_shown
# Without a window manager wine draws the frame (border, caption, menu bar) itself and maps the
# rest as the X window: that lies inside the frame's 10,10 1870 x 980, a border of equal width
# on the left, right and bottom, the caption and menu bar above.
inside_frame() {
  awk -v g="$(geometry)" 'BEGIN { split(g, a, " "); x = a[1]; y = a[2]; w = a[3]; h = a[4]; b = x - 10
    exit !(b >= 0 && b <= 8 && x + w + b == 1880 && y > 10 && y <= 80 && y + h + b == 990) }'
}
check "inside the frame at 10,10 with 1870 x 980 pixels (was '$(geometry)')" inside_frame

set +e
(cd "$work/run" && exec "$wine" "$controller" --board sim --no-auto-calibrate >"$work/second.out" 2>&1) &
second=$!
pids+=($second)
wait_until 60000 ended "$second"
wait "$second"; second_rc=$?
set -e
check "a second controller ends with status 0 (was $second_rc)" test "$second_rc" = 0
# Exactly one: the first controller's (none would mean the first lost its window).
count=$(windows_titled)
check "one window only, the first's (was $count)" test "$count" = 1
first_shown() { ! ended "$first" && window_shown; }
check "the first runs on with its window shown" first_shown

set +e
wait_until 90000 ended "$first"
wait "$first"; first_rc=$?
set -e
check "the first ends with status 0 after --exit-after (was $first_rc: $(tail -n3 "$work/first.err" | tr -d '\r'))" \
  test "$first_rc" = 0
check "its window is gone" test -z "$(geometry)"
check "it wrote the settings file in its working folder" test -s "$work/run/QR7-64W.INI"

wine_test_end
