#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Debian's own kernel (linux-image-amd64's) unpacked once under DIR: its image and the port
# and printer modules in DIR/PACKAGE/, which it prints. Exits 77 when apt cannot provide it.
# Usage: kernel.sh DIR
set -eu
dir=$1
# The parallel port's and printer's modules, and ext4's (crc32c for its checksums) and loop's for a guest's root on a disk.
modules="parport parport_pc ppdev lp crc16 crc32c_generic mbcache jbd2 ext4 loop"

package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }'
}

# The package's .deb in DIR/deb; false when apt cannot fetch it.
fetch() {
  rm -rf "$dir/deb"
  mkdir -p "$dir/deb"
  [ -n "$p" ] && (cd "$dir/deb" && apt-get download -q "$p" >&2)
}

command -v apt-cache >/dev/null 2>&1 && command -v dpkg-deb >/dev/null 2>&1 ||
  { echo "no apt-get or dpkg-deb (not Debian?): no kernel package"; exit 77; }
p=$(package)
# Ready: unpacked before, with every module wanted now.
ready() {
  [ -n "$p" ] && [ -f "$dir/$p/ready" ] || return 1
  for m in $modules; do ls "$dir/$p/$m".ko* >/dev/null 2>&1 || return 1; done
}
if ready; then
  echo "$dir/$p"
  exit 0
fi

# Lists never fetched, or old enough that the archive no longer has that version: as root,
# bring them up to date once.
if ! fetch && [ "$(id -u)" = 0 ]; then
  apt-get update -q >&2 || true
  p=$(package)
  if ready; then
    echo "$dir/$p"
    exit 0
  fi
  fetch || true
fi
[ -n "$p" ] || { echo "apt knows no linux-image-amd64 (run apt-get update as root)"; exit 77; }
ls "$dir"/deb/*.deb >/dev/null 2>&1 || { echo "apt-get download $p failed"; exit 77; }

# A kernel fetched before, that apt has since replaced, goes.
rm -rf "$dir"/linux-image-*
here=$dir/$p
mkdir -p "$here"
dpkg-deb -x "$dir"/deb/*.deb "$dir/deb/x"
cp "$dir"/deb/x/boot/vmlinuz-* "$here/vmlinuz"
for m in $modules; do
  f=$(find "$dir/deb/x" -name "$m.ko*" | head -n 1)
  [ -n "$f" ] || { echo "$p has no module $m"; exit 1; }
  cp "$f" "$here/"
done
# The rest of the package (400 MB of modules) is not kept.
rm -rf "$dir/deb"
touch "$here/ready"
echo "$here"
