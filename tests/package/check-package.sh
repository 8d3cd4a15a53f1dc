#!/usr/bin/env bash
# The Debian package's checks, one case per call:
#   check-package.sh build    BUILD_DIR OUT   cpack the package into OUT, extract it to OUT/root
#   check-package.sh contents OUT             every file in place with its mode; the metadata
#   check-package.sh udev     OUT             the rule gives access to the board and the virtual device only,
#                                             and /dev/uhid and /dev/uinput to the service's group only
#   check-package.sh unit     OUT             the service, its group and its modules (systemd-analyze verify
#                                             and its security exposure, 2.0 at most)
#   check-package.sh lintian  OUT             lintian finds no error, no warning and no hardening tag
#   check-package.sh launcher OUT MONITOR     the installed launchers: --help and --version, the
#                                             machine-wide settings, the controller from a fresh HOME
set -uo pipefail
case_=$1
out=${3:-$2}
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/../support/program_texts.sh"

deb() { ls "$out"/qr7-touch_*.deb 2>/dev/null | head -n 1; }

case $case_ in
build)
  build=$2
  rm -rf "$out"
  mkdir -p "$out"
  (cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; fail "cpack"; }
  [ -n "$(deb)" ] || fail "no package made"
  dpkg-deb -x "$(deb)" "$out/root" || fail "dpkg-deb -x"
  dpkg-deb -I "$(deb)" > "$out/info" || fail "dpkg-deb -I"
  mkdir -p "$out/control" && dpkg-deb -e "$(deb)" "$out/control" || fail "dpkg-deb -e"
  echo "package: $(deb)"
  ;;

contents)
  listing=$(dpkg-deb -c "$(deb)" | awk '{print $1, $6}') || fail "dpkg-deb -c"
  # mode, path: every file that must be there.
  while read -r mode path; do
    grep -qxF -- "$mode ./$path" <<<"$listing" || fail "missing or wrong mode: $mode $path"
  done <<'LIST'
-rwxr-xr-x usr/lib/qr7/bin/QR7-64W
-rwxr-xr-x usr/lib/qr7/bin/Relaunchor
-rwxr-xr-x usr/lib/qr7/bin/QR7Tuio
-rwxr-xr-x usr/lib/qr7/bin/qr7-replay
-rwxr-xr-x usr/lib/qr7/bin/qr7-sim
-rwxr-xr-x usr/lib/qr7/bin/duopin
-rwxr-xr-x usr/lib/qr7/bin/qr7-vtouch
-rw-r--r-- usr/lib/qr7/lib/libbrevix.so
-rw-r--r-- usr/lib/qr7/lib/libpellink.so
-rw-r--r-- usr/include/qr7/brevix.h
-rw-r--r-- usr/include/qr7/pellink.h
-rwxr-xr-x usr/bin/qr7-controller
-rwxr-xr-x usr/bin/qr7-tuio
lrwxrwxrwx usr/bin/duopin
lrwxrwxrwx usr/bin/qr7-vtouch
lrwxrwxrwx usr/bin/qr7-replay
lrwxrwxrwx usr/bin/qr7-sim
-rw-r--r-- lib/udev/rules.d/70-qr7-touch.rules
-rw-r--r-- lib/systemd/system/qr7-vtouch.service
-rw-r--r-- usr/lib/modules-load.d/qr7-vtouch.conf
-rw-r--r-- usr/lib/sysusers.d/qr7-touch.conf
-rw-r--r-- etc/xdg/autostart/qr7-controller.desktop
-rw-r--r-- usr/share/applications/qr7-controller.desktop
-rw-r--r-- usr/share/icons/hicolor/scalable/apps/qr7-controller.svg
-rw-r--r-- usr/share/doc/qr7-touch/copyright
-rw-r--r-- usr/share/doc/qr7-touch/changelog.gz
-rw-r--r-- usr/share/doc/qr7-touch/README.md
-rw-r--r-- usr/share/doc/qr7-touch/docs/touch-linux.md
-rw-r--r-- usr/share/doc/qr7-touch/docs/kiosk.md
-rw-r--r-- usr/lib/systemd/user/qr7-controller.service
LIST
  # A manual page for every installed program, made from its --help, with the package's version.
  version=$(sed -n 's/^ Version: //p' "$out/info")
  [ "$version" = "$(cmake -DSOURCE_DIR="$(dirname "$0")/../.." -P "$(dirname "$0")/../../cmake/Qr7Version.cmake")" ] ||
    fail "package version '$version' is not the source tree's"
  for name in QR7-64W Relaunchor QR7Tuio qr7-replay qr7-sim duopin qr7-vtouch qr7-controller qr7-tuio; do
    page=usr/share/man/man1/$name.1.gz
    grep -qxF -- "-rw-r--r-- ./$page" <<<"$listing" || fail "missing or wrong mode: $page"
    text=$(zcat "$out/root/$page") || fail "$page is not gzip"
    grep -q '^\.SH DESCRIPTION' <<<"$text" || fail "$page has no description"
    grep -q -- '-\\-help' <<<"$text" || fail "$page lacks the options of --help"
    grep -qF -- "$version" <<<"$text" || fail "$page does not name version $version"
  done
  # Owned by root, no directory writable by others, nothing set-id.
  dpkg-deb -c "$(deb)" | awk '$2 != "root/root" {print; bad=1} END {exit bad}' || fail "files not owned by root"
  dpkg-deb -c "$(deb)" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print; bad=1} $1 ~ /s/ {print; bad=1} END {exit bad}' ||
    fail "unexpected directory or set-id modes"
  # The links reach the programs.
  for tool in duopin qr7-vtouch qr7-replay qr7-sim; do
    [ "$(readlink "$out/root/usr/bin/$tool")" = "../lib/qr7/bin/$tool" ] || fail "usr/bin/$tool does not reach the program"
  done
  # Metadata.
  grep -q '^ Package: qr7-touch$' "$out/info" || fail "package name"
  grep -q '^ Description: .\{10,\}' "$out/info" || fail "description"
  for dep in libwxbase3.2 liboscpack libc6 init-system-helpers; do
    grep '^ Depends:' "$out/info" | grep -q "$dep" || fail "Depends lacks $dep"
  done
  grep -qx '/etc/xdg/autostart/qr7-controller.desktop' "$out/control/conffiles" || fail "autostart entry is not a conffile"
  for s in postinst prerm postrm; do [ -x "$out/control/$s" ] || fail "$s not executable"; done
  command -v desktop-file-validate >/dev/null || fail "desktop-file-validate missing (scripts/bootstrap installs it)"
  for d in "$out/root/usr/share/applications/qr7-controller.desktop" "$out/root/etc/xdg/autostart/qr7-controller.desktop"; do
    grep -qx 'Exec=qr7-controller' "$d" || fail "$d does not start the launcher"
    grep -qx 'Icon=qr7-controller' "$d" || fail "$d has no icon"
    desktop-file-validate "$d" || fail "$d is not a valid desktop entry"
    # The desktop's dock and window list know the controller's window by its class.
    grep -qx 'StartupWMClass=QR7-64W' "$d" || fail "$d does not name the window's class"
  done
  echo "contents ok"
  ;;

