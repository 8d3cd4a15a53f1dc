#!/usr/bin/env bash
# Boots Debian's kernel in a qemu VM (TCG) with a busybox initramfs holding the given programs
# and the shared libraries they need, runs the named cases in it (guest/init) and writes the
# serial console to OUT/console.log. Each case leaves "QR7VM CASE <name> PASS|FAIL" there;
# check-case.sh reads it. Fails (with the console log) only when the VM did not finish.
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

cache=${QR7_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qr7/vm-kernel}
kernel=$("$here/vm-kernel.sh" "$cache")

mkdir -p "$out"
root="$out/root"
rm -rf "$root" "$out/console.log"
mkdir -p "$root"/{bin,proc,sys,dev,tmp,lib/modules,opt/qr7/bin,opt/qr7/cases}

busybox=$(command -v busybox)
cp "$busybox" "$root/bin/busybox"
cp "$kernel"/modules/*.ko "$root/lib/modules/"
cp "$here/guest/init" "$root/init"
chmod 755 "$root/init"
cp "$here"/guest/cases/*.txt "$root/opt/qr7/cases/"

# Each program without its debug information, and every shared library it loads.
copy_lib() {
  local lib=$1
  [ -e "$root$lib" ] && return 0
  mkdir -p "$root$(dirname "$lib")"
  cp -L "$lib" "$root$lib"
}
for p in "${programs[@]}"; do
  objcopy --strip-debug "$p" "$root/opt/qr7/bin/$(basename "$p")"
  while read -r lib; do
    copy_lib "$lib"
  done < <(ldd "$p" | awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// {print $1}')
done

(cd "$root" && find . | cpio -o -H newc --quiet) > "$out/initramfs.cpio"

status=0
timeout --kill-after=10 "${QR7_VM_TIMEOUT:-600}" qemu-system-x86_64 \
  -accel tcg -m 768 -smp 1 -nodefaults -display none -no-reboot \
  -serial "file:$out/console.log" \
  -kernel "$kernel/vmlinuz" -initrd "$out/initramfs.cpio" \
  -append "console=ttyS0 panic=-1 quiet qr7cases=$cases" </dev/null || status=$?
rm -rf "$root"

if ! grep -q '^QR7VM DONE' "$out/console.log" 2>/dev/null; then
  echo "run-vm: the VM did not finish (qemu status $status); console log:"
  cat "$out/console.log" 2>/dev/null || echo "(no console log)"
  exit 1
fi
echo "run-vm: VM finished; console log in $out/console.log"
