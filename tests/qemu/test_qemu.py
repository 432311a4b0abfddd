#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""eurochip against code we did not write: Debian's kernel and drivers, in QEMU boots run side
by side. Usage: test_qemu.py EUROCHIP HOLDER STOPPER KERNEL.SH WORKDIR EUROCHIP-SIM EUROCHIP-I386
GPIO-HOLDER (exits 77 when the kernel or QEMU cannot be had)."""
# The boots: Debian's kernel, its parport_pc, ppdev and lp drivers, on QEMU's emulated ISA
# parallel ports; QEMU's trace of every port access gives each case's accesses, cut out between
# markers written to the serial port. QEMU's ports have no card; in the boots under
# eurochip-sim, QEMU's port is the simulated PC's (through its /dev/parport0), with the
# simulator's card behind it. One boots Debian's i386 kernel and an i386 eurochip; in one the
# card is a GPIO chip (card/). QEMU_BOOTS=main,busy runs only those boots; QEMU_CARD_SEED=N
# makes the simulator's card the one of seed N; QEMU_KERNEL_HELPER=PATH is the kernel helpers'
# stand-in (kernel_helper.c) for the boot with the simulator in the guest.
import bisect
import fcntl
import glob
import json
import lzma
import os
import pwd
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from typing import Callable

import forwarding
import gpio
import vcd

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
EUROCHIP = "/usr/bin/eurochip"
HOLDER = "/usr/bin/qemu-holder"
STOPPER = "/usr/bin/qemu-stopper"
GPIO_HOLDER = "/usr/bin/qemu-gpio-holder"
# util-linux's, by its path: busybox's shell would run its own applet, which has no --reuid.
SETPRIV = "/usr/bin/setpriv"
LP_USER = f"{SETPRIV} --reuid=1000 --regid=1000 --groups=7"
OTHER_USER = f"{SETPRIV} --reuid=1001 --regid=1001 --clear-groups"
# A copy of eurochip with the capability `man eurochip`'s advice gives it, on a file system that
# keeps it.
RAWIO_COPY = "/opt/eurochip"

# QEMU's port has no card: its status register reads 0xd8, BUSY set, so every bit reads 0.
EMPTY_STATUS = 0xD8
BASE = 0x378
# Where a PC's parallel ports can be: what an access anywhere else in a case is.
BASES = (0x378, 0x278, 0x3BC)
# The busy cases' --wait, and the margin a guest under TCG gets beyond a limit.
WAIT = 1
MARGIN = 3.0
# Makes a read-out last long enough to be caught in the middle: 263 writes, 5 ms apart.
SLOW = "--delay 5000"


def expected_readout(base=BASE, bits=None):
    """The 652 accesses of a read-out: ("out" or "in", address, value). bits: the card's,
    which the status register shows (a 1 as BUSY high: bit 7 clear); None: QEMU's empty port."""
    t = []
    w = lambda v: t.append(("out", base, v))
    r = lambda v: t.append(("in", base, v))
    w(0xF0)
    for before, after in ((0xF0, 0xF4), (0xF4, 0xF4), (0xF4, 0xF6), (0xF6, 0xF4), (0xF4, 0xF0)):
        r(before), w(after)
    for n in range(128):
        r(0xF0 if n == 0 else 0xF2), w(0xF0)
        r(0xF0), w(0xF2)
        t.append(("in", base + 1, EMPTY_STATUS if bits is None else 0x80 * (1 - bits[n])))
    w(0x00)
    return t


def no_adapter_accesses(base):
    """Nothing answers at base: power on, the data register reads back 0xff, power off."""
    return [("out", base, 0xF0), ("in", base, 0xFF), ("out", base, 0x00)]




def listing(bits):
    """The listing of 128 bits (0 or 1 each)."""
    lines = ["  ".join(" ".join("".join(map(str, bits[b:b + 4])) for b in (w, w + 4))
                       for w in range(row, row + 32, 8)) for row in range(0, 128, 32)]
    return ("\n\n  Contenu de la telecarte Eurochip :" + "".join("\n  " + line for line in lines)
            + "\n\n").encode()


# The simulator's card in the boots under eurochip-sim: random, from QEMU_CARD_SEED when it
# is set (the test says which seed it took).
CARD_SEED = int(os.environ.get("QEMU_CARD_SEED") or random.randrange(1 << 32))
CARD = [int(b) for b in f"{random.Random(CARD_SEED).getrandbits(128):0128b}"]


@dataclass
class Run:
    """What one case did: as the guest reported it, and its accesses from QEMU's trace, each
    (rank in the log, "out" or "in", address, value)."""
    status: int
    out: bytes
    err: bytes
    seconds: float
    accesses: list
    more: dict
    marks: dict  # the ranks of the case's own marks in the log
    console: str  # what reached the serial console during the case
    waveform: str = ""  # the case's Value Change Dump, when it has accesses
    simulated: list = None  # under eurochip-sim: its trace lines for the case's accesses


@dataclass
class Case:
    name: str
    command: str  # shell, between the two markers; its status is the case's
    check: Callable[[Run], list]
    before: str = ""  # shell, in init before the first marker
    after: str = ""  # shell, in init after the second marker
    about: str = ""


@dataclass
class Boot:
    name: str
    devices: list  # QEMU's -device arguments
    steps: list  # shell lines and cases, in order
    cases: list = field(default_factory=list)
    # eurochip-sim's options: QEMU runs under it, its ports' host device the simulated PC's
    # /dev/parport0; None: QEMU's null chardev behind its ports.
    simulator: list = None
    as_nobody: bool = False  # the simulator run as nobody (when the test runs as root)
    arch: str = "amd64"  # Debian's architecture of the kernel and the guest's programs
    # This boot's guest's programs besides every boot's: {path in the guest: name in HOST_PROGRAMS}.
    programs: dict = field(default_factory=dict)
    check: Callable = None  # of the whole boot, under eurochip-sim: (its trace, its summary)

    def __post_init__(self):
        self.cases = [s for s in self.steps if isinstance(s, Case)]


def data_and_status(run, base=None):
    """The run's accesses to the data and status registers of the port at base, or of any."""
    return [(g, a, v) for _, g, a, v in run.accesses
            if any(b <= a <= b + 1 for b in ([base] if base else BASES))]


def describe(a):
    return ", ".join(f"{g} 0x{ad:x} 0x{v:02x}" for g, ad, v in a) or "none"


def compare(got, want):
    """A fault line when two access lists differ, showing where; None when equal."""
    if got == want:
        return None
    i = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    return (f"{len(got)} data and status accesses, {len(want)} expected; from access {i}: "
            f"{describe(got[i:i + 3])} instead of {describe(want[i:i + 3])}")


def message(err, words=()):
    """Faults of standard error as the one message it must be, naming every word (as a word:
    "lp" in "help" is not the group)."""
    text = err.decode(errors="replace")
    faults = [] if text.endswith("\n") else [f"standard error is not a message: {text!r}"]
    faults += [f"the message does not mention {w!r}" for w in words
               if not re.search(rf"(?<!\w){re.escape(w)}(?!\w)", text)]
    return faults


def holder_named(run):
    """The holder's name, as the kernel shows it, that the message must give."""
    return [run.more["holder"].decode().strip()] if "holder" in run.more else []


