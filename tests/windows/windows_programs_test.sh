#!/usr/bin/env bash
# The Windows programs under wine, driven from the Linux side:
#   duopin.exe without and with an information file (error line and exit code; a registered
#     root device node with the hardware id "HID\duopin");
#   QR7-64W.exe headless on the simulated board publishing into "mymemory", QR7Tuio.exe
#     reading it and sending TUIO to oscdump on 127.0.0.1; both end on the controller's
#     closing marker;
#   qr7-replay.exe: the same JSON lines as the Linux build's qr7-replay, which QR7_REPLAY_LINUX
#     must name;
#   brevix.dll and pellink.dll: exactly their C functions exported, by plain name;
#   Relaunchor.exe beside a stand-in QR7-64W.exe (the test helper, which writes down its
#     arguments and working folder): started at once with the options after "--" when no
#     controller runs; while the real controller runs, only after it ended.
# Usage: windows_programs_test.sh QR7-64W.exe QR7Tuio.exe duopin.exe qr7-replay.exe brevix.dll pellink.dll
#                                 Relaunchor.exe windows_test_helper.exe
# Uses $WINEPREFIX when set (scripts/test makes a fresh one per run), else a temporary prefix.
set -euo pipefail

controller=$1 tuio=$2 duopin=$3 replay=$4 brevix=$5 pellink=$6 relaunchor=$7 helper=$8
oscdump=${QR7_OSCDUMP:-oscdump}
. "$(dirname "$0")/wine_test_lib.sh"
. "$(dirname "$0")/../support/program_texts.sh"
wine_test_begin wintest own-prefix

# Waits (bounded) until file $1 matches the extended regex $2.
matches() { grep -Eq "$2" "$1" 2>/dev/null; }
wait_for() { wait_until "$3" matches "$1" "$2"; }

# --- duopin -----------------------------------------------------------------------------------
mkdir -p "$work/noinf" "$work/inf"
set +e
(cd "$work/noinf" && "$wine" "$duopin" </dev/null >"$work/noinf/out.txt" 2>/dev/null)
rc=$?
set -e
tr -d '\r' <"$work/noinf/out.txt" >"$work/noinf/out-lf.txt"
one_error_line() {   # "\n<step>: Error Code: <non-zero, signed>\n", the cause and fix, nothing else
  [ "$(wc -l <"$1")" = 3 ] && [ -z "$(sed -n 1p "$1")" ] &&
    sed -n 2p "$1" | grep -Eqx "$2: Error Code: -?[1-9][0-9]*" &&
    sed -n 3p "$1" | grep -Eq "$3"
}
check "duopin without nvvirtual.inf: exit code 1 (was $rc)" test "$rc" = 1
check "duopin without nvvirtual.inf: its one error line (was '$(cat "$work/noinf/out-lf.txt")')" \
  one_error_line "$work/noinf/out-lf.txt" SetupDiGetINFClass "nvvirtual.inf is not in the current folder"

standin_inf "$work/inf/nvvirtual.inf"
set +e
(cd "$work/inf" && "$wine" "$duopin" </dev/null >"$work/inf/out.txt" 2>/dev/null)
rc=$?
set -e
check "duopin with nvvirtual.inf: exit code 0 (was $rc: $(tr -d '\r' <"$work/inf/out.txt"))" test "$rc" = 0
check "duopin with nvvirtual.inf: prints nothing" test ! -s "$work/inf/out.txt"
"$wine" reg query 'HKLM\System\CurrentControlSet\Enum\Root' /s 2>/dev/null | tr -d '\r' >"$work/enum.txt" || true
check "duopin registered a root device node with the hardware id HID\\duopin" \
  grep -Eqi 'HardwareID[[:space:]]+REG_MULTI_SZ[[:space:]]+HID\\duopin' "$work/enum.txt"

# --- --help and --version: text on standard output, status 0, nothing else ----------------------
in_noinf() { (cd "$work/noinf" && "$@"); }
for program in "$controller" "$tuio" "$duopin" "$replay" "$relaunchor"; do
  name=$(basename "$program" .exe)
  check "$name --version prints '$name <version>'" in_noinf version_ok "$name" '[0-9]+\.[0-9]+.*' "$wine" "$program"
  check "$name --help prints its usage with status 0" \
    in_noinf help_ok "$name" "$work/help-$name.txt" /dev/null "$wine" "$program"
