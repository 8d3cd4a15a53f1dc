# Reads `libinput debug-events` and checks the touches of one device against the expected ones.
#   awk -v device=event1 -v want="25,30:25,30 20,70:60,80 70,30 85,60" -v tolerance=0.5 \
#       -f libinput-touches.awk EVENTS
# want: the touches in the order they land, each "X,Y" (lands and lifts there) or "X,Y:X2,Y2"
# (lands at X,Y, moves, lifts at X2,Y2), in percent of the screen as debug-events prints them.
# Checks: exactly these touches, each landing and lifting within `tolerance` of its places,
# every touch lifted, and touches that are down at the same time in different slots. Prints one
# line per touch and "libinput: PASS" or a "libinput: FAIL ..." line per fault; exit status 1 on
# a fault.
function fail(what) { print "libinput: FAIL " what; failed = 1 }
function near(x, y, wx, wy) { return (x - wx <= tolerance && wx - x <= tolerance && y - wy <= tolerance && wy - y <= tolerance) }
$1 == device && ($2 == "TOUCH_DOWN" || $2 == "TOUCH_MOTION" || $2 == "TOUCH_UP") {
  slot = $4
  if ($2 == "TOUCH_UP") {
    if (!(slot in open)) { fail("a lift in slot " slot " with no touch down"); next }
    t = open[slot]; delete open[slot]; up[t] = 1; ended[t] = ++clock
    next
  }
  split($6, xy, "/")
  if ($2 == "TOUCH_DOWN") {
    if (slot in open) fail("a second touch down in slot " slot " before the first lifted")
    t = ++touches; open[slot] = t; slotOf[t] = slot; started[t] = ++clock
    downX[t] = xy[1]; downY[t] = xy[2]
  } else {
    if (!(slot in open)) { fail("a move in slot " slot " with no touch down"); next }
    t = open[slot]
  }
  lastX[t] = xy[1]; lastY[t] = xy[2]
}
END {
  n = split(want, w, " ")
  for (t = 1; t <= touches; t++)
    printf "libinput: touch %d in slot %d: down %s/%s, last %s/%s%s\n", t, slotOf[t], downX[t], downY[t], lastX[t],
           lastY[t], up[t] ? ", lifted" : ", never lifted"
  if (touches != n) fail("expected " n " touches, saw " touches)
  for (t = 1; t <= touches && t <= n; t++) {
    places = w[t]
    if (index(places, ":") == 0) places = places ":" places
    split(places, p, ":"); split(p[1], a, ","); split(p[2], b, ",")
    if (!near(downX[t], downY[t], a[1], a[2])) fail("touch " t " landed at " downX[t] "/" downY[t] ", not at " p[1])
    if (!near(lastX[t], lastY[t], b[1], b[2])) fail("touch " t " lifted at " lastX[t] "/" lastY[t] ", not at " p[2])
    if (!up[t]) fail("touch " t " was never lifted")
  }
  # Touches down at the same time are in different slots.
  together = 0
  for (t = 1; t <= touches; t++)
    for (u = t + 1; u <= touches; u++)
      if (started[u] < ended[t] || !up[t]) {
        together = 1
        if (slotOf[t] == slotOf[u]) fail("touches " t " and " u " were down together in one slot")
      }
  if (want_together && !together) fail("no two touches were down at the same time")
  if (!failed) print "libinput: PASS"
  exit failed
}
