# SPDX-License-Identifier: GPL-2.0-or-later
"""The GPIO cases' checks: eurochip --gpio through Debian's gpiolib and its character device, to
card/eurochip_card.ko, a GPIO chip whose lines are the card, which logs every call of gpiolib's
and counts the card's clock pulses and bits presented (run.more["ops"], run.more["counts"])."""
import re

# The reader's default wiring, the module's lines.
VCC, CLK, RST, IO = 17, 27, 22, 23
OUTPUTS = (VCC, CLK, RST)
# Where the module keeps its log and counts, in the guest.
OPS = "/sys/kernel/debug/eurochip_card/ops"
PARAMETERS = "/sys/module/eurochip_card/parameters"


def bits_parameter(bits):
    """The module's bits= of a card: 32 hexadecimal digits, the first bit read the top one."""
    return f"{int(''.join(map(str, bits)), 2):032x}"


def operations(port_readout):
    """The module's log lines of a read-out, from the port accesses of the same read-out: a
    write sets the three outputs at once (the supply on only when all four supply bits are), a
    read-back gets them, a status read gets io."""
    ops = []
    for g, address, value in port_readout:
        if g == "out":
            levels = {VCC: int(value & 0xF0 == 0xF0), CLK: value >> 1 & 1, RST: value >> 2 & 1}
            ops.append("set " + " ".join(f"{o}={levels[o]}" for o in sorted(OUTPUTS)))
        elif address & 1 == 0:
            ops.append("get " + " ".join(map(str, sorted(OUTPUTS))))
        else:
            ops.append(f"get {IO}")
    return ops


def log(run):
    """The module's log of the case, a call a line: "out L=V" and "in L" (a line's direction),
    "set L=V..." and "get L..." (the lines of one call, in the order of their offsets)."""
    return run.more.get("ops", b"").decode(errors="replace").splitlines()


def levels_after(ops):
    """The outputs' levels once the log's calls are made, from all low: {offset: level}."""
    levels = {o: 0 for o in OUTPUTS}
    for op in ops:
        words = op.split()
        if words[0] in ("out", "set"):
            for w in words[1:]:
                line, value = map(int, w.split("="))
                levels[line] = value
    return levels


def requested_low(ops):
    """Faults of the calls before the read-out: the lines' directions only, every output low."""
    faults = []
    for op in ops:
        m = re.fullmatch(r"out (\d+)=(\d)|in (\d+)", op)
        if not m:
            faults.append(f"{op!r} before the read-out")
        elif m[1] and (int(m[1]) not in OUTPUTS or m[2] != "0"):
            faults.append(f"{op!r}: a line requested as an output other than the supply, clock or "
                          "reset low")
        elif m[3] and int(m[3]) != IO:
            faults.append(f"{op!r}: a line other than io requested as an input")
    return faults


def whole(expected):
    """A whole read-out's calls exactly, in order, between the lines' request and their release,
    and the card's counts (129 clock pulses: the reset's and the bits'; 128 bits presented)."""
    def check(run):
        ops = log(run)
        faults = []
        readout = [i for i, op in enumerate(ops) if op.startswith(("set", "get"))]
        if not readout:
            return [f"no read-out in the module's log: {ops[:5]}"]
        first, last = readout[0], readout[-1]
        faults += requested_low(ops[:first])
        got = ops[first:last + 1]
        if got != expected:
            i = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
            faults.append(f"{len(got)} calls of the read-out, {len(expected)} expected; from call {i}: "
                          f"{got[i:i + 3]} instead of {expected[i:i + 3]}")
        faults += [f"{op!r} after the read-out" for op in ops[last + 1:] if not op.startswith("in ")]
        if "full" in ops:
            faults.append("the module's log ran full")
        counts = run.more.get("counts", b"").split()
        if counts != [b"129", b"128"]:
            faults.append(f"the card counted {b' and '.join(counts).decode() or 'nothing'} (clock pulses and "
                          "bits presented), not 129 and 128")
        return faults
    return check


def untouched(run):
    """Not one line set, nor requested high: at most a line's direction turned, low."""
    return [f"{op!r}: a line changed" for op in log(run)
            if op.startswith("set") or re.fullmatch(r"out \d+=1", op)]


def no_call(run):
    ops = log(run)
    return [f"the module was called: {ops[:3]}"] if ops else []


def cut_short(whole_count):
    """A read-out begun (the supply on) and cut short, every output low after its last call."""
    def check(run):
        ops = log(run)
        sets = [op for op in ops if op.startswith("set")]
        faults = []
        if not any(levels_after([op])[VCC] for op in sets):
            faults.append("the card was never powered: the read-out had not begun")
        if len([op for op in ops if op.startswith(("set", "get"))]) >= whole_count:
            faults.append("the read-out went to its end: nothing was cut short")
        high = {line: v for line, v in levels_after(ops).items() if v}
        if high:
            faults.append("lines left high: " + ", ".join(f"GPIO{line}" for line in high))
        return faults
    return check
