# SPDX-License-Identifier: GPL-2.0-or-later
# Shell functions for the QEMU guest's init and its cases.

ACTIVE=/proc/sys/dev/parport/parport0/devices/active

# A line for the host on the serial console.
say() { echo "@@ $*" >/dev/ttyS0; }
hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }
# The guest's clock, in hundredths of a second.
uptime_cs() { read -r up _ </proc/uptime; echo "${up%.*}${up#*.}"; }

# Returns once another program holds parport0 (its active device is no longer "none"), which it
# names in /tmp/more/holder; says so after 5 s without.
held() {
  for i in $(seq 500); do
    if ! grep -qx none $ACTIVE; then
      cat $ACTIVE >/tmp/more/holder
      return 0
    fi
    sleep 0.01
  done
  say "fault the port was never held"
  return 1
}

# Returns once the print job's write is over (lp writes to the port until then); says so
# after 5 s without.
printed() {
  for i in $(seq 500); do
    [ -e /tmp/printed ] && return 0
    sleep 0.01
  done
  say "fault the print job's write never ended"
  return 1
}
