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
