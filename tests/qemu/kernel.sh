#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Debian's own kernel for ARCH unpacked once under DIR/PACKAGE/ (which it prints): its image, the
# port and printer modules, amd64's headers or i386's busybox. Exits 77 when apt cannot provide it.
# Usage: kernel.sh DIR [amd64|i386]
set -eu
dir=$1
arch=${2:-amd64}
# The parallel port's and printer's modules; on amd64, ext4's (crc32c for its checksums) and
# loop's too, for a guest's root on a disk.
modules="parport parport_pc ppdev lp"
case $arch in
  amd64) meta=linux-image-amd64 suffix="" modules="$modules crc16 crc32c_generic mbcache jbd2 ext4 loop" ;;
  i386) meta=linux-image-686:i386 suffix=:i386 ;;
  *) echo "kernel.sh: no kernel for $arch"; exit 2 ;;
esac

package() {
  apt-cache depends "$meta" 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { sub(/:.*/, "", $2); print $2; exit }'
}

# What the kernel comes with: the headers and what they need to build a module (amd64), or
# busybox (i386).
others() {
  if [ "$arch" = amd64 ]; then
    headers=$(echo "$p" | sed 's/^linux-image-/linux-headers-/')
    echo "$headers"
    apt-cache depends "$headers" 2>/dev/null |
      awk '$1 == "Depends:" && $2 ~ /^linux-(headers|kbuild)-/ { sub(/:.*/, "", $2); print $2 }'
  else
    echo busybox-static
  fi
}

# The packages' .debs in DIR/deb; false when apt cannot fetch them.
fetch() {
  rm -rf "$dir/deb"
  mkdir -p "$dir/deb/others"
  [ -n "$p" ] || return 1
  (cd "$dir/deb" && apt-get download -q "$p$suffix" >&2) || return 1
  for o in $(others); do
    (cd "$dir/deb/others" && apt-get download -q "$o$suffix" >&2) || return 1
  done
}

command -v apt-cache >/dev/null 2>&1 && command -v dpkg-deb >/dev/null 2>&1 ||
  { echo "no apt-get or dpkg-deb (not Debian?): no kernel package"; exit 77; }
p=$(package)
# Ready: unpacked before, with every module wanted now.
ready() {
  [ -n "$p" ] && [ -f "$dir/$p/ready" ] || return 1
  for m in $modules; do ls "$dir/$p/$m".ko* >/dev/null 2>&1 || return 1; done
  [ -d "$dir/$p/headers" ] || [ -x "$dir/$p/busybox" ]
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
[ -n "$p" ] || { echo "apt knows no $meta (run make deps, or apt-get update as root)"; exit 77; }
ls "$dir"/deb/*.deb >/dev/null 2>&1 || { echo "apt-get download $p$suffix failed"; exit 77; }
[ "$(ls "$dir"/deb/others | wc -l)" = "$(others | wc -l)" ] ||
  { echo "apt-get download of $(others | tr '\n' ' ')failed"; exit 77; }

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
if [ "$arch" = amd64 ]; then
  # The headers as the packages lay them out under /, here under headers/: the one absolute
  # path in them, the top Makefile's include of the -common tree, made to point there.
  for d in "$dir"/deb/others/*.deb; do dpkg-deb -x "$d" "$here/headers"; done
  top=$(ls -d "$here"/headers/usr/src/linux-headers-* | grep -v -- '-common$')
  sed -i "s|^include /usr/src/|include $here/headers/usr/src/|" "$top/Makefile"
else
  dpkg-deb -x "$dir"/deb/others/busybox-static_*.deb "$dir/deb/busybox"
  cp "$dir/deb/busybox/bin/busybox" "$here/busybox"
fi
# The rest of the package (400 MB of modules) is not kept.
rm -rf "$dir/deb"
touch "$here/ready"
echo "$here"
