# SPDX-License-Identifier: GPL-2.0-or-later
# Shell functions for the QEMU guest's init and its cases.

ACTIVE=/proc/sys/dev/parport/parport0/devices/active

# A line for the host on the serial console.
say() { echo "@@ $*" >/dev/ttyS0; }
hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }
# The guest's clock, in hundredths of a second.
uptime_cs() { read -r up _ </proc/uptime; echo "${up%.*}${up#*.}"; }

# Returns once the command after FAULT succeeds, trying for 5 s; says "fault FAULT" without.
within_5s() {
  local fault="$1" i
  shift
  for i in $(seq 500); do
    "$@" && return 0
    sleep 0.01
  done
  say "fault $fault"
  return 1
}

port_held() { ! grep -qx none $ACTIVE; }

# Returns once another program holds parport0 (its active device is no longer "none"), which it
# names in /tmp/more/holder.
held() { within_5s "the port was never held" port_held && cat $ACTIVE >/tmp/more/holder; }

# Returns once the print job's write is over (lp writes to the port until then).
printed() { within_5s "the print job's write never ended" test -e /tmp/printed; }

# The GPIO card's module: its log emptied (its counts too), then a case's log and counts kept.
OPS=/sys/kernel/debug/eurochip_card/ops
CARD_PARAMETERS=/sys/module/eurochip_card/parameters
ops_clear() { echo >$OPS; }
ops_keep() {
  cat $OPS >/tmp/more/ops
  echo "$(cat $CARD_PARAMETERS/clock_pulses) $(cat $CARD_PARAMETERS/bits_presented)" >/tmp/more/counts
}
# Twenty writes: the card powered, reset and a few bits clocked out.
well_begun() { [ "$(grep -c '^set' $OPS)" -ge 20 ]; }
# Returns once a read-out over GPIO is well under way.
reading_out() { within_5s "the read-out over GPIO never got under way" well_begun; }
# Returns once qemu-gpio-holder holds its line.
gpio_held() { within_5s "the GPIO line was never held" test -e /tmp/gpio-held; }

# The guest's root moved to an ext4 disk of its own (in a file, through a loop device), as a
# system's root is: a filesystem the kernel can idmap. There /sbin holds root's request-key and
# modprobe (which fail), with copies in /sbin.orig; the steps after this one run there, by a new
# init.
to_disk() {
  local loop
  dd if=/dev/zero of=/disk.img bs=1M count=0 seek=128 2>/dev/null && loop=$(losetup -f) &&
    losetup "$loop" /disk.img && mke2fs -q "$loop" && mkdir /disk && mount -t ext4 "$loop" /disk ||
    { say "fault no ext4 disk"; finish; }
  for entry in /*; do
    case $entry in /disk | /disk.img | /proc | /sys | /dev) ;; *) cp -a "$entry" /disk/ ;; esac
  done
  mkdir -p /disk/proc /disk/sys /disk/dev /disk/sbin /disk/sbin.orig
  for helper in request-key modprobe; do
    printf '#!/bin/sh\nexit 1\n' >/disk/sbin/$helper
    chmod 0755 /disk/sbin/$helper
    cp -a /disk/sbin/$helper /disk/sbin.orig/
  done
  sed '1,/^to_disk$/d' /steps >/disk/steps
  exec switch_root /disk /init
}
