#!/usr/bin/env bash
# Boots Debian's kernel in a qemu VM (TCG) with a busybox initramfs holding the given programs,
# the desktop's input stack (udev, libinput, Xorg: vm-desktop.sh) and the shared libraries they
# all need, runs the named cases in it (guest/init) and writes the serial console to
# OUT/console.log. Each case leaves "QR7VM CASE <name> PASS|FAIL" there; check-case.sh reads it.
# The VM has a virtio GPU with two outputs. Fails (with the console log) only when the VM did
# not finish.
#   run-vm.sh --out DIR --cases a,b,c PROGRAM...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="" cases=""
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    *) break ;;
  esac
done
programs=("$@")
[ -n "$out" ] && [ -n "$cases" ] || { echo "usage: run-vm.sh --out DIR --cases a,b PROGRAM..." >&2; exit 2; }

cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/qr7
kernel=$("$here/vm-kernel.sh" "${QR7_VM_CACHE:-$cache_root/vm-kernel}")
desktop=$("$here/vm-desktop.sh" "${QR7_VM_DESKTOP_CACHE:-$cache_root/vm-desktop}")

mkdir -p "$out"
root="$out/root"
rm -rf "$root" "$out/console.log"
mkdir -p "$root"/{bin,proc,sys,dev,tmp,run,etc,lib/modules,opt/qr7/bin,opt/qr7/cases}

busybox=$(command -v busybox)
cp "$busybox" "$root/bin/busybox"
cp "$kernel"/modules/*.ko "$kernel"/modules/order "$root/lib/modules/"
cp "$here/guest/init" "$root/init"
chmod 755 "$root/init"
cp "$here"/guest/cases/*.txt "$root/opt/qr7/cases/"
cp -a "$desktop"/. "$root/"
rm -f "$root/ready" "$root/versions"
cp "$here"/guest/*.conf "$here"/guest/*.awk "$here/../../installer/linux/70-qr7-touch.rules" "$root/opt/qr7/"

# Each program without its debug information, and every shared library it loads (ldd names
# each file it was given on a line of its own, ending in ':').
copy_lib() {
  local lib=$1
  [ -e "$root$lib" ] && return 0
  mkdir -p "$root$(dirname "$lib")"
  cp -L "$lib" "$root$lib"
}
copy_libs_of() {
  while read -r lib; do
    copy_lib "$lib"
  done < <(LD_LIBRARY_PATH=$desktop_libs ldd "$@" 2>/dev/null |
           awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// && $1 !~ /:$/ {print $1}' | grep -v "^$desktop/" | sort -u)
}
for p in "${programs[@]}"; do
  objcopy --strip-debug "$p" "$root/opt/qr7/bin/$(basename "$p")"
done
# The desktop's programs find their own libraries in the guest's usual places; the rest come from
# this machine (the same Debian release).
desktop_libs=$(find "$desktop" -name '*.so*' -printf '%h\n' | sort -u | tr '\n' ':')
mapfile -d '' elves < <(find "$desktop" -type f \( -perm -u+x -o -name '*.so*' \) -print0)
copy_libs_of "${programs[@]}" "${elves[@]}"

(cd "$root" && find . | cpio -o -H newc --quiet) > "$out/initramfs.cpio"

status=0
timeout --kill-after=10 "${QR7_VM_TIMEOUT:-840}" qemu-system-x86_64 \
  -accel tcg -m 1024 -smp 1 -nodefaults -display none -no-reboot \
  -device virtio-gpu-pci,max_outputs=2 \
  -serial "file:$out/console.log" \
  -kernel "$kernel/vmlinuz" -initrd "$out/initramfs.cpio" \
  -append "console=ttyS0 panic=-1 quiet video=Virtual-2:1024x768e qr7cases=$cases" </dev/null || status=$?
rm -rf "$root"

if ! grep -q '^QR7VM DONE' "$out/console.log" 2>/dev/null; then
  echo "run-vm: the VM did not finish (qemu status $status); console log:"
  cat "$out/console.log" 2>/dev/null || echo "(no console log)"
  exit 1
fi
echo "run-vm: VM finished; console log in $out/console.log"