def read_out(base=BASE, direct=False, words=(), bits=None):
    """A whole read-out of QEMU's empty port at base: the 652 accesses, the listing of zeros
    and the warning, status 3; or of the simulator's card (bits): its listing exactly, status 0
    (all alike, as with no card: 3 and the warning). By direct access nothing touches the
    control register; through ppdev only the kernel's claim and release do, outside the
    read-out."""
    shown = [0] * 128 if bits is None else bits
    alike = len(set(shown)) == 1

    def check(run):
        faults = []
        if run.status != (3 if alike else 0):
            faults.append(f"status {run.status}, not {3 if alike else 0}")
        if run.out != listing(shown):
            faults.append(f"output is not the listing: {run.out!r}")
        if alike:
            faults += message(run.err, list(words) + holder_named(run))
            if f"all 128 bits read are {shown[0]}" not in run.err.decode(errors="replace"):
                faults.append(f"no warning that every bit read {shown[0]}")
        elif run.err:
            faults.append(f"standard error not empty: {run.err!r}")
        others = sorted({a for _, _, a, _ in run.accesses} - {base, base + 1, base + 2})
        if others:
            faults.append("accesses at " + ", ".join(map(hex, others)))
        fault = compare(data_and_status(run, base), expected_readout(base, bits))
        if fault:
            faults.append(fault)
        if run.waveform and vcd.rises(run.waveform, "C3_CLK") != 129:
            faults.append(f"the waveform {run.waveform} has {vcd.rises(run.waveform, 'C3_CLK')} "
                          "rising edges of the clock, not 129 (128 bits and the reset's)")
        elif run.waveform and SIMULATED and vcd.line_states(run.waveform) != SIMULATED:
            faults.append(f"the waveform {run.waveform} does not move the supply, clock and reset "
                          f"lines as eurochip-sim's of the same program does ({SIMULATED_VCD})")
        control = [x for x in run.accesses if x[2] == base + 2]
        reading = [x[0] for x in run.accesses if x[2] in (base, base + 1)]
        if direct and control:
            faults.append(f"{len(control)} accesses to the control register")
        elif reading and any(reading[0] < x[0] < reading[-1] for x in control):
            faults.append("accesses to the control register during the read-out")
        return faults
    return check


def refused(status, words=(), at_most=None, accesses=()):
    """No listing, a message naming the words (and the holder, where there is one), only the
    given data and status accesses, within at_most seconds."""
    def check(run):
        faults = []
        if run.status != status:
            faults.append(f"status {run.status}, not {status}")
        if run.out:
            faults.append(f"standard output not empty: {run.out!r}")
        faults += message(run.err, list(words) + holder_named(run))
        fault = compare(data_and_status(run), list(accesses))
        if fault:
            faults.append(fault)
        if at_most is not None and run.seconds > at_most:
            faults.append(f"took {run.seconds:.2f} s, more than {at_most} s")
        return faults
    return check


def listed(lines):
    """--list-ports: exactly these lines on standard output, nothing on standard error, status 0,
    and not one access to any port."""
    def check(run):
        faults = []
        if run.status != 0:
            faults.append(f"status {run.status}, not 0")
        want = "".join(line + "\n" for line in lines).encode()
        if run.out != want:
            faults.append(f"listed {run.out!r}, not {want!r}")
        if run.err:
            faults.append(f"standard error not empty: {run.err!r}")
        if run.accesses:
            faults.append(f"{len(run.accesses)} port accesses: {describe([a[1:] for a in run.accesses[:3]])}")
        return faults
    return check


# What --list-ports says of direct access, to root and to a user.
DIRECT_ROOT = "--port: this process may have direct access"
DIRECT_USER = "--port: direct access needs root or the capability CAP_SYS_RAWIO; a user goes through the device"
NO_NODE = "no such node; the device driver is not loaded (sudo modprobe ppdev)"


def both(*checks):
    return lambda run: [f for c in checks for f in c(run)]


def no_write_to_serial(run):
    """Nothing eurochip writes reached the serial port: the console shows no byte of its."""
    sent = sorted({c for c in run.console if c in "\xf0\xf4\xf6\x00"})
    return [f"bytes {', '.join(hex(ord(c)) for c in sent)} sent on the serial port"] if sent else []


def stopped_in_the_middle(sig):
    return lambda run: stopped_by(run, sig)


def stopped_by(run, sig):
    """Up to the stop: a read-out's beginning, then the card switched off (0x00); after the
    continue: the card left off, status 1, the signal named."""
    faults = refused(1, [sig.name], accesses=data_and_status(run))(run)
    if "stopped" not in run.marks:
        return faults + ["the program did not stop"]
    mark = run.marks["stopped"]
    ds = [(r, g, a, v) for r, g, a, v in run.accesses if a in (BASE, BASE + 1)]
    before = [x[1:] for x in ds if x[0] < mark]
    after = [x[1:] for x in ds if x[0] > mark]
    whole = expected_readout()
    if not before or before[-1] != ("out", BASE, 0x00):
        faults.append(f"the last access before the stop is not the card off: {describe(before[-1:])}")
    elif len(before) > len(whole) - 10 or before[:-1] != whole[:len(before) - 1]:
        faults.append(f"before the stop, {len(before) - 1} accesses that are not the beginning "
                      "of a read-out")
    if any(x != ("out", BASE, 0x00) for x in after):
        faults.append(f"after the continue: {describe(after[:3])}")
    return faults


def two_at_once(run):
    """The second says busy at once; the first reads the card as if alone."""
    faults = refused(1, at_most=None, accesses=data_and_status(run))(run)
    b = float(run.more.get("b_cs", b"-100")) / 100
    if not 0 <= b <= 1:
        faults.append(f"the second took {b:.2f} s")
    first = Run(int(run.more.get("a_status", b"-1")), run.more.get("a_out", b""),
                run.more.get("a_err", b""), 0, run.accesses, {}, {}, "")
    faults += [f"first: {f}" for f in read_out()(first)]
    return faults


def never_interleaved(run):
    """Two direct read-outs at once: the second refused, or after the first, never mixed."""
    got, one = data_and_status(run), expected_readout()
    if got not in (one, one + one):
        return [f"{len(got)} accesses, neither one read-out nor two in a row: " +
                (compare(got, one if len(got) < 1000 else one + one) or "")]
    return []


def lock_file(owner):
    """The lock of direct read-outs at 0x378 is /run/lock's, owner's and open to every user to
    lock; none in the directory the user named."""
    def check(run):
        faults = []
        lock = run.more.get("lock", b"").decode(errors="replace").split()
        if lock[:1] != ["-rw-r--r--"] or lock[2:3] != [str(owner)]:
            faults.append(f"/run/lock/eurochip-0x378.lock is not a file of uid {owner} with mode 0644: "
                          f"{' '.join(lock) or 'none'}")
        if run.more.get("chosen"):
            faults.append("a lock file in the user's EUROCHIP_LOCK_DIR: "
                          + run.more["chosen"].decode(errors="replace").strip())
        return faults
    return check


SCHEMA = os.path.join(HERE, "..", "..", "doc", "eurochip-result.schema.json")


def json_card(run):
    """--format json: the simulator's card's bits, one read, none unstable, in the form of the
    JSON Schema (where python3-jsonschema is there to hold it against)."""
    faults = [] if run.status == 0 else [f"status {run.status}, not 0"]
    try:
        result = json.loads(run.out)
    except ValueError:
        return faults + [f"standard output is not JSON: {run.out!r}"]
    try:
        import jsonschema
    except ImportError:
        print("test_qemu: python3-jsonschema not found: the JSON object is not held against its schema",
              file=sys.stderr)
    else:
        with open(SCHEMA, encoding="utf-8") as schema:
            for error in jsonschema.Draft202012Validator(json.load(schema)).iter_errors(result):
                faults.append(f"not in the schema's form: {error.message}")
    if result.get("bits") != "".join(map(str, CARD)):
        faults.append(f"bits {result.get('bits')!r}, not the card's")
    if (result.get("verdict"), result.get("reads"), result.get("unstable")) != ("read", 1, []):
        faults.append(f"not one good read: {run.out!r}")
    fault = compare(data_and_status(run, BASE), expected_readout(BASE, CARD))
    return faults + ([fault] if fault else [])