udev)
  rules="$out/root/lib/udev/rules.d/70-qr7-touch.rules"
  mapfile -t lines < <(grep -v '^\s*#' "$rules" | grep -v '^\s*$' | grep -v '^KERNEL=="u')
  [ ${#lines[@]} -eq 2 ] || fail "expected two hidraw rules, found ${#lines[@]}"
  # The service's two nodes go to its group, nobody else, nothing more.
  mapfile -t nodes < <(grep '^KERNEL=="u' "$rules")
  [ ${#nodes[@]} -eq 2 ] || fail "expected two rules for uhid and uinput, found ${#nodes[@]}"
  for n in uhid uinput; do
    grep -qxF "KERNEL==\"$n\", SUBSYSTEM==\"misc\", GROUP=\"qr7-vtouch\", MODE=\"0660\", OPTIONS+=\"static_node=$n\"" "$rules" ||
      fail "no rule gives /dev/$n to the group qr7-vtouch alone"
  done
  patterns=()
  for l in "${lines[@]}"; do
    [[ $l == 'SUBSYSTEM=="hidraw", KERNELS=="'*'", TAG+="uaccess"' ]] || fail "unexpected rule: $l"
    p=${l#*KERNELS==\"}
    patterns+=("${p%%\"*}")
  done
  # HID device names as the kernel gives them: bus:vendor:product.instance.
  while read -r name expect; do
    got=no
    for p in "${patterns[@]}"; do
      # shellcheck disable=SC2053
      [[ $name == $p ]] && got=yes
    done
    [ "$got" = "$expect" ] || fail "$name: matched=$got, expected $expect"
  done <<'NAMES'
0003:102E:000A.0001 yes
0003:102E:000A.00FF yes
0003:102E:000B.0001 no
0003:102F:000A.0001 no
0003:046D:C52B.0003 no
0005:102E:000A.0001 no
0006:25C8:0001.0004 yes
0003:25C8:0001.0004 no
0006:25C8:0002.0004 no
NAMES
  echo "udev ok"
  ;;

unit)
  unit="$out/root/lib/systemd/system/qr7-vtouch.service"
  for line in 'ExecStart=/usr/lib/qr7/bin/qr7-vtouch $QR7_VTOUCH_OPTIONS' 'Type=notify' 'Restart=on-failure' \
              'DynamicUser=yes' 'SupplementaryGroups=qr7-vtouch' 'CapabilityBoundingSet=' \
              'NoNewPrivileges=yes' 'DevicePolicy=closed' 'DeviceAllow=/dev/uhid rw' 'DeviceAllow=/dev/uinput rw' \
              'WantedBy=multi-user.target'; do
    grep -qxF "$line" "$unit" || fail "unit lacks '$line'"
  done
  grep -q '^User=' "$unit" && fail "the service names a user (it runs as a dynamic user)"
  [ "$(grep -v '^#' "$out/root/usr/lib/sysusers.d/qr7-touch.conf")" = "g qr7-vtouch -" ] || fail "sysusers.d entry"
  [ "$(grep -v '^#' "$out/root/usr/lib/modules-load.d/qr7-vtouch.conf" | sort | tr '\n' ' ')" = "uhid uinput " ] ||
    fail "modules-load.d entry"
  command -v systemd-analyze >/dev/null || fail "systemd-analyze missing (scripts/bootstrap installs systemd)"
  # Verified where the program really is (the extracted tree); any remark is a failure.
  copy="$out/qr7-vtouch.service"
  sed "s#^ExecStart=/usr#ExecStart=$out/root/usr#" "$unit" > "$copy"
  said=$(systemd-analyze verify "$copy" 2>&1) || { echo "$said"; fail "systemd-analyze verify"; }
  [ -z "$said" ] || { echo "$said"; fail "systemd-analyze verify has remarks"; }
  echo "systemd-analyze verify ok"
  # Exposure 2.0 or better (the threshold counts tenths).
  said=$(systemd-analyze security --offline=true --threshold=20 --no-pager "$copy" 2>&1) ||
    { echo "$said"; fail "systemd-analyze security: exposure above 2.0"; }
  echo "$said" | grep 'Overall exposure level'
  # The controller's user unit: the launcher, restarted on failure, enabled per user or for all.
  user_unit="$out/root/usr/lib/systemd/user/qr7-controller.service"
  for line in 'ExecStart=/usr/bin/qr7-controller' 'Restart=on-failure' 'WantedBy=default.target'; do
    grep -qxF "$line" "$user_unit" || fail "user unit lacks '$line'"
  done
  copy="$out/qr7-controller.service"
  sed "s#^ExecStart=/usr#ExecStart=$out/root/usr#; /^Documentation=/d" "$user_unit" > "$copy"
  # A user manager's checks want a runtime folder of their own.
  runtime=$(mktemp -d)
  said=$(XDG_RUNTIME_DIR=$runtime systemd-analyze --user verify "$copy" 2>&1)
  st=$?
  rm -rf "$runtime"
  [ $st = 0 ] || { echo "$said"; fail "systemd-analyze --user verify"; }
  [ -z "$said" ] || { echo "$said"; fail "systemd-analyze --user verify has remarks"; }
  echo "unit ok"
  ;;

lintian)
  # The same verdict as scripts/package's: no error, no warning, no hardening tag.
  "$(dirname "$0")/../../installer/linux/lintian-check" "$(deb)" || fail "lintian"
  echo "lintian ok"
  ;;

launcher)
  monitor=$3
  out=$2
  work=$(mktemp -d)
  ctl=""
  # Its own object namespace, so a controller running beside the test is never touched.
  export QR7_NAMESPACE="pkgtest-$$"
  objects=$("$(dirname "$0")/../../scripts/object-folder")
  trap 'kill -9 $ctl 2>/dev/null; rm -rf "$work" "$objects"' EXIT
  export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
  unset XDG_DATA_HOME
  mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
  launcher="$out/root/usr/bin/qr7-controller"
  base="$HOME/.local/share/qr7"
  # --help and --version only print: no folder appears.
  for l in qr7-controller qr7-tuio; do
    why=$(help_ok "$l" "$work/help" "$work/help.err" "$out/root/usr/bin/$l") || fail "$why"
    grep -q -- "--version" "$work/help" || fail "$l --help lacks the program's options"
    why=$(version_ok "$l" '[0-9]+\.[0-9]+\+[0-9]+\.g[0-9a-f]+' "$out/root/usr/bin/$l") || fail "$why"
  done
  [ -z "$(ls -A "$HOME")" ] || fail "--help or --version made $(ls -A "$HOME")"
  # The machine-wide settings beside the installation (/etc/qr7 of /usr): a user without a
  # settings file starts with a copy, one with a file keeps it.
  seed="$out/root/etc/qr7/QR7-64W.INI"
  mkdir -p "$(dirname "$seed")"
  trap 'kill -9 $ctl 2>/dev/null; rm -rf "$work" "$objects" "$out/root/etc/qr7"' EXIT
  printf 'Calib_Ref_TL_SA=0.2\nEdgeThreshold=12\n' > "$seed"
  mkdir -p "$work/other/.local/share/qr7/work"
  echo "EdgeThreshold=30" > "$work/other/.local/share/qr7/work/QR7-64W.INI"
  HOME="$work/other" "$launcher" --headless --board sim --quiet --no-auto-calibrate --exit-after 1500 ||
    fail "start with a settings file"
  grep -qx "EdgeThreshold=30" "$work/other/.local/share/qr7/work/QR7-64W.INI" || fail "a user's own file was replaced"
  ! grep -q "Calib_Ref_TL_SA" "$work/other/.local/share/qr7/work/QR7-64W.INI" || fail "the seed reached a user's own file"
  HOME="$work/seeded" "$launcher" --headless --board sim --quiet --no-auto-calibrate --exit-after 1500 ||
    fail "start with the machine-wide settings"
  seeded="$work/seeded/.local/share/qr7/work/QR7-64W.INI"
  grep -qx "EdgeThreshold=12" "$seeded" || fail "the machine-wide settings were not copied"
  grep -qx "Calib_Ref_TL_SA=0.2" "$seeded" || fail "the machine-wide calibration was not copied"
  rm -r "$out/root/etc/qr7"
  # First start: the folders and the settings file appear.
  "$launcher" --headless --board sim --quiet --no-auto-calibrate --exit-after 1500 || fail "first start"
  [ -d "$base/work" ] && [ -d "$base/Log" ] || fail "folders not created"
  [ -f "$base/work/QR7-64W.INI" ] || fail "no settings file in $base/work"

  if [ -d "$out/root/usr/share/qr7/Images" ]; then
    [ "$(readlink -f "$base/Images")" = "$(readlink -f "$out/root/usr/share/qr7/Images")" ] || fail "../Images"
  fi
  # Second start on the pipe road with a 1:1 calibration: the held finger (down from 2 s for
  # longer than the test may take) is published; SIGTERM then ends the controller, which
  # leaves the closing marker on the pipe. Every wait is on a condition, bounded.
  cp "$(dirname "$0")/../support/identity-calibration.ini" "$base/work/QR7-64W.INI"
  "$launcher" --headless --board "sim:$(cd "$(dirname "$0")/../support" && pwd)/held-finger.txt" --quiet &
  ctl=$!
  mon=""
  trap 'kill -9 $ctl $mon 2>/dev/null; rm -rf "$work" "$objects"' EXIT
  : > "$work/messages"
  # True once the command succeeds, polling every 0.1 s for at most $1 seconds.
  within() { local n=$(($1 * 10)); shift; until "$@"; do n=$((n - 1)); [ $n -gt 0 ] || return 1; sleep 0.1; done; }
  gone() { ! kill -0 "$1" 2>/dev/null; }
  said() { grep -q "$1" "$work/messages"; }
  # A monitor that finds no pipe yet ends at once, having read nothing: start another.
  for _ in $(seq 600); do
    gone $ctl && break
    "$monitor" > "$work/messages" 2>/dev/null &
    mon=$!
    within 60 eval '[ -s "$work/messages" ] || gone $mon'
    [ -s "$work/messages" ] && break
    sleep 0.1
  done
  within 60 said '^finger 1 status 2 ' || { tail -n 5 "$work/messages"; fail "no touch on the pipe"; }
  kill -TERM $ctl
  within 60 gone $ctl || fail "the controller did not end on SIGTERM"
  wait $ctl || fail "controller status $?"
  within 30 gone $mon || fail "the monitor did not end at the closing marker"
  said ' status 999 ' || fail "no closing marker"

  # A Wayland session without XWayland: the controller runs on the toolkit's X11 backend, finds
  # no X display, says that its window needs XWayland, and runs without one.
  env -u DISPLAY WAYLAND_DISPLAY=wayland-pkgtest "$launcher" --board sim --no-auto-calibrate --exit-after 3000 \
    2>"$work/wayland.err" &
  ctl=$!
  for _ in $(seq 100); do
    [ "$(readlink "/proc/$ctl/exe" 2>/dev/null)" = "$(readlink -f "$out/root/usr/lib/qr7/bin/QR7-64W")" ] && break
    sleep 0.1
  done
  backend=$(tr '\0' '\n' <"/proc/$ctl/environ" 2>/dev/null | grep '^GDK_BACKEND=' || true)
  wait $ctl || fail "controller status $? in a Wayland session"
  ctl=""
  [ "$backend" = "GDK_BACKEND=x11" ] || fail "the launcher did not run the controller on X11 (was '$backend')"
  grep -q 'WAYLAND_DISPLAY=wayland-pkgtest.*XWayland' "$work/wayland.err" ||
    { cat "$work/wayland.err"; fail "no word of XWayland in a Wayland session without DISPLAY"; }
  echo "launcher ok"
  ;;
*)
  fail "unknown case $case_"
  ;;
esac
