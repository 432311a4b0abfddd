"""A case's accesses to one port as a Value Change Dump, in the format eurochip-sim --vcd writes:
timescale 1 us, scope "port", the card's lines (supply: data bits 7-4, clock: data bit 1, reset:
data bit 2, output: status bit 7 inverted) and both registers, each as last seen by an access."""

IDS = {"supply": "!", "clock": '"', "reset": "#", "output": "$", "data": "%", "status": "&"}
WIDTHS = {"supply": 4, "clock": 1, "reset": 1, "output": 1, "data": 8, "status": 8}


def lines(data, status):
    return {"supply": data >> 4, "clock": data >> 1 & 1, "reset": data >> 2 & 1,
            "output": 0 if status & 0x80 else 1, "data": data, "status": status}


def value(name, v):
    if WIDTHS[name] == 1:
        return f"{v}{IDS[name]}"
    return f"b{v:0{WIDTHS[name]}b} {IDS[name]}"


def write(path, accesses, base, start, end, data=0xFF, status=0xFF):
    """accesses: (time in seconds, "out" or "in", address, value), in order; start and end: the
    case's, in seconds; data, status: the registers before it."""
    out = ["$version eurochip qemu test $end", "$timescale 1 us $end", "$scope module port $end"]
    out += [f"$var wire {WIDTHS[n]} {i} {n} $end" for n, i in IDS.items()]
    out += ["$upscope $end", "$enddefinitions $end", "#0", "$dumpvars"]
    now = lines(data, status)
    out += [value(n, now[n]) for n in IDS] + ["$end"]
    last = 0
    for t, _, address, v in accesses:
        if address == base:
            data = v
        elif address == base + 1:
            status = v
        else:
            continue
        new = lines(data, status)
        changed = [n for n in IDS if new[n] != now[n]]
        if not changed:
            continue
        # A change in the microsecond of the last goes one later, so that no edge is lost.
        us = round((t - start) * 1e6)
        last = us if us > last else last + 1
        out.append(f"#{last}")
        out += [value(n, new[n]) for n in changed]
        now = new
    us = round((end - start) * 1e6)
    out.append(f"#{us if us > last else last + 1}")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def rises(path, name):
    """How many times a 1-bit variable of the dump goes from 0 to 1."""
    ident, count, state = IDS[name], 0, None
    for line in open(path):
        line = line.strip()
        if len(line) == 2 and line[1] == ident and line[0] in "01":
            count += state == "0" and line[0] == "1"
            state = line[0]
    return count