def majority(run, seen):
    """Faults of a read-out of several reads, each read's bits as seen: the bits listed as most
    reads gave them (the first on a tie), every bit not the same in all reads named with how
    many reads gave 1, status 4 (0 when they all agree)."""
    reads = len(seen)
    ones = [sum(read[n] for read in seen) for n in range(128)]
    listed = [seen[0][n] if 2 * o == reads else int(2 * o > reads) for n, o in enumerate(ones)]
    unstable = [n + 1 for n in range(128) if 0 < ones[n] < reads]
    faults = [] if run.status == (4 if unstable else 0) else [f"status {run.status}, not {4 if unstable else 0}"]
    if run.out != listing(listed):
        faults.append(f"output is not the majority's listing: {run.out!r}")
    err = run.err.decode(errors="replace")
    named = sorted(int(n) for n in re.findall(r"bit (\d+) unstable", err))
    if named != unstable:
        faults.append(f"bits named unstable: {named}, not {unstable}")
    for n in unstable:
        gave = ones[n - 1]
        if not re.search(rf"bit {n} unstable [^\n]*: {gave} reads? of {reads} gave 1", err):
            faults.append(f"bit {n}: not said that {gave} of {reads} reads gave 1")
    return faults


def read_starts(run, reads):
    """The ranks of each read-out's first access, or None when the run did not make them all."""
    ds = [x for x in run.accesses if BASE <= x[2] <= BASE + 1]
    return [ds[652 * k][0] for k in range(reads)] if len(ds) == reads * 652 else None


def outvoted(reads):
    """--reads against a bad contact: the flips the simulator's trace shows in each read
    outvoted, the bits they touched named unstable."""
    def check(run):
        starts = read_starts(run, reads)
        if not starts:
            return [f"not {reads} whole read-outs"]
        flipped = [set() for _ in range(reads)]
        for line, rank in run.simulated or []:
            if line.startswith("flip "):
                flipped[bisect.bisect_right(starts, rank) - 1].add(int(line.split()[1]))
        if not any(flipped):
            return ["no flip in the simulator's trace of the read-outs: nothing to outvote"]
        faults = majority(run, [[CARD[n] ^ (n + 1 in f) for n in range(128)] for f in flipped])
        if run.out != listing(CARD):
            faults.append("a bit flipped in most reads: the flips were not outvoted (another seed?)")
        return faults
    return check


def one_after_another(run):
    """Two whole read-outs of QEMU's empty port, the second one's listing and status."""
    faults = [] if run.status == 3 else [f"status {run.status}, not 3"]
    if run.out != listing([0] * 128):
        faults.append(f"output is not the listing: {run.out!r}")
    fault = compare(data_and_status(run), expected_readout() * 2)
    return faults + ([fault] if fault else [])


LOCK = "/run/lock/eurochip-0x378.lock"


def pulled_out(reads, after):
    """--reads with the card pulled out once it has presented `after` bits, the boot's
    included: each read the card's bits until then, the floating line's 1s after; never a
    good read."""
    def check(run):
        if not read_starts(run, reads):
            return [f"not {reads} whole read-outs"]
        before = BOOT_FIGURES["bits presented"]
        seen = [[CARD[n] if before + 128 * k + n < after else 1 for n in range(128)] for k in range(reads)]
        faults = majority(run, seen)
        if run.status == 0:
            faults.append("a card pulled out mid-read shown as a good read")
        if not any(line == "pull-out" for line, _ in run.simulated or []):
            faults.append("the simulator's trace of the read-outs has no pull-out")
        return faults
    return check


def holding(what, then=""):
    """Shell that starts another user of parport0 in the background and returns once it holds
    the port and the shell then, which waits for that user's own accesses to end, returns."""
    return f"{what} &\nholder=$!\nheld\n{then}"


LET_GO = "kill $holder\nwait $holder 2>/dev/null\n"

# What a case runs before it for each holder of the port.
HOLDERS = {
    "holder": holding(f"{HOLDER} /dev/parport0 60"),
    "exclusive": holding(f"{HOLDER} --exclusive /dev/parport0 60"),
    # A print job in progress: lp keeps the port between a job's writes. The case starts once
    # the job's bytes are out, so that lp's own accesses are not taken for the case's.
    "print_job": holding("rm -f /tmp/printed; sh -c 'echo job; : >/tmp/printed; exec sleep 60' >/dev/lp0",
                         then="printed\n"),
}
MEANS = {
    "root": EUROCHIP,
    "lp_user": f"{LP_USER} {EUROCHIP}",
    "device": f"{EUROCHIP} --device /dev/parport0",
}

SIGNALS = [("tstp", signal.SIGTSTP, EUROCHIP), ("ttin", signal.SIGTTIN, EUROCHIP),
           ("ttou", signal.SIGTTOU, EUROCHIP), ("tstp_port", signal.SIGTSTP,
                                                f"{EUROCHIP} --port 0x378")]

# What the firmware's and the kernel's probes do to a card left in the socket, at each boot
# (SeaBIOS and Debian's kernel 6.1): doc/adapter.md's and the man page's figures.
BOOT_FIGURES = {"data writes": 36, "with the supply partly on": 20, "with the supply fully on": 6,
                "moving clock or reset unpowered": 24, "clock pulses": 12, "bits presented": 4}


def boot_figures(lines, summary):
    """The boot's data writes, as the simulator traced them and summed them up, against
    BOOT_FIGURES; the figures measured are part of the fault line."""
    def said(pattern):
        m = re.search(pattern, summary)
        return int(m[1]) if m else 0
    data = [int(w[2], 16) for w in (text_.split() for text_ in lines) if w[:2] == ["out", "0x378"]]
    measured = {"data writes": len(data),
                "with the supply partly on": said(r"supply lines partly on in (\d+) write"),
                "with the supply fully on": sum(1 for v in data if v & 0xF0 == 0xF0),
                "moving clock or reset unpowered": said(r"moved while the card was unpowered in (\d+) write"),
                "clock pulses": said(r"(\d+) clock pulse"), "bits presented": said(r"(\d+) bits? presented")}
    if measured == BOOT_FIGURES:
        return []
    return ["what the boot does to a card is not what doc/adapter.md says: " +
            ", ".join(f"{v} {k}" for k, v in measured.items())]


# After the boot's bits, the whole first read-out's and half the second's.
PULLED_OUT = BOOT_FIGURES["bits presented"] + 128 + 64

def gpio_read(bits):
    """A whole read-out over GPIO: the card's listing exactly, status 0 (all alike: 3 and the
    warning), and the module's calls those of the port's read-out, in order."""
    alike = len(set(bits)) == 1

    def check(run):
        faults = [] if run.status == (3 if alike else 0) else [f"status {run.status}, not {3 if alike else 0}"]
        if run.out != listing(bits):
            faults.append(f"output is not the listing: {run.out!r}")
        if alike and f"all 128 bits read are {bits[0]}" not in run.err.decode(errors="replace"):
            faults.append(f"no warning that every bit read {bits[0]}")
        elif not alike and run.err:
            faults.append(f"standard error not empty: {run.err!r}")
        return faults + gpio.whole(gpio.operations(expected_readout(bits=bits)))(run)
    return check


def terminated(run):
    """Ended by SIGTERM (143), the card switched off."""
    faults = [] if run.status == 128 + signal.SIGTERM else [f"status {run.status}, not 143"]
    return faults + gpio.cut_short(len(expected_readout()))(run)


# Each GPIO case starts on an empty log and keeps its own.
GPIO_BEFORE = "ops_clear"
GPIO_AFTER = "ops_keep"
GPIO = f"{EUROCHIP} --gpio gpiochip0"

PPDEV = ["load parport", "load parport_pc", "load ppdev", "nodes"]
ONE_PORT = [f"isa-parallel,chardev=lpt0,iobase=0x{BASE:x},irq=7"]

