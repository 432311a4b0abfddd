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
