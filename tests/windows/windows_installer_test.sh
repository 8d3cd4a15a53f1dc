#!/usr/bin/env bash
# The Windows installer under wine: a silent install (/S) into a folder of the prefix puts every
# program, DLL, picture and document in place with the start-menu and autostart entries and the
# uninstaller's registry key; the installed controller starts from its working folder (headless
# on the simulated board, reaching "../Images/" and writing its settings file beside it) and
# ends with status 0; a stand-in "nvvirtual.inf" beside the installer makes a silent install with
# /DUOPIN register the device node; the silent uninstaller removes everything it installed.
# Usage: windows_installer_test.sh SETUP.exe
set -euo pipefail

setup=$1
. "$(dirname "$0")/wine_test_lib.sh"
export QR7_NAMESPACE=wininstall-$$
wine_test_begin wininstall own-prefix

# A folder of its own in the prefix (drive C:), so two runs never meet.
name=QR7test-$$
dir=$WINEPREFIX/drive_c/$name
win_dir="C:\\$name"
programs=(QR7-64W.exe Relaunchor.exe QR7Tuio.exe duopin.exe qr7-replay.exe brevix.dll pellink.dll)
start_menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs
expected=()
for p in "${programs[@]}"; do expected+=("$dir/bin/$p"); done
expected+=("$dir/Images/calibrate.png" "$dir/Images/calibration-tips.jpg" "$dir/docs/README.md"
           "$dir/docs/windows.md" "$dir/docs/images" "$dir/data" "$dir/Log" "$dir/uninstall.exe"
           "$start_menu/QR7/QR7 Controller.lnk" "$start_menu/StartUp/QR7 Controller.lnk")

# --- silent install, with the driver's information file and /DUOPIN beside the installer ----------
mkdir -p "$work/media"
cp "$setup" "$work/media/setup.exe"
cat >"$work/media/nvvirtual.inf" <<'INF'
; A stand-in for the virtual touch device's information file: only its setup class matters.
[Version]
Signature="$WINDOWS NT$"
Class=HIDClass
ClassGuid={745a17a0-74d3-11d0-b6fe-00a0c90f57da}
Provider=%Maker%
DriverVer=01/01/2026,1.0.0.0

[Strings]
Maker="QR7 test"
INF
"$wine" reg query 'HKLM\System\CurrentControlSet\Enum\Root' /s 2>/dev/null | tr -d '\r' |
  grep -ci 'HardwareID.*HID\\duopin' >"$work/nodes-before.txt" || true
set +e
(cd "$work/media" && timeout 180 "$wine" setup.exe /S /DUOPIN "/D=$win_dir" </dev/null >"$work/install.out" 2>&1)
rc=$?
set -e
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
  bash -c "'$wine' reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QR7' /v InstallLocation 2>/dev/null | tr -d '\\r' | grep -qiF '$win_dir'"
nodes=$("$wine" reg query 'HKLM\System\CurrentControlSet\Enum\Root' /s 2>/dev/null | tr -d '\r' |
        grep -ci 'HardwareID.*HID\\duopin' || true)
check "/DUOPIN with nvvirtual.inf beside the installer registered one more device node ($(cat "$work/nodes-before.txt") -> $nodes)" \
  test "$nodes" -gt "$(cat "$work/nodes-before.txt")"

# --- the installed controller starts from its working folder ----------------------------------
set +e
(cd "$dir/data" && timeout 120 "$wine" "$dir/bin/QR7-64W.exe" --headless --board sim:hold --exit-after 4000 \
   </dev/null >"$work/controller.out" 2>"$work/controller.err")
rc=$?
set -e
check "the installed controller ends with status 0 (was $rc: $(tail -n3 "$work/controller.err" | tr -d '\r'))" test "$rc" = 0
check "it wrote QR7-64W.INI in its working folder" test -s "$dir/data/QR7-64W.INI"
check "and nothing beside the programs" test ! -e "$dir/bin/QR7-64W.INI"

# --- silent uninstall (in place, so that it is waited for) -------------------------------------
set +e
timeout 180 "$wine" "$dir/uninstall.exe" /S "_?=$win_dir" </dev/null >"$work/uninstall.out" 2>&1
rc=$?
set -e
# Run in place, the uninstaller cannot remove itself: that one file is left to us.
rm -f "$dir/uninstall.exe"
rmdir "$dir" 2>/dev/null || true
check "the silent uninstall ends with status 0 (was $rc)" test "$rc" = 0
check "the uninstaller removed every file and entry" none_exist "$dir" "$start_menu/QR7" "$start_menu/StartUp/QR7 Controller.lnk"
check "and the registry key" \
  bash -c "! '$wine' reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QR7' >/dev/null 2>&1"

wine_test_end
