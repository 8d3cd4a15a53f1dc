#!/usr/bin/env bash
# Prints the folder that holds Debian's kernel image (vmlinuz) and the modules the VM tests load
# (modules/*.ko, their load order in modules/order), fetching and extracting the kernel package
# first when the cache lacks it.
# The package is downloaded with apt (never installed) and cached outside the repository, in a
# folder named after the package and its version. Without apt information the newest cached
# kernel is used.
#   vm-kernel.sh CACHE_DIR
set -euo pipefail
cache=$1
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9

# In load order: HID and input, then virtio's GPU (a display with two outputs for Xorg).
modules=(drivers/hid/hid.ko drivers/hid/uhid.ko drivers/hid/hid-generic.ko drivers/input/evdev.ko
         drivers/input/misc/uinput.ko
         drivers/virtio/virtio_ring.ko drivers/virtio/virtio.ko drivers/virtio/virtio_pci_modern_dev.ko
         drivers/virtio/virtio_pci_legacy_dev.ko drivers/virtio/virtio_pci.ko drivers/virtio/virtio_dma_buf.ko
         drivers/gpu/drm/drm.ko drivers/gpu/drm/drm_kms_helper.ko drivers/gpu/drm/drm_shmem_helper.ko
         drivers/gpu/drm/virtio/virtio-gpu.ko)

pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/{print $2; exit}' || true)
ver=""
if [ -n "$pkg" ]; then
  ver=$(apt-cache policy "$pkg" 2>/dev/null | awk '/Candidate:/{print $2; exit}' || true)
fi
if [ -z "$pkg" ] || [ -z "$ver" ] || [ "$ver" = "(none)" ]; then
  ready=$(ls -d "$cache"/linux-image-*/ready 2>/dev/null | sort -V | tail -n 1 || true)
  if [ -z "$ready" ]; then
    echo "vm-kernel: no kernel package known to apt and none cached in $cache" >&2
    exit 1
  fi
  dirname "$ready"
  exit 0
fi

# A folder per kernel and module set.
dir="$cache/$pkg-$ver-$(printf '%s\n' "${modules[@]}" | sha256sum | cut -c1-8)"
if [ ! -f "$dir/ready" ]; then
  tmp=$(mktemp -d "$cache/download.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && apt-get download -q "$pkg=$ver" >&2)
  dpkg-deb -x "$tmp"/*.deb "$tmp/x"
  rm -rf "$dir"
  mkdir -p "$dir/modules"
  cp "$tmp"/x/boot/vmlinuz-* "$dir/vmlinuz"
  for m in "${modules[@]}"; do
    cp "$tmp"/x/lib/modules/*/kernel/"$m" "$dir/modules/"
  done
  printf '%s\n' "${modules[@]##*/}" > "$dir/modules/order"
  touch "$dir/ready"
fi
echo "$dir"