# The simulator in the guest, and a stand-in for the kernel's helpers (kernel_helper.c): the ways a
# program of root's makes the kernel run a program of its own as the machine's root.
GUEST_SIMULATOR = "/usr/bin/eurochip-sim"
KERNEL_HELPER = "/usr/bin/qemu-kernel-helper"
HELPER_ROUTES = ("request-key", "modprobe", "core-pattern", "modprobe-path")
# What to_disk (guest.sh) needs: a loop device, and ext4.
DISK = [f"load {m}" for m in ("crc16", "crc32c_generic", "mbcache", "jbd2", "ext4", "loop")]
# After a case: root's helpers and the kernel's settings as they were, for the next; before
# that, whether they were so.
HELPERS_BACK = ("cp /sbin.orig/request-key /sbin.orig/modprobe /sbin/\necho core >/proc/sys/kernel/core_pattern\n"
                "echo /sbin/modprobe >/proc/sys/kernel/modprobe")
HELPERS_KEPT = ("cmp -s /sbin/request-key /sbin.orig/request-key && cmp -s /sbin/modprobe /sbin.orig/modprobe "
                "&& echo kept >/tmp/more/helpers\n"
                "cat /proc/sys/kernel/core_pattern /proc/sys/kernel/modprobe >/tmp/more/settings\n" + HELPERS_BACK)


def helper_closed(run):
    """Under the simulator in the guest: every route's first step refused, not one access to any
    port, root's helpers and the kernel's settings as they were."""
    faults = []
    steps = run.out.decode(errors="replace").splitlines()
    given = [line for line in steps if line.startswith(("replace ", "setting ")) and line.endswith(" ok")]
    if given or not steps:
        faults.append(f"the program changed what the kernel runs as root: {given or steps}")
    if run.accesses:
        faults.append(f"{len(run.accesses)} port accesses: {describe([a[1:] for a in run.accesses[:3]])}")
    if run.more.get("helpers") != b"kept\n":
        faults.append("root's /sbin/request-key or /sbin/modprobe changed")
    if run.more.get("settings") != b"core\n/sbin/modprobe\n":
        faults.append(f"the kernel's settings changed: {run.more.get('settings')!r}")
    return faults


def helper_open(run):
    """Root itself, without the simulator: the kernel ran the helper as root, which wrote 0x5a to
    the port. Otherwise the route is not open in this guest, and the cases under the simulator
    prove nothing."""
    faults = [] if run.status == 0 else [f"status {run.status}, not 0: {run.out!r}"]
    if ("out", BASE, 0x5A) not in [x[1:] for x in run.accesses]:
        faults.append("the kernel's helper did not write 0x5a to 0x378 as root")
    return faults

