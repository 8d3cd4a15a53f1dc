#!/usr/bin/env bash
# Prints a folder holding the desktop's input stack for the VM, unpacked from Debian packages:
# systemd-udevd with its rules (and logind's seat rules, so "uaccess" works on a faked seat),
# libinput with its tools, Xorg with the libinput input driver and the modesetting and dummy
# video drivers, xkbcomp with its data, xinput and xrandr. The packages are downloaded with apt
# (never installed) and unpacked into a folder named after every package's version, so a
# security update fetches a new set. Without apt information the newest unpacked set is used.
#   vm-desktop.sh CACHE_DIR
set -euo pipefail
cache=$1
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9

packages=(udev systemd libinput-bin libinput-tools libinput10 libmtdev1 libevdev2 libwacom9 libwacom-common
          xserver-xorg-core xserver-common xserver-xorg-input-libinput xserver-xorg-video-dummy
          x11-xkb-utils xkb-data xinput x11-xserver-utils
          libxfont2 libxcvt0 libpixman-1-0 libxshmfence1 libpciaccess0 libunwind8 libgudev-1.0-0)
# Of the systemd package only the seat rules are taken.
systemd_keep=(lib/udev/rules.d/70-uaccess.rules lib/udev/rules.d/71-seat.rules lib/udev/rules.d/73-seat-late.rules)

# "package=version" per line, in the order above; empty when apt does not know one of them.
versions=$(apt-cache policy "${packages[@]}" 2>/dev/null |
  awk -v list="${packages[*]}" '/^[^ ].*:$/ {p = substr($0, 1, length($0) - 1)}
       /Candidate:/ && $2 != "(none)" {v[p] = $2}
       END {n = split(list, want, " "); for (i = 1; i <= n; i++) if (!(want[i] in v)) exit 1
            for (i = 1; i <= n; i++) print want[i] "=" v[want[i]]}' || true)
[ -z "$versions" ] || versions+=$'\n'
if [ -z "$versions" ]; then
  ready=$(ls -dt "$cache"/desktop-*/ready 2>/dev/null | head -n 1 || true)
  if [ -z "$ready" ]; then
    echo "vm-desktop: the packages are not known to apt and none are unpacked in $cache" >&2
    exit 1
  fi
  dirname "$ready"
  exit 0
fi

dir="$cache/desktop-$(printf '%s' "$versions" | sha256sum | cut -c1-16)"
if [ ! -f "$dir/ready" ]; then
  tmp=$(mktemp -d "$cache/download.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  mapfile -t wanted <<<"${versions%$'\n'}"
  (cd "$tmp" && apt-get download -q "${wanted[@]}" >&2)
  mkdir -p "$tmp/root"
  for deb in "$tmp"/*.deb; do
    case $(basename "$deb") in
      systemd_*)
        mkdir -p "$tmp/systemd"
        dpkg-deb -x "$deb" "$tmp/systemd"
        for f in "${systemd_keep[@]}"; do
          install -D -m 644 "$tmp/systemd/$f" "$tmp/root/$f"
        done
        ;;
      *) dpkg-deb -x "$deb" "$tmp/root" ;;
    esac
  done
  # What the VM never reads: documentation, the hardware database, libinput's other tools, and
  # Xorg's OpenGL modules (the tests' configuration loads neither, and they would bring Mesa).
  rm -rf "$tmp/root/usr/share/doc" "$tmp/root/usr/share/man" "$tmp/root/usr/share/locale" \
         "$tmp/root/usr/share/bug" "$tmp/root/usr/share/lintian" "$tmp/root/lib/udev/hwdb.d" \
         "$tmp/root/etc/init.d" "$tmp/root/usr/lib/xorg/modules/libglamoregl.so" \
         "$tmp/root/usr/lib/xorg/modules/extensions/libglx.so"
  find "$tmp/root/usr/libexec/libinput" -type f ! -name libinput-list-devices ! -name libinput-debug-events -delete
  rm -rf "$dir"
  mv "$tmp/root" "$dir"
  printf '%s' "$versions" > "$dir/versions"
  touch "$dir/ready"
fi
echo "$dir"
