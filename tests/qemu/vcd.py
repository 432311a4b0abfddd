# SPDX-License-Identifier: GPL-2.0-or-later
"""A case's accesses to one port as a Value Change Dump, in the format eurochip-sim --vcd writes:
timescale 1 us, one-bit wires only (sigrok reads no wider ones), named as doc/adapter.md's wiring
table names them, each as last seen by an access."""
# The scope "card": the card's contacts C1_Vcc (D4-D7 all high), C2_RST (D2), C3_CLK (D1), while
# the port drives its data lines, and C7_IO, the line the card drives; "port": D1, D2, D4-D7,
# BUSY (status bit 7 inverted) and DIR (control bit 5: the data lines turned to input); "unused":
# D0, D3 and the control register's other bits.

CARD = [("v", "C1_Vcc"), ("r", "C2_RST"), ("c", "C3_CLK"), ("o", "C7_IO")]
PORT = [(f"d{b}", f"D{b}") for b in (1, 2, 4, 5, 6, 7)] + [("b", "BUSY"), ("i", "DIR")]
UNUSED = [("d0", "D0"), ("d3", "D3"), ("s", "STROBE"), ("a", "AUTOFD"), ("n", "INIT"),
          ("l", "SELECTIN"), ("q", "IRQ")]
SCOPES = [("card", CARD), ("port", PORT), ("unused", UNUSED)]
CONTROL_BITS = {"STROBE": 0, "AUTOFD": 1, "INIT": 2, "SELECTIN": 3, "IRQ": 4, "DIR": 5}


def levels(data, status, control, output):
    """Every wire's level by identifier; output: the card's, or "x" where the trace cannot say."""
    driven = not control & 0x20
    named = {"C1_Vcc": int(driven and data & 0xF0 == 0xF0), "C2_RST": int(driven and bool(data & 4)),
             "C3_CLK": int(driven and bool(data & 2)), "C7_IO": output, "BUSY": 0 if status & 0x80 else 1}
    named.update({f"D{b}": data >> b & 1 for b in range(8)})
    named.update({name: control >> bit & 1 for name, bit in CONTROL_BITS.items()})
    return [(ident, named[name]) for _, wires in SCOPES for ident, name in wires]


def write(path, accesses, base, start, end, data=0xFF, status=0xFF, control=0x0C, output="x"):
    """accesses: (time in seconds, "out" or "in", address, value), in order; start and end: the
    case's, in seconds; data, status, control: the registers before it; output: what the card
    drives (0 with no card), "x" where QEMU's trace does not show it."""
    out = ["$version eurochip qemu test $end", "$timescale 1 us $end"]
    for scope, wires in SCOPES:
        out += [f"$scope module {scope} $end"] + [f"$var wire 1 {i} {n} $end" for i, n in wires]
        out += ["$upscope $end"]
    out += ["$enddefinitions $end", "#0", "$dumpvars"]
    now = dict(levels(data, status, control, output))
    out += [f"{v}{i}" for i, v in levels(data, status, control, output)] + ["$end"]
    last = 0
    for t, kind, address, v in accesses:
        if address == base and kind == "out":
            data = v
        elif address == base + 1 and kind == "in":
            status = v
        elif address == base + 2 and kind == "out":
            control = v & 0x3F
        else:
            continue
        new = levels(data, status, control, output)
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
        elif groups and words[0][0] in "01x" and words[0][1:] in names:
            groups[-1][names[words[0][1:]]] = words[0][0] if words[0][0] == "x" else int(words[0][0])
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
    """The card's supply, clock and reset contacts after each change of any of them, from the
    first change on: what two dumps of the same read-out must share, whatever the card said."""
    states, now = [], {}
    for group in _changes(path):
        now.update(group)
        state = tuple(now.get(n) for n in ("C1_Vcc", "C3_CLK", "C2_RST"))
        if not states or states[-1] != state:
            states.append(state)
    return states[1:]