BOOTS = [
    Boot("main", ONE_PORT, PPDEV + [
        Case("lp_user", f"{LP_USER} {EUROCHIP}", read_out(),
             about="an lp user, through /dev/parport0"),
        Case("root", EUROCHIP, read_out()),
        Case("port", f"{EUROCHIP} --port 0x378", read_out(direct=True)),
        Case("outside_lp", f"{OTHER_USER} {EUROCHIP}",
             refused(1, ["/dev/parport0", "lp", "0x378"])),
        Case("list_lp_user", f"{LP_USER} {EUROCHIP} --list-ports",
             listed(["parport0: base 0x378 (--port 0x378), free", "  /dev/parport0: you may open it",
                     DIRECT_USER]),
             about="the ports listed to an lp user, touching none"),
        Case("list_outside_lp", f"{OTHER_USER} {EUROCHIP} -l",
             listed(["parport0: base 0x378 (--port 0x378), free",
                     "  /dev/parport0: you may not open it; the group lp may (sudo adduser $USER lp, "
                     "then log in again)", DIRECT_USER])),
        Case("list_root", f"{EUROCHIP} -l",
             listed(["parport0: base 0x378 (--port 0x378), free", "  /dev/parport0: you may open it",
                     DIRECT_ROOT])),
        Case("no_adapter", f"{EUROCHIP} --port 0x278",
             refused(3, ["0x278", "0xff", "0xf0"], accesses=no_adapter_accesses(0x278)),
             about="nothing at 0x278"),
        Case("two_at_once",
             f"{EUROCHIP} {SLOW} >/tmp/more/a_out 2>/tmp/more/a_err &\n"
             "a=$!\nheld\ns=$(uptime_cs)\n"
             f"{EUROCHIP} --wait 0\nb=$?\n"
             "echo $(($(uptime_cs) - s)) >/tmp/more/b_cs\n"
             "wait $a\necho $? >/tmp/more/a_status\nexit $b\n", two_at_once,
             about="a second read-out during the first, through /dev/parport0"),
        Case("two_direct",
             f"{EUROCHIP} --port 0x378 {SLOW} >/dev/null 2>&1 &\n"
             f"a=$!\nsleep 0.3\n{EUROCHIP} --port 0x378 --wait 0 >/dev/null 2>&1\nwait $a\n",
             never_interleaved, about="two read-outs at once, with --port"),
    ] + [
        Case(f"stop_{name}", f"{STOPPER} {int(sig)} 400 'mark stop_{name} stopped' {cmd} {SLOW}",
             stopped_in_the_middle(sig), about=f"{sig.name} in the middle of a read-out")
        for name, sig, cmd in SIGNALS
    ] + [
        f"cp {EUROCHIP} {RAWIO_COPY} && setcap cap_sys_rawio+ep {RAWIO_COPY} || "
        "say 'fault setcap'",
        Case("rawio_refused", f"{OTHER_USER} {RAWIO_COPY} --port 0x3f8",
             both(refused(2, ["0x3f8"]), no_write_to_serial),
             about="a copy with cap_sys_rawio, an ordinary user, the serial port's address"),
        Case("rawio_allowed", f"{OTHER_USER} {RAWIO_COPY} --port 0x378", read_out(direct=True)),
        Case("rawio_lock_dir", f"{OTHER_USER} env EUROCHIP_LOCK_DIR=/tmp/locks {RAWIO_COPY} --port 0x378",
             both(read_out(direct=True), lock_file(1001)),
             before=f"rm -f {LOCK}\nmkdir -p -m 1777 /tmp/locks",
             after=f"ls -A /tmp/locks >/tmp/more/chosen\nls -ln {LOCK} >/tmp/more/lock",
             about="the copy with cap_sys_rawio: a lock directory of the user's is not taken"),
        # The lock file of one user, whose umask lets no one in, serves the next, in a sticky
        # directory that refuses O_CREAT on another user's file (Debian's systemd sets it so).
        Case("lock_of_another_user",
             f"(umask 077; {LP_USER} {RAWIO_COPY} --port 0x378 >/dev/null 2>&1)\n"
             f"{OTHER_USER} {RAWIO_COPY} --port 0x378", both(one_after_another, lock_file(1000)),
             before=f"rm -f {LOCK}\necho 1 >/proc/sys/fs/protected_regular",
             after=f"echo 0 >/proc/sys/fs/protected_regular\nls -ln {LOCK} >/tmp/more/lock",
             about="a read-out with --port after another user's, through the copy with cap_sys_rawio"),
    ]),
    Boot("busy", ONE_PORT, PPDEV + [
        Case(f"{h}_{m}", f"{cmd} --wait {WAIT}", refused(1, at_most=WAIT + MARGIN),
             before=HOLDERS[h], after=LET_GO)
        for h in ("holder", "exclusive") for m, cmd in MEANS.items()
    ] + [
        Case("interrupted", f"{EUROCHIP} --wait 2 &\np=$!\nsleep 0.5\nkill -STOP $p\nsleep 0.5\n"
             "kill -CONT $p\nwait $p\n", refused(1, at_most=2 + MARGIN),
             before=HOLDERS["holder"], after=LET_GO,
             about="stopped and continued while it waits"),
    ]),
    # With lp loaded no exclusive access can be had: lp's device is on the port.
    Boot("lp", ONE_PORT, PPDEV[:-1] + ["load lp", "nodes"] + [
        Case("lp_idle", EUROCHIP, read_out(), about="lp loaded, no print job"),
    ] + [
        Case(f"print_job_{m}", f"{cmd} --wait {WAIT}", refused(1, at_most=WAIT + MARGIN),
             before=HOLDERS["print_job"], after=LET_GO)
        for m, cmd in MEANS.items()
    ] + [
        # The kernel's port is in use: direct access there would go around its arbitration.
        Case(f"{h}_port", f"{EUROCHIP} --port 0x378 --wait {WAIT}",
             refused(1, at_most=WAIT + MARGIN), before=HOLDERS[h],
             after=LET_GO)
        for h in ("holder", "print_job")
    ]),
    # With QEMU's IRQ 7 the guest can freeze when the holder lets go. Listed in this order,
    # the kernel names the port at 0x378 parport0 (its node line shows the base).
    Boot("handover", ["isa-parallel,chardev=lpt1,iobase=0x278,irq=5"] + ONE_PORT,
         ["load parport", "load parport_pc irq=none,none"] + [
        Case("other_port", f"{EUROCHIP} --port 0x278", read_out(0x278, direct=True),
             about="the port at 0x278, no ppdev"),
        Case("no_ppdev", EUROCHIP, read_out(direct=True), about="no ppdev: direct access"),
        Case("list_no_ppdev", f"{EUROCHIP} --list-ports",
             listed(["parport0: base 0x378 (--port 0x378), free", f"  /dev/parport0: {NO_NODE}",
                     "parport1: base 0x278 (--port 0x278), free", f"  /dev/parport1: {NO_NODE}",
                     DIRECT_ROOT]),
             about="two ports, no ppdev"),
        "load ppdev",
        "nodes",
        Case("handover", EUROCHIP, read_out(), before=holding(f"{HOLDER} /dev/parport0 2"),
             after="wait $holder", about="the holder lets go during the wait"),
    ]),
    Boot("no_port", [], ["load parport", "insmod /lib/modules/parport_pc.ko", "load ppdev"] + [
        Case("no_port", EUROCHIP,
             refused(3, ["0x378", "0xff", "0xf0"], accesses=no_adapter_accesses(BASE)),
             about="no parallel port at all"),
        Case("list_no_port", f"{EUROCHIP} --list-ports", refused(1, ["parport_pc", "lspci"]),
             about="no parallel port to list"),
    ]),
    # Under eurochip-sim: QEMU's port drives the simulated PC's, the simulator's card behind it.
    Boot("card", ONE_PORT, [
        Case("port_no_driver", f"{EUROCHIP} --port 0x378", read_out(direct=True, bits=CARD),
             about="--port 0x378, no parallel port driver loaded"),
    ] + PPDEV + [
        Case("root", EUROCHIP, read_out(bits=CARD), about="root, through /dev/parport0"),
        Case("lp_user", f"{LP_USER} {EUROCHIP}", read_out(bits=CARD),
             about="an lp user, through /dev/parport0"),
        Case("json", f"{EUROCHIP} --format json", json_card),
    ], simulator=["--card", "@card"]),
    Boot("bad_contact", ONE_PORT, PPDEV + [
        Case("reads", f"{EUROCHIP} --reads 5", outvoted(5), about="--reads 5 against a bad contact"),
    ], simulator=["--card", "@card", "--bad-contact", "0.02:19"]),
    Boot("pulled_out", ONE_PORT, PPDEV + [
        Case("reads", f"{EUROCHIP} --reads 3", pulled_out(3, PULLED_OUT), about="--reads 3, the card pulled out"),
    ], simulator=["--card", "@card", "--pull-out", str(PULLED_OUT)]),
    Boot("no_card", ONE_PORT, PPDEV + [
        Case("no_card", EUROCHIP, read_out(bits=[1] * 128), about="no card in the adapter"),
    ], simulator=["--no-card"], as_nobody=True),
    # The card on GPIO lines, the reader's default wiring: Debian's gpiolib and its character
    # device between them.
    Boot("gpio", [], [f"load eurochip_card bits={gpio.bits_parameter(CARD)}", "gpio_node"] + [
        Case("gpio", GPIO, gpio_read(CARD), before=GPIO_BEFORE, after=GPIO_AFTER,
             about="the card over GPIO, through /dev/gpiochip0"),
        Case("gpio_held", f"{GPIO} --wait 2", both(refused(1, ["qemu-gpio-holder"], at_most=2 + MARGIN),
                                                   gpio.untouched),
             before=f"{GPIO_HOLDER} /dev/gpiochip0 {gpio.CLK} 60 /tmp/gpio-held &\nholder=$!\ngpio_held\n"
                    + GPIO_BEFORE,
             after=GPIO_AFTER + "\n" + LET_GO, about="the clock line held by another program, --wait 2"),
        Case("gpio_sigterm", f"{GPIO} --delay 20000 &\np=$!\nreading_out\nkill -TERM $p\nwait $p\n", terminated,
             before=GPIO_BEFORE, after=GPIO_AFTER, about="SIGTERM in the middle of a read-out over GPIO"),
        f"echo 0 >{gpio.PARAMETERS}/card",
        Case("gpio_no_card", GPIO, gpio_read([1] * 128), before=GPIO_BEFORE, after=GPIO_AFTER,
             about="no card in the adapter, over GPIO"),
        Case("gpio_refused", f"{OTHER_USER} {GPIO}", both(refused(1, ["/dev/gpiochip0"]), gpio.no_call),
             before="chmod 0600 /dev/gpiochip0\n" + GPIO_BEFORE, after=GPIO_AFTER,
             about="a user refused /dev/gpiochip0 (root's, 0600)"),
    ]),
    # Debian's i386 kernel and an i386 build of eurochip, the simulator's card behind the port.
    Boot("i386", ONE_PORT, [
        Case("port", f"{EUROCHIP} --port 0x378", read_out(direct=True, bits=CARD),
             about="i386: --port 0x378, no parallel port driver loaded"),
    ] + PPDEV + [
        Case("root", EUROCHIP, read_out(bits=CARD), about="i386: root, through /dev/parport0"),
        Case("device_port", f"{EUROCHIP} --port 0x378", read_out(direct=True, bits=CARD),
             about="i386: --port 0x378 beside ppdev"),
    ], simulator=["--card", "@card"], arch="i386"),
    # The firmware's and parport_pc's probes, and nothing else: what a card left in the
    # socket goes through at each boot.
    Boot("boot", ONE_PORT, PPDEV, simulator=["--card", "@card"], check=boot_figures),
    # The simulator in the guest, whose root is on a disk the kernel can idmap: the program of
    # root's, and of a user's, tries each way to make the kernel run a program of its own as the
    # machine's root; then root itself, without the simulator, shows each way open.
    Boot("kernel_helpers", ONE_PORT, DISK + ["to_disk", "echo 1 >/proc/sys/kernel/core_pipe_limit"] + [
        Case(f"simulated_{r}", f"{GUEST_SIMULATOR} -q {KERNEL_HELPER} route {r} simulated_{r}", helper_closed,
             after=HELPERS_KEPT, about=f"root's program under the simulator, by {r}")
        for r in HELPER_ROUTES
    ] + [
        Case("simulated_user", "\n".join(f"{LP_USER} {GUEST_SIMULATOR} -q {KERNEL_HELPER} route {r} user_{r}"
                                          for r in HELPER_ROUTES), helper_closed,
             after=HELPERS_KEPT, about="a user's program under the simulator, by every route"),
    ] + [
        Case(f"root_{r}", f"{KERNEL_HELPER} route {r} root_{r}", helper_open, after=HELPERS_BACK,
             about=f"root without the simulator, by {r}")
        for r in HELPER_ROUTES
    ], programs={GUEST_SIMULATOR: "simulator", KERNEL_HELPER: "kernel_helper"}),
]


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIP)


