# SPDX-License-Identifier: GPL-2.0-or-later
"""A case's accesses to one port as a Value Change Dump, in the format eurochip-sim --vcd writes:
timescale 1 us, scope "port", one-bit wires only (sigrok reads no wider ones): the card's lines
(supply: data bits 7-4 all high, clock: data bit 1, reset: data bit 2, output: status bit 7
inverted), then each bit of the data and status registers, each as last seen by an access."""

LINES = [
    ("s", "supply", lambda d, st: int(d & 0xF0 == 0xF0)),
    ("c", "clock", lambda d, st: d >> 1 & 1),
    ("r", "reset", lambda d, st: d >> 2 & 1),
    ("o", "output", lambda d, st: 0 if st & 0x80 else 1),
]


def levels(data, status):
    """Every wire's level, in the simulator's order: (identifier, level)."""
    out = [(ident, level(data, status)) for ident, _, level in LINES]
    for bit in range(8):
        out += [(f"d{bit}", data >> bit & 1), (f"S{bit}", status >> bit & 1)]
    return out


def write(path, accesses, base, start, end, data=0xFF, status=0xFF):
    """accesses: (time in seconds, "out" or "in", address, value), in order; start and end: the
    case's, in seconds; data, status: the registers before it."""
    out = ["$version eurochip qemu test $end", "$timescale 1 us $end", "$scope module port $end"]
    out += [f"$var wire 1 {i} {n} $end" for i, n, _ in LINES]
    out += [f"$var wire 1 d{b} data{b} $end" for b in range(8)]
    out += [f"$var wire 1 S{b} status{b} $end" for b in range(8)]
    out += ["$upscope $end", "$enddefinitions $end", "#0", "$dumpvars"]
    now = dict(levels(data, status))
    out += [f"{v}{i}" for i, v in levels(data, status)] + ["$end"]
    last = 0
    for t, _, address, v in accesses:
        if address == base:
            data = v
        elif address == base + 1:
            status = v
        else:
            continue
        new = levels(data, status)
        changed = [(i, v) for i, v in new if now[i] != v]
        if not changed:
            continue
        # A change in the microsecond of the last goes one later, so that no edge is lost.
        us = round((t - start) * 1e6)
        last = us if us > last else last + 1
        out.append(f"#{last}")
        out += [f"{v}{i}" for i, v in changed]
        now = dict(new)
    us = round((end - start) * 1e6)
    out.append(f"#{us if us > last else last + 1}")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def _changes(path):
    """The dump's wires by name, and its value changes grouped by time: [{name: level}, ...]."""
    names, groups = {}, []
    for line in open(path):
        words = line.split()
        if not words:
            continue
        if words[0] == "$var":
            names[words[3]] = words[4]
        elif words[0].startswith("#"):
            groups.append({})
        elif groups and words[0][0] in "01" and words[0][1:] in names:
            groups[-1][names[words[0][1:]]] = int(words[0][0])
    return groups


def rises(path, name):
    """How many times a wire of the dump goes from 0 to 1."""
    count, state = 0, None
    for group in _changes(path):
        if name in group:
            count += state == 0 and group[name] == 1
            state = group[name]
    return count


def line_states(path):
    """The card's supply, clock and reset lines after each change of any of them, from the first
    change on: what two dumps of the same read-out must share, whatever the card said."""
    states, now = [], {}
    for group in _changes(path):
        now.update(group)
        state = tuple(now.get(n) for n in ("supply", "clock", "reset"))
        if not states or states[-1] != state:
            states.append(state)
    return states[1:]
