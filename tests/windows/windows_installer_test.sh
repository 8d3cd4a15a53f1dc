#!/usr/bin/env bash
# The Windows installer under wine:
#  - a folder that already holds someone else's files is refused, and nothing is written to it;
#  - a silent install (/S) into a folder of its own outside Program Files puts every program,
#    DLL, picture and document in place with the start-menu and autostart entries and the
#    uninstaller's registry key; a stand-in "nvvirtual.inf" beside the installer makes /DUOPIN
#    register the device node; the access lists are set by the system's icacls, called by its
#    full path (a stand-in that records its calls: wine's own does nothing, and wine keeps no
#    access list on files);
#  - the installed controller starts from its working folder (headless on the simulated board,
#    reaching "../Images/" and writing its settings file beside it) and ends with status 0;
#  - installing again while the controller runs ends it, replaces the programs and keeps the
#    settings file;
#  - the uninstaller, run as Windows runs it (it copies itself away and returns at once), removes
#    everything it installed, the device node included, and leaves nothing behind;
#  - a second installation with a link to a folder of someone else's files in data\, another
#    in Log\ named like the recording and a user's own file: the uninstaller removes the suite's
#    files, never follows a link, and leaves the links, their targets and the user's file.
# Usage: windows_installer_test.sh SETUP.exe HELPER.exe
# (HELPER: windows_test_helper.exe, which stands in for icacls.exe under that name.)
set -euo pipefail

setup=$1
helper=$2
. "$(dirname "$0")/wine_test_lib.sh"
export QR7_NAMESPACE=wininstall-$$
wine_test_begin wininstall private-prefix

drive=$WINEPREFIX/drive_c
programs=(QR7-64W.exe Relaunchor.exe QR7Tuio.exe duopin.exe qr7-replay.exe brevix.dll pellink.dll)
start_menu=$drive/ProgramData/Microsoft/Windows/Start\ Menu/Programs
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QR7'

# icacls: the stand-in takes the system's place for this script (and runs instead of wine's
# built-in one).
system_icacls=$drive/windows/system32/icacls.exe
cp "$system_icacls" "$work/icacls.exe.wine"
restore_icacls() {
  cp "$work/icacls.exe.wine" "$system_icacls" 2>/dev/null || true
  rm -f "$drive/windows/system32/icacls-calls.log"
  rm -rf "$drive/QR7foreign-$$" "$drive/QR7test-$$" "$drive/QR7plant-$$" "$drive/QR7victim-$$"
}
trap 'restore_icacls; wine_test_cleanup' EXIT
cp "$helper" "$system_icacls"
rm -f "$drive/windows/system32/icacls-calls.log"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;icacls.exe=n"

mkdir -p "$work/media"
cp "$setup" "$work/media/setup.exe"
standin_inf "$work/media/nvvirtual.inf"

device_nodes() {
  "$wine" reg query 'HKLM\System\CurrentControlSet\Enum\Root' /s 2>/dev/null | tr -d '\r' |
    grep -ci 'HardwareID.*HID\\duopin' || true
}
install() {   # install WIN_DIR [ARGS...]: the silent installer from the media folder; its status
  local target=$1; shift
  set +e
  (cd "$work/media" && timeout 180 "$wine" setup.exe /S "$@" "/D=$target" </dev/null >>"$work/install.out" 2>&1)
  local rc=$?
  set -e
  return $rc
}
# The uninstaller as Windows runs it: it copies itself to the temporary folder, starts the copy
# (with "_?=FOLDER") and returns at once; the copy removes the registry key last.
uninstall_done() {   # uninstall_done WIN_DIR
  ! "$wine" reg query "$uninstall_key" >/dev/null 2>&1 && ! grep -qsF "_?=$1" /proc/[0-9]*/cmdline
}
uninstall() {   # uninstall WIN_DIR: true when it ran and its copy ended within the bound
  set +e
  timeout 180 "$wine" "$1\\uninstall.exe" /S </dev/null >>"$work/uninstall.out" 2>&1
  local rc=$?
  set -e
  [ "$rc" = 0 ] && wait_until 120000 uninstall_done "$1"
}
nodes_before=$(device_nodes)