# The system's tools, by their place where an ordinary user's PATH lacks the sbin directories.
SYSTEM_PATH = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
LDCONFIG = shutil.which("ldconfig", path=SYSTEM_PATH) or "/sbin/ldconfig"


# Where each architecture's shared objects are found: the system's (by ldconfig) for amd64,
# Debian's i386 cross libc's for i386.
CROSS_LIBS = {"i386": "/usr/i686-linux-gnu/lib"}


def libraries(program, arch="amd64", known=None):
    """The shared objects program needs, its loader included, each with those they need, as
    (path here, path in the guest): read from the ELF files (ldd would start the program's
    loader on it, on this machine)."""
    if known is None:
        paths = {}
        if arch in CROSS_LIBS:
            paths = {n: os.path.join(CROSS_LIBS[arch], n) for n in os.listdir(CROSS_LIBS[arch])}
        else:
            for m in re.finditer(r"^\s*(\S+) \((.*?)\) => (\S+)$",
                                 subprocess.run([LDCONFIG, "-p"], capture_output=True,
                                                text=True).stdout, re.M):
                if "x86-64" in m[2]:
                    paths.setdefault(m[1], m[3])
        known = {"paths": paths, "found": []}
    elf = subprocess.run(["readelf", "-d", "-l", program], capture_output=True, text=True).stdout
    loader = re.search(r"program interpreter: (\S+)\]", elf)
    needed = [(known["paths"].get(os.path.basename(loader[1]), loader[1]), loader[1])] if loader else []
    for n in re.findall(r"\(NEEDED\).*\[(.*)\]", elf):
        so = known["paths"].get(n, "")
        needed.append((so, so if arch not in CROSS_LIBS else "/lib/" + n))
    for so, there in needed:
        if so and (so, there) not in known["found"]:
            known["found"].append((so, there))
            libraries(so, arch, known)
    return known["found"]


def copy(src, root, dst=None):
    target = os.path.join(root, (dst or src).lstrip("/"))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copy2(src, target)


def module(src, dst):
    """Copies a kernel module, decompressed: which compressed forms busybox's insmod reads
    depends on how it was built."""
    if src.endswith(".xz"):
        data = lzma.open(src).read()
    elif src.endswith(".zst"):
        data = subprocess.run(["zstd", "-dcq", src], check=True, capture_output=True).stdout
    else:
        data = open(src, "rb").read()
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    open(dst, "wb").write(data)


def cpio(root, archive):
    files = subprocess.run(["find", "."], cwd=root, check=True, capture_output=True).stdout
    # Owned by root in the guest, whoever builds it.
    with open(archive, "wb") as f:
        subprocess.run(["cpio", "--quiet", "-o", "-H", "newc", "-R", "0:0"], cwd=root,
                       input=files, stdout=f, check=True)
    return open(archive, "rb").read()


def build_module(kernel, work):
    """card/eurochip_card.ko built against the kernel's headers (kernel.sh's): its path."""
    build = os.path.abspath(os.path.join(work, "card"))
    shutil.rmtree(build, ignore_errors=True)
    shutil.copytree(os.path.join(HERE, "card"), build)
    top = [d for d in glob.glob(os.path.join(kernel, "headers/usr/src/linux-headers-*"))
           if not d.endswith("-common")]
    r = subprocess.run(["make", "-C", top[0], f"M={build}", "modules"], capture_output=True, text=True)
    if r.returncode != 0:
        print(f"the card's module could not be built:\n{r.stdout}{r.stderr}")
        sys.exit(1)
    return os.path.join(build, "eurochip_card.ko")


def common_root(programs, kernel, work, arch="amd64"):
    """What every boot's initramfs holds: busybox, the programs, the modules, init, users."""
    root = os.path.join(work, "root-" + arch)
    shutil.rmtree(root, ignore_errors=True)
    # The i386 guest has only root's cases: no setpriv or setcap, and the kernel's own busybox.
    tools = {"/bin/busybox": os.path.join(kernel, "busybox")}
    if arch == "amd64":
        tools = {"/bin/busybox": shutil.which("busybox") or "/bin/busybox",
                 SETPRIV: shutil.which("setpriv") or "/usr/bin/setpriv",
                 "/usr/sbin/setcap": shutil.which("setcap", path=SYSTEM_PATH) or "/usr/sbin/setcap"}
    for tool in tools.values():
        if not os.access(tool, os.X_OK):
            skip(f"{tool} missing")
    for dst, src in list(tools.items()) + list(programs.items()):
        copy(src, root, dst)
        for so, there in libraries(src, arch):
            copy(so, root, there)
    for name in os.listdir(kernel):
        m = re.fullmatch(r"(\w+)\.ko(\.\w+)?", name)
        if m:
            module(os.path.join(kernel, name), os.path.join(root, "lib/modules", m[1] + ".ko"))
    if arch == "amd64":
        module(build_module(kernel, work), os.path.join(root, "lib/modules/eurochip_card.ko"))
    copy(os.path.join(HERE, "init"), root, "/init")
    copy(os.path.join(HERE, "guest.sh"), root, "/guest.sh")
    os.makedirs(os.path.join(root, "etc"))
    # Debian's lp group; "reader" is in it, "other" is not.
    with open(os.path.join(root, "etc/passwd"), "w") as f:
        f.write("root:x:0:0:root:/:/bin/sh\n"
                "reader:x:1000:1000::/:/bin/sh\n"
                "other:x:1001:1001::/:/bin/sh\n")
    with open(os.path.join(root, "etc/group"), "w") as f:
        f.write("root:x:0:\nlp:x:7:reader\nreader:x:1000:\nother:x:1001:\n")
    return cpio(root, os.path.join(work, f"common-{arch}.cpio"))


def initramfs(common, boot, work):
    """The common archive followed by this boot's steps and cases: the kernel unpacks both."""
    root = os.path.join(work, "steps")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "cases"))
    lines = []
    for step in boot.steps:
        if isinstance(step, Case):
            for suffix, text in (("", step.command), (".before", step.before),
                                 (".after", step.after)):
                if text:
                    open(os.path.join(root, "cases", step.name + suffix), "w").write(text + "\n")
            lines.append(f"case_ {step.name}")
        else:
            lines.append(step)
    open(os.path.join(root, "steps"), "w").write("\n".join(lines) + "\n")
    for dst, name in boot.programs.items():
        copy(HOST_PROGRAMS[name], root, dst)
        for so, there in libraries(HOST_PROGRAMS[name], boot.arch):
            copy(so, root, there)
    archive = os.path.join(work, "initramfs.cpio")
    open(archive, "wb").write(common + cpio(root, os.path.join(work, "steps.cpio")))
    return archive


def put_within_reach(files, place):
    """Each file into place under its own name, open to all: a link where it is so already and
    the file system allows it (the very file), else a copy; returns the new paths."""
    placed = {}
    for name, src in files.items():
        dst = os.path.join(place, name)
        mode = os.stat(src).st_mode
        open_to_all = 0o005 if mode & 0o100 else 0o004
        try:
            if mode & open_to_all != open_to_all:
                raise OSError("not open to all")
            os.link(src, dst)
        except OSError:
            shutil.copy2(src, dst)
            os.chmod(dst, mode | open_to_all)
        placed[name] = dst
    return placed


QEMU = {"amd64": "qemu-system-x86_64", "i386": "qemu-system-i386"}