done
check "duopin --help prints no error line" sh -c "! grep -q 'Error Code' '$work/help-duopin.txt'"

# --- controller, block and TUIO bridge ----------------------------------------------------------
run=$work/run
mkdir -p "$run/bin" "$work/Log"
cp "$(dirname "$0")/../support/identity-calibration.ini" "$run/QR7-64W.INI"
cp "$(dirname "$0")/../support/held-finger.txt" "$run/"
port=$((30000 + $$ % 20000))
"$oscdump" -L "$port" >"$work/osc.txt" 2>&1 &
pids+=($!)
# The bridge first: under load a wine program may take seconds to start. Its start bundles say
# it is running.
(cd "$run" && exec "$wine" "$tuio" "127.0.0.1,$port,0" >"$work/tuio.out" 2>&1) &
tuio_pid=$!
pids+=($tuio_pid)
check "QR7Tuio.exe sends its start bundles" wait_for "$work/osc.txt" '/tuio/2Dcur .*"fseq" -1' 60000
# The finger is held from 2 s of the controller's time until it ends. Under wine no signal from
# this side reaches the program as a stop request, so --exit-after ends it: 20 s leave 18 s
# for the first cursor, far more than a busy machine needs (the controller's start under wine
# does not count: the board's time starts with the controller's link).
(cd "$run" && exec "$wine" "$controller" --headless --board sim:held-finger.txt --exit-after 20000 \
   >"$work/controller.out" 2>"$work/controller.err") &
controller_pid=$!
pids+=($controller_pid)

# The held finger (0.6, 0.4 of the screen) arrives as a TUIO cursor.
check "QR7Tuio.exe sends /tuio/2Dcur set messages to oscdump" wait_for "$work/osc.txt" '/tuio/2Dcur .*"set"' 60000
line=$(grep -E '/tuio/2Dcur .*"set"' "$work/osc.txt" | tail -n1 || true)
# oscdump may put the bundle's time tag first: the fields are counted from the address.
x=$(awk '{ for (i = 1; i <= NF; ++i) if ($i == "/tuio/2Dcur") { print $(i + 4); exit } }' <<<"$line")
y=$(awk '{ for (i = 1; i <= NF; ++i) if ($i == "/tuio/2Dcur") { print $(i + 5); exit } }' <<<"$line")
check "the cursor lies at the held finger (x $x, y $y)" \
  awk -v x="$x" -v y="$y" 'BEGIN { dx = x - 0.6; dy = y - 0.4; exit !(dx * dx < 0.0009 && dy * dy < 0.0009) }'
check "alive and fseq bundles go out" grep -q '"alive"' "$work/osc.txt"

set +e
wait "$controller_pid"; controller_rc=$?
# QR7Tuio ends by itself on the closing marker the controller leaves in the block.
for _ in $(seq 1 300); do kill -0 "$tuio_pid" 2>/dev/null || break; sleep 0.1; done
wait "$tuio_pid"; tuio_rc=$?
set -e
check "QR7-64W.exe ends with status 0 after --exit-after (was $controller_rc: $(tail -n3 "$work/controller.err" | tr -d '\r'))" test "$controller_rc" = 0
check "QR7Tuio.exe ends with status 0 on the closing marker (was $tuio_rc)" test "$tuio_rc" = 0

# --- qr7-replay ---------------------------------------------------------------------------------
"$wine" "$replay" --scenario tap --ms 4000 2>"$work/replay.err" | tr -d '\r' >"$work/replay.txt" || true
check "qr7-replay.exe prints output lines" grep -q '"event":"output"' "$work/replay.txt"
# The Linux build's qr7-replay (scripts/windows-test names it) is the reference: without it the
# comparison fails, it is never left out.
linux_replay() {
  if [ -z "${QR7_REPLAY_LINUX:-}" ] || [ ! -x "${QR7_REPLAY_LINUX}" ]; then
    echo "  QR7_REPLAY_LINUX must name the Linux build's qr7-replay (is '${QR7_REPLAY_LINUX:-}')"
    return 1
  fi
  "$QR7_REPLAY_LINUX" --scenario tap --ms 4000 >"$work/replay-linux.txt" 2>/dev/null &&
    grep -q '"event":"output"' "$work/replay-linux.txt"
}
check "the Linux build's qr7-replay prints output lines" linux_replay
check "qr7-replay.exe gives the Linux build's lines byte for byte" cmp -s "$work/replay.txt" "$work/replay-linux.txt"