# --- a folder with someone else's files is refused ------------------------------------------------
foreign=$drive/QR7foreign-$$
mkdir -p "$foreign"
echo "not the suite's" >"$foreign/keep.txt"
rc=0
install "C:\\QR7foreign-$$" || rc=$?
check "an install into a folder of someone else's files is refused (status $rc)" test "$rc" != 0
check "and writes nothing there" bash -c "[ \"\$(ls '$foreign')\" = keep.txt ] && [ \"\$(cat '$foreign/keep.txt')\" = \"not the suite's\" ]"

# --- silent install into a folder of its own, with nvvirtual.inf and /DUOPIN ---------------------
dir=$drive/QR7test-$$
win_dir="C:\\QR7test-$$"
expected=()
for p in "${programs[@]}"; do expected+=("$dir/bin/$p"); done
expected+=("$dir/Images/calibrate.png" "$dir/Images/calibration-tips.jpg" "$dir/docs/README.md"
           "$dir/docs/windows.md" "$dir/docs/images" "$dir/data" "$dir/Log" "$dir/uninstall.exe"
           "$start_menu/QR7/QR7 Controller.lnk" "$start_menu/StartUp/QR7 Controller.lnk")
rm -f "$drive/windows/system32/icacls-calls.log"
rc=0
install "$win_dir" /DUOPIN || rc=$?
check "the silent install ends with status 0 (was $rc)" test "$rc" = 0
check "every file and entry is in place" all_exist "${expected[@]}"
# Both controller entries start in data, from where "../Images/" reaches the pictures.
for lnk in "$start_menu/QR7/QR7 Controller.lnk" "$start_menu/StartUp/QR7 Controller.lnk"; do
  check "$(basename "$(dirname "$lnk")")/$(basename "$lnk") starts in $win_dir\\data" \
    bash -c "strings -el \"\$1\" 2>/dev/null | grep -qxiF '$win_dir\\data'" _ "$lnk"
done
images=$(ls "$(dirname "$0")/../../Images" | wc -l)
check "all $images pictures are installed" test "$(ls "$dir/Images" | wc -l)" = "$images"
check "the uninstaller's registry key names the folder" \
  bash -c "'$wine' reg query '$uninstall_key' /v InstallLocation 2>/dev/null | tr -d '\\r' | grep -qiF '$win_dir'"
nodes=$(device_nodes)
check "/DUOPIN with nvvirtual.inf beside the installer registered one more device node ($nodes_before -> $nodes)" \
  test "$nodes" -gt "$nodes_before"

# The access lists, as the installer asks the system's icacls for them: the folder (outside
# Program Files, so nothing safe to inherit) owned by the administrators with a protected list
# of administrators and SYSTEM (full) and users (read and execute); users may modify data and Log
# only. Exactly these calls, each by the full path of the system's icacls.
calls=$drive/windows/system32/icacls-calls.log
cat >"$work/icacls-expected.txt" <<CALLS
"C:\\windows\\system32\\icacls.exe" "$win_dir" /setowner *S-1-5-32-544
"C:\\windows\\system32\\icacls.exe" "$win_dir" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX
"C:\\windows\\system32\\icacls.exe" "$win_dir\\data" /grant:r *S-1-5-32-545:(OI)(CI)M
"C:\\windows\\system32\\icacls.exe" "$win_dir\\Log" /grant:r *S-1-5-32-545:(OI)(CI)M
CALLS
check "the system's icacls set the folder's protected list and the users' rights in data and Log only" \
  bash -c "tr -d '\\r' <'$calls' | diff -i '$work/icacls-expected.txt' - >&2"

# --- the installed controller starts from its working folder ----------------------------------
set +e
(cd "$dir/data" && timeout 120 "$wine" "$dir/bin/QR7-64W.exe" --headless --board sim:hold --exit-after 4000 \
   </dev/null >"$work/controller.out" 2>"$work/controller.err")
rc=$?
set -e
check "the installed controller ends with status 0 (was $rc: $(tail -n3 "$work/controller.err" | tr -d '\r'))" test "$rc" = 0
check "it wrote QR7-64W.INI in its working folder" test -s "$dir/data/QR7-64W.INI"
check "and nothing beside the programs" test ! -e "$dir/bin/QR7-64W.INI"