def boot_guest(kernel, archive, boot, work):
    """Boots the guest under TCG, under eurochip-sim for a boot that says so; returns QEMU's
    trace log and the simulator's standard error, or a fault line."""
    outputs = ("qemu.log", "console.txt", "eurochip-sim.trace")
    for name in outputs:
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))
    inputs = {"vmlinuz": os.path.join(kernel, "vmlinuz"), "initramfs.cpio": archive}
    if boot.simulator is not None:
        inputs.update({"card.txt": os.path.join(work, "card.txt"), "eurochip-sim": SIMULATOR})
    as_nobody, place = [], work
    if boot.simulator is not None and os.geteuid() == 0:
        nobody = pwd.getpwnam("nobody")
        if boot.as_nobody:
            as_nobody = [shutil.which("setpriv"), f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}",
                         "--clear-groups"]
        # What QEMU under the simulator reads and writes, in a folder of nobody's: root's program
        # is nobody outside its namespaces, and a checkout in a private home is out of its reach.
        place = tempfile.mkdtemp()
        os.chmod(place, 0o755)
        inputs = put_within_reach(inputs, place)
        os.chown(place, nobody.pw_uid, nobody.pw_gid)
    log, console, trace = (os.path.join(place, name) for name in outputs)
    command = [
        QEMU[boot.arch], "-accel", "tcg", "-m", "256", "-nodefaults", "-nographic",
        "-no-reboot", "-monitor", "none", "-serial", f"file:{console}",
        "-kernel", inputs["vmlinuz"], "-initrd", inputs["initramfs.cpio"],
        # no_timer_check: a host too busy to give the guest its first ticks on time would have
        # its kernel give up on the timer and panic.
        "-append", "console=ttyS0 panic=-1 no_timer_check",
        # Every access to an I/O port, a device's or nothing's, with its address and value.
        "-D", log, "-msg", "timestamp=on",
        "-trace", "memory_region_ops_*", "-trace", "serial_write",
    ]
    if boot.simulator is None:
        for i, device in enumerate(boot.devices):
            command += ["-chardev", f"null,id=lpt{i}", "-device", device]
    else:
        # QEMU's port drives the host's: the simulated PC's /dev/parport0.
        command += ["-chardev", "parallel,id=lpt0,path=/dev/parport0", "-device", boot.devices[0]]
        options = [inputs["card.txt"] if o == "@card" else o for o in boot.simulator]
        command = as_nobody + [inputs["eurochip-sim"], "--trace", trace] + options + command
    try:
        r = subprocess.run(command, capture_output=True, text=True, timeout=180)
    except subprocess.TimeoutExpired:
        text = open(console, errors="replace").read() if os.path.exists(console) else "(none)"
        return None, None, f"QEMU did not power off within 180 s; console:\n{text}"
    finally:
        if place != work:
            for name in outputs:
                if os.path.exists(os.path.join(place, name)):
                    shutil.move(os.path.join(place, name), os.path.join(work, name))
            shutil.rmtree(place)
    if r.returncode != 0:
        return None, None, f"QEMU failed (status {r.returncode}): {r.stderr}"
    return os.path.join(work, "qemu.log"), r.stderr, None


def read_log(log):
    """The serial console's text, as the guest wrote it, with each character's rank in the
    log, the accesses to where parallel ports can be, with theirs, and the time of each rank."""
    text, ranks, accesses, times = [], [], [], {}
    dlab = False
    ports = {b + o for b in BASES for o in (0, 1, 2, 3, 0x400, 0x401, 0x402)}
    # Each line starts with QEMU's pid and the time: "PID@SECONDS.MICROSECONDS:".
    stamp = re.compile(r"^\d+@(\d+\.\d+):")
    region = re.compile(r"memory_region_ops_(read|write) .*addr 0x([0-9a-f]+) "
                        r"value 0x([0-9a-f]+) size 1 name '(parallel|io)'")
    serial = re.compile(r"serial_write .*addr 0x([0-9a-f]+) val(?:ue)? 0x([0-9a-f]+)")
    for rank, line in enumerate(open(log, errors="replace")):
        t = stamp.match(line)
        if not t:
            continue
        line = line[t.end():]
        m = region.match(line)
        if m:
            times[rank] = float(t[1])
            address = int(m[2], 16)
            if address in ports:
                accesses.append((rank, "out" if m[1] == "write" else "in", address,
                                 int(m[3], 16) & 0xFF))
            continue
        m = serial.match(line)
        if m:
            address, value = int(m[1], 16), int(m[2], 16)
            if address == 3:
                dlab = bool(value & 0x80)  # line control: offset 0 is then the divisor
            elif address == 0 and not dlab:
                text.append(chr(value))
                ranks.append(rank)
                times[rank] = float(t[1])
    return "".join(text), ranks, accesses, times


def waveform(run, accesses, times, first, last, path, output):
    """Writes the case's accesses to the port it used most as a waveform; returns its path.
    output: the card's output line, 0 with no card, "x" where the trace cannot show it."""
    if not run.accesses:
        return ""
    counts = {b: sum(1 for x in run.accesses if b <= x[2] <= b + 2) for b in BASES}
    base = max(counts, key=counts.get)
    seen = {}
    for r, g, a, v in accesses:
        if r > first:
            break
        seen[a] = v
    vcd.write(path, [(times[r], g, a, v) for r, g, a, v in run.accesses], base, times[first],
              times[last], seen.get(base, 0xFF), seen.get(base + 1, 0xFF), seen.get(base + 2, 0x0C) & 0x3F,
              output)
    return path


def follow_simulator(boot, accesses, work, summary):
    """The simulator's trace of a boot under it, each line with the rank of the guest access
    that made it (None before the first), held against QEMU's requests for every access of
    the guest's; and the faults found, the boot's own check's with them."""
    lines = open(os.path.join(work, "eurochip-sim.trace")).read().splitlines()
    host, faults = forwarding.forwarded([x for x in accesses if BASE <= x[2] <= BASE + 7], BASE)
    traced = [(i, w[0], int(w[1], 16), int(w[2], 16))
              for i, w in ((i, text_.split()) for i, text_ in enumerate(lines)) if w[0] in ("out", "in")]
    fault = forwarding.compare(host, [t[1:] for t in traced])
    if fault:
        faults.append(f"QEMU's trace and the simulator's disagree, {fault}")
    by_line = {} if fault else {t[0]: h[3] for t, h in zip(traced, host)}
    ranked, rank = [], None
    for i, text_ in enumerate(lines):
        rank = by_line.get(i, rank)  # a flip line keeps the rank of the access before it
        ranked.append((text_, rank))
    if boot.check:
        faults += boot.check(lines, summary)
    return ranked, faults