# --- the libraries' exports ----------------------------------------------------------------------
exports() {
  x86_64-w64-mingw32-objdump -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | tail -n +2 |
    sed -n 's/^.*\] //p' | sort | tr '\n' ' '
}
check "brevix.dll exports getHandle only (was: $(exports "$brevix"))" test "$(exports "$brevix")" = "getHandle "
check "pellink.dll exports its three calls only (was: $(exports "$pellink"))" \
  test "$(exports "$pellink")" = "getHandle isPipeReady startSDKEngine "

# --- Relaunchor ---------------------------------------------------------------------------------
relaunch=$work/relaunch
mkdir -p "$relaunch/bin" "$relaunch/work folder" "$relaunch/controller"
cp "$relaunchor" "$relaunch/bin/Relaunchor.exe"
cp "$helper" "$relaunch/bin/QR7-64W.exe"
started_win=$("$wine" winepath -w "$relaunch/started.txt" 2>/dev/null | tr -d '\r')
cwd_win=$("$wine" winepath -w "$relaunch/work folder" 2>/dev/null | tr -d '\r')
set +e
# A name with letters outside the ANSI code page, as Restart hands on a --settings path (wine
# reads its command line as UTF-8 under a UTF-8 locale).
(cd "$relaunch/work folder" && LC_ALL=C.UTF-8 "$wine" "$relaunch/bin/Relaunchor.exe" -- record "$started_win" \
   --settings "my settings.ini" "Réglages Прибор.INI" </dev/null >"$work/relaunch.out" 2>&1)
rc=$?
set -e
check "Relaunchor.exe without a running controller ends with status 0 (was $rc: $(tr -d '\r' <"$work/relaunch.out"))" test "$rc" = 0
check "it started the QR7-64W.exe beside it" wait_until 30000 test -e "$relaunch/started.txt"
printf '[--settings]\n[my settings.ini]\n[Réglages Прибор.INI]\n%s\n' "$cwd_win" >"$work/relaunch-expected.txt"
check "with the options after \"--\", in its own working folder (was '$(tr '\n' '|' <"$relaunch/started.txt")')" \
  bash -c "tr -d '\r' <'$relaunch/started.txt' | cmp -s - '$work/relaunch-expected.txt'"
rm -f "$relaunch/started.txt"
# A real controller holds the instance lock until its --exit-after: nothing starts before.
(cd "$relaunch/controller" && exec "$wine" "$controller" --headless --board sim --exit-after 8000 \
   >"$work/relaunch-controller.out" 2>&1) &
held=$!
pids+=($held)
check "the controller runs (its first refresh wrote its settings file)" wait_until 60000 test -s "$relaunch/controller/QR7-64W.INI"
(cd "$relaunch/work folder" && exec "$wine" "$relaunch/bin/Relaunchor.exe" --wait-ms 60000 -- record "$started_win" \
   </dev/null >"$work/relaunch2.out" 2>&1) &
waiting=$!
pids+=($waiting)
sleep 2
check "while the controller runs, Relaunchor.exe waits and starts nothing" \
  bash -c "kill -0 $waiting 2>/dev/null && test ! -e '$relaunch/started.txt'"
set +e
wait "$held"; held_rc=$?
wait "$waiting"; waiting_rc=$?
set -e
check "the controller ended with status 0 (was $held_rc)" test "$held_rc" = 0
check "then Relaunchor.exe started the one beside it and ended with 0 (was $waiting_rc)" \
  bash -c "[ $waiting_rc = 0 ] && for _ in \$(seq 300); do [ -e '$relaunch/started.txt' ] && exit 0; sleep 0.1; done; exit 1"

if [ "$failures" -ne 0 ]; then
  echo "--- controller stderr"; tr -d '\r' <"$work/controller.err" | tail -n 20
  echo "--- tuio"; tr -d '\r' <"$work/tuio.out" | tail -n 5
  echo "--- oscdump"; tail -n 5 "$work/osc.txt"
fi
wine_test_end
