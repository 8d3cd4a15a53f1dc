#!/usr/bin/env bash
# Names with spaces and letters outside the ANSI code page under wine, with the working folder in
# a folder of such a name: the settings file given with --settings (relative, then absolute) is
# made, read back and written again under the very name given, and nothing else appears beside
# it; a recording made with --record plays back in qr7-replay.exe; a scenario file and a
# settings file of such names are read by qr7-replay.exe.
# Usage: windows_paths_test.sh QR7-64W.exe qr7-replay.exe
# Uses $WINEPREFIX when set (scripts/windows-test makes a fresh one per run), else a temporary prefix.
set -euo pipefail

controller=$1 replay=$2
. "$(dirname "$0")/wine_test_lib.sh"
wine_test_begin winpaths own-prefix
# Wine reads its command line and the Linux file names as UTF-8 under a UTF-8 locale; the
# programs' ANSI code page stays a Western one, which has no Cyrillic letters.
export LC_ALL=C.UTF-8

dir="$work/Réglages du Прибор"
settings="Fichier réglé Прибор.INI"
mkdir -p "$dir"
windows_dir="Z:${dir//\//\\}"

# Runs the controller headless in $dir; its status in $rc, its standard error in $work/err.txt.
controller_in_dir() {
  set +e
  (cd "$dir" && "$wine" "$controller" --headless --quiet --no-auto-calibrate "$@" \
     </dev/null >"$work/out.txt" 2>"$work/err.txt")
  rc=$?
  set -e
}
said() { tr -d '\r' <"$work/err.txt" | tail -n 3; }
# The value of key $2 in settings file $1 (line ends as the system writes them).
value() { tr -d '\r' <"$1" | sed -n "s/^$2=//p"; }
only_the_settings_file() { [ "$(ls -A "$dir")" = "$settings" ] || { echo "  in the folder: $(ls -A "$dir")"; return 1; }; }

# --- the settings file, relative to the working folder: made with the defaults ------------------
controller_in_dir --board sim --settings "$settings" --exit-after 2500
check "first start ends with status 0 (was $rc: $(said))" test "$rc" = 0
check "the settings file is made under the name given" test -f "$dir/$settings"
check "nothing else appears beside it" only_the_settings_file
check "it holds the defaults (EdgeThreshold=$(value "$dir/$settings" EdgeThreshold))" \
  test "$(value "$dir/$settings" EdgeThreshold)" = 10

# --- the same file by its absolute name: read back, then written again ------------------------
# Orientation=2 differs from the display's (0): the first refresh loads the file, finds the
# rotation changed, saves what it read and loads again. A file read under another name (or not
# at all) would come back with the defaults.
sed -i 's/^EdgeThreshold=10/EdgeThreshold=23/; s/^Orientation=0/Orientation=2/' "$dir/$settings"
printf 'KeptByHand=yes\r\n' >>"$dir/$settings"
controller_in_dir --board sim --settings "$windows_dir\\$settings" --exit-after 2500
check "second start ends with status 0 (was $rc: $(said))" test "$rc" = 0
check "the values were read back (EdgeThreshold=$(value "$dir/$settings" EdgeThreshold))" \
  test "$(value "$dir/$settings" EdgeThreshold)" = 23
check "and written again under the same name (Orientation=$(value "$dir/$settings" Orientation))" \
  test "$(value "$dir/$settings" Orientation)" = 0
check "a line the controller does not know is kept" test "$(value "$dir/$settings" KeptByHand)" = yes
check "still nothing else beside it" only_the_settings_file

# --- a recording made with --record, played back by qr7-replay.exe -----------------------------
recording="Aufnahme ü/Прибор Aufnahme.LOG"
controller_in_dir --board sim:tap --settings "$settings" --record "$recording" --exit-after 3500
check "a run with --record ends with status 0 (was $rc: $(said))" test "$rc" = 0
check "the recording is written under the name given" test -s "$dir/$recording"
set +e
(cd "$dir" && "$wine" "$replay" --recording "$recording" --ms 3000 </dev/null 2>"$work/replay.err" |
   tr -d '\r' >"$work/replay.txt")
set -e
check "qr7-replay.exe plays it back ($(tr -d '\r' <"$work/replay.err" | tail -n 1))" \
  grep -q '"event":"frame"\|"event":"output"' "$work/replay.txt"

# --- a scenario file and a settings file of such names, read by qr7-replay.exe ------------------
scenario="Szénario Прибор.txt"
printf '# one touch\n2000 1 0.50 0.50\n2600 1 up\n' >"$dir/$scenario"
# A 1:1 calibration on the pipe road (Win7Touch=0).
cp "$(dirname "$0")/../support/identity-calibration.ini" "$dir/Réplique Прибор.INI"
set +e
(cd "$dir" && "$wine" "$replay" --scenario "$scenario" --settings "Réplique Прибор.INI" --no-auto-calibrate --ms 3500 \
   </dev/null 2>"$work/replay.err" | tr -d '\r' >"$work/replay.txt")
set -e
check "qr7-replay.exe reads the scenario file ($(tr -d '\r' <"$work/replay.err" | tail -n 1))" \
  grep -q '"status":2' "$work/replay.txt"
check "and the settings file (the pipe road its Win7Touch=0 chooses)" grep -q '"road":"pipe"' "$work/replay.txt"
controller_in_dir --board "sim:$scenario" --settings "$settings" --exit-after 1500
check "the controller reads the scenario file (status $rc: $(said))" test "$rc" = 0

wine_test_end