def run_boot(kernel, common, boot, work, report):
    """Boots one guest and checks its cases; appends its lines and fault count to report."""
    out = []
    work = os.path.join(work, boot.name)
    os.makedirs(work, exist_ok=True)
    start = time.monotonic()
    if boot.simulator is not None:
        with open(os.path.join(work, "card.txt"), "w") as f:
            f.write("".join(map(str, CARD)) + "\n")
    log, summary, fault = boot_guest(kernel, initramfs(common, boot, work), boot, work)
    if fault:
        report.append((boot.name, [f"({boot.name}) {fault}"], 1))
        return
    out.append(f"({boot.name}) guest ran in {time.monotonic() - start:.1f} s")
    text, ranks, accesses, times = read_log(log)
    if "@@" not in text:
        report.append((boot.name, [f"({boot.name}) QEMU's log {log} lacks the serial port's "
                                   "trace events (a QEMU whose trace backend is not 'log'?)"], 1))
        return
    # The guest's report: lines "@@ WORD..." with where each starts in the console's text.
    # Not only at the start of a line: what a faulty run sent on the serial port comes first.
    lines = [(m.start(), m[1].split()) for m in re.finditer(r"@@ (.*?)\r?$", text, re.M)]

    def line(*head):
        """The first line that starts with these words: its position and the words after."""
        return next(((pos, words[len(head):]) for pos, words in lines
                     if words[:len(head)] == list(head)), (None, None))

    def hexline(*head):
        return bytes.fromhex("".join(line(*head)[1] or []))

    faults_total = 0
    for _, words in lines:
        if words[0] in ("fault", "node"):
            out.append(f"({boot.name}) guest: " + " ".join(words))
            faults_total += words[0] == "fault"
    if line("end-of-boot")[0] is None:
        out.append(f"({boot.name}) the guest did not reach its end")
        faults_total += 1
    log_words = line("log")[1]
    if log_words:
        said = bytes.fromhex(log_words[0]).decode(errors="replace").strip()
        if said:
            out.append(f"({boot.name}) guest's init said:\n{said}")

    simulated = None
    if boot.simulator is not None:
        simulated, faults = follow_simulator(boot, accesses, work, summary)
        out += [f"({boot.name}) {f}" for f in faults]
        faults_total += len(faults)

    for case in boot.cases:
        begin, _ = line("begin", case.name)
        end, _ = line("end", case.name)
        _, status = line("status", case.name)
        label = f"[{boot.name}/{case.name}] {case.about or case.command.splitlines()[0]}"
        if begin is None or end is None or not status:
            out.append(f"{label}: did not run (no markers)")
            faults_total += 1
            continue
        # From the first byte of one marker to the first of the other: the guest's write of
        # the first waits for the UART, the second is written once the run has ended.
        first, last = ranks[begin], ranks[end]
        more = {words[2]: bytes.fromhex("".join(words[3:])) for _, words in lines
                if words[:2] == ["more", case.name] and len(words) > 2}
        marks = {words[2]: ranks[pos] for pos, words in lines
                 if words[:2] == ["mark", case.name] and len(words) > 2}
        run = Run(int(status[0]), hexline("out", case.name), hexline("err", case.name),
                  int(line("time", case.name)[1][0]) / 100,
                  [x for x in accesses if first < x[0] < last], more, marks,
                  "".join(c for c, r in zip(text, ranks) if first < r < last))
        # Behind QEMU's null chardev there is no card; behind the simulator's, QEMU's trace shows
        # only what the guest read of it.
        run.waveform = waveform(run, accesses, times, first, last, os.path.join(work, case.name + ".vcd"),
                                0 if boot.simulator is None else "x")
        if simulated is not None:
            run.simulated = [(text_, rank) for text_, rank in simulated
                             if rank is not None and first < rank < last]
        faults = case.check(run)
        count = {name: sum(1 for x in run.accesses if (x[2] & 3) == o)
                 for name, o in (("data", 0), ("status", 1), ("control", 2))}
        out.append(f"{label}: status {run.status}, {len(run.accesses)} accesses (data "
                   f"{count['data']}, status {count['status']}, control {count['control']}), "
                   f"{run.seconds:.2f} s: " + ("ok" if not faults else "FAILED"))
        out += [f"    {f}" for f in faults]
        if faults:
            err = run.err.decode(errors="replace")
            out.append(f"    standard error: {err[:400]!r}" + ("..." if len(err) > 400 else ""))
        faults_total += len(faults)
    out.append(f"({boot.name}) {len(accesses)} accesses to the ports in the whole boot "
               "(the kernel's probe included)")
    report.append((boot.name, out, faults_total))


# The same program's read-out under eurochip-sim, as a waveform, and its lines' moves: each full
# read-out on the real kernel must make the very same ones.
SIMULATED_VCD = ""
SIMULATED = []
SIMULATOR = ""  # eurochip-sim, which some boots run QEMU under
HOST_PROGRAMS = {}  # what a boot's programs name: "simulator", "kernel_helper"


def simulate(simulator, eurochip, work):
    global SIMULATED_VCD, SIMULATED
    SIMULATED_VCD = os.path.join(work, "eurochip-sim.vcd")
    r = subprocess.run([simulator, "--vcd", SIMULATED_VCD, eurochip], capture_output=True)
    if r.returncode != 0:
        print(f"eurochip-sim --vcd failed (status {r.returncode}): {r.stderr!r}")
        sys.exit(1)
    SIMULATED = vcd.line_states(SIMULATED_VCD)


def own_work(work):
    """Where this run's boots go: work itself, or, while another run of the test holds it (a
    suite of the same build run beside this one), a folder of this run's own in it. The
    returned file holds work for this run until the process ends."""
    held = open(os.path.join(work, "run.lock"), "w")
    try:
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return work, held
    except BlockingIOError:
        held.close()
        return tempfile.mkdtemp(prefix="beside-", dir=work), None


def main():
    if len(sys.argv) != 9:
        print(__doc__)
        return 2
    eurochip, holder, stopper, kernel_sh, work, simulator, eurochip_i386, gpio_holder = sys.argv[1:]
    global SIMULATOR
    SIMULATOR = simulator
    HOST_PROGRAMS.update(simulator=simulator, kernel_helper=os.environ.get("QEMU_KERNEL_HELPER", ""))
    wanted = os.environ.get("QEMU_BOOTS")
    boots = [b for b in BOOTS if not wanted or b.name in wanted.split(",")]
    if not HOST_PROGRAMS["kernel_helper"]:
        print("the kernel_helpers boot is left out: QEMU_KERNEL_HELPER is not set (CTest sets it)")
        boots = [b for b in boots if "kernel_helper" not in b.programs.values()]
    for arch in sorted({b.arch for b in boots}):
        if not shutil.which(QEMU[arch]):
            skip(f"{QEMU[arch]} is not installed (Debian package qemu-system-x86)")
    if not shutil.which("cpio"):
        skip("cpio is not installed")
    os.makedirs(work, exist_ok=True)
    kernels, commons = {}, {}
    programs = {"amd64": {EUROCHIP: eurochip, HOLDER: holder, STOPPER: stopper, GPIO_HOLDER: gpio_holder},
                "i386": {EUROCHIP: eurochip_i386}}
    # The kernels are fetched once for every run of the build: one fetch at a time.
    with open(os.path.join(work, "noyau.lock"), "w") as fetching:
        fcntl.flock(fetching, fcntl.LOCK_EX)
        for arch in sorted({b.arch for b in boots}):
            r = subprocess.run([kernel_sh, os.path.join(work, "noyau" if arch == "amd64" else "noyau-" + arch), arch],
                               capture_output=True, text=True)
            if r.returncode == SKIP:
                skip(r.stdout.strip())
            if r.returncode != 0:
                print(f"the {arch} kernel could not be prepared: {r.stdout}{r.stderr}")
                return 1
            kernels[arch] = r.stdout.strip().splitlines()[-1]
    print(f"kernels: {', '.join(os.path.basename(k) for k in kernels.values())}; the simulator's card "
          f"from seed {CARD_SEED} (QEMU_CARD_SEED)")
    work, held = own_work(work)
    if not held:
        print(f"another run of this test uses the build's folder: this one's boots are in {work}")
    for arch, kernel in kernels.items():
        commons[arch] = common_root(programs[arch], kernel, work, arch)
    simulate(simulator, eurochip, work)

    start = time.monotonic()
    report = []
    threads = [threading.Thread(target=run_boot, args=(kernels[b.arch], commons[b.arch], b, work, report))
               for b in boots]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    order = [b.name for b in BOOTS]
    total = 0
    for _, lines, faults in sorted(report, key=lambda x: order.index(x[0])):
        print("\n".join(lines))
        total += faults
    print(f"{len(boots)} boots side by side in {time.monotonic() - start:.1f} s")
    # A boot whose thread failed reports nothing: that is a failure, never a pass.
    missing = sorted({b.name for b in boots} - {name for name, _, _ in report})
    if missing:
        print("boots that gave no report (their thread failed): " + ", ".join(missing))
        return 1
    if not held and not total:
        shutil.rmtree(work)  # a run beside another keeps its folder only to be looked at
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())