# --- installing again while the controller runs -------------------------------------------------
# The controller holds its program file open: the setup must end it to replace it (a program
# that cannot be replaced fails the install). It runs far longer than the test; it is known to
# run once it has written its settings file again.
rm "$dir/data/QR7-64W.INI"
(cd "$dir/data" && exec "$wine" "$dir/bin/QR7-64W.exe" --headless --board sim:hold --exit-after 600000 \
   </dev/null >"$work/running.out" 2>"$work/running.err") &
running=$!
pids+=("$running")
check "the controller runs (it wrote its settings file)" wait_until 60000 test -s "$dir/data/QR7-64W.INI"
rc=0
install "$win_dir" || rc=$?
check "installing again over the running controller ends with status 0 (was $rc)" test "$rc" = 0
controller_gone() { ! kill -0 "$running" 2>/dev/null; }
check "and the running controller was ended" wait_until 30000 controller_gone
check "every file and entry is in place again" all_exist "${expected[@]}"
check "and the settings file was kept" test -s "$dir/data/QR7-64W.INI"

# --- the uninstaller removes everything, the device node included ------------------------------
check "the uninstaller ran and removed its registry key" uninstall "$win_dir"
check "the uninstaller removed every file, folder and entry" \
  none_exist "$dir" "$start_menu/QR7" "$start_menu/StartUp/QR7 Controller.lnk"
check "and the install folder's key" bash -c "! '$wine' reg query 'HKLM\\Software\\QR7' >/dev/null 2>&1"
nodes=$(device_nodes)
# duopin --remove takes back every node with the hardware id, also those other tests of this
# prefix registered before (windows_programs_test runs duopin.exe too).
check "and every device node with its hardware id ($nodes_before before the install -> $nodes)" test "$nodes" = 0

# --- links and a user's file in data\ and Log\ survive the uninstall -------------------------------
dir=$drive/QR7plant-$$
victim=$drive/QR7victim-$$
mkdir -p "$victim/folder" "$victim/other"
echo "someone else's document" >"$victim/folder/document.txt"
echo "someone else's file" >"$victim/other/file.txt"
win_dir="C:\\QR7plant-$$"
rc=0
install "$win_dir" || rc=$?
check "a second installation ends with status 0 (was $rc)" test "$rc" = 0
echo "[settings]" >"$dir/data/QR7-64W.INI"
echo "recording" >"$dir/Log/DataLog.txt"
# Wine shows a Linux symbolic link to a folder as an entry with the reparse-point attribute, as
# Windows shows a junction or a symbolic link. (It shows a link to a file as the file itself,
# so a file link cannot be planted here.)
ln -s "$victim/folder" "$dir/data/linked-folder"
ln -s "$victim/other" "$dir/Log/QR7_64.LOG"
echo "a user's notes" >"$dir/data/notes.txt"
check "the uninstaller ran and removed its registry key" uninstall "$win_dir"
check "it removed the suite's files and folders" \
  none_exist "$dir/bin" "$dir/Images" "$dir/docs" "$dir/uninstall.exe" "$dir/data/QR7-64W.INI" "$dir/Log/DataLog.txt"
check "the linked folder and its contents are untouched" \
  bash -c "[ \"\$(cat '$victim/folder/document.txt')\" = \"someone else's document\" ]"
check "so is the folder that the link in Log, named like the recording, points to" \
  bash -c "[ \"\$(cat '$victim/other/file.txt')\" = \"someone else's file\" ]"
check "the links and the user's file are still there" \
  bash -c "[ -L '$dir/data/linked-folder' ] && [ -L '$dir/Log/QR7_64.LOG' ] && [ \"\$(cat '$dir/data/notes.txt')\" = \"a user's notes\" ]"
check "so data, Log and the install folder stay, holding nothing else" \
  bash -c "[ \"\$(LC_ALL=C ls '$dir' | tr '\\n' ' ')\" = 'Log data ' ] && [ \"\$(ls '$dir/data' | tr '\\n' ' ')\" = 'linked-folder notes.txt ' ] && [ \"\$(ls '$dir/Log')\" = QR7_64.LOG ]"

wine_test_end
