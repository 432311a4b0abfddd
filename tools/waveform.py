#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Draws the card's contacts (C1 supply, C2 reset, C3 clock, C7 output) from eurochip-sim's
waveform (--vcd) as a picture, one step per change, up to BITS bits read (8 by default).
Usage: waveform.py PORT.vcd PICTURE.png [BITS]"""
import sys

import matplotlib

matplotlib.use("Agg")  # no display: straight to the file
import matplotlib.pyplot as plt

LINES = ["C1_Vcc", "C2_RST", "C3_CLK", "C7_IO"]


def read_vcd(path):
    """Each one-bit wire's changes, as (time in µs, level) pairs, by name."""
    names, changes, time = {}, {}, 0
    with open(path) as f:
        for word_line in f:
            words = word_line.split()
            if not words:
                continue
            if words[0] == "$var":
                names[words[3]] = words[4]
                changes[words[4]] = []
            elif words[0].startswith("#"):
                time = int(words[0][1:])
            elif words[0][0] in "01" and words[0][1:] in names:
                changes[names[words[0][1:]]].append((time, int(words[0][0])))
    return changes


def main():
    vcd, picture = sys.argv[1], sys.argv[2]
    bits = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    changes = read_vcd(vcd)
    # The window: from the start to the falling clock edge that follows the last bit shown
    # (the reset pulse has one clock pulse of its own).
    rises = [t for (t, v) in changes["C3_CLK"] if v == 1]
    falls = [t for (t, v) in changes["C3_CLK"] if v == 0 and t > rises[min(bits, len(rises) - 1)]]
    end = falls[0] if falls else changes["C3_CLK"][-1][0]
    # Before power-on the program only starts up: the picture begins just before it.
    powered = next(t for (t, v) in changes["C1_Vcc"] if v == 1)
    start = max(0, powered - (end - powered) // 20)

    fig, axes = plt.subplots(len(LINES), 1, sharex=True, figsize=(10, 3.2))
    for axis, line in zip(axes, LINES):
        before = [v for (t, v) in changes[line] if t <= start]
        steps = [(start, before[-1] if before else 0)] + [(t, v) for (t, v) in changes[line] if start < t <= end]
        times = [t for (t, _) in steps] + [end]
        levels = [v for (_, v) in steps] + [steps[-1][1]]
        axis.step(times, levels, where="post", color="black", linewidth=1.2)
        axis.set_ylim(-0.3, 1.3)
        axis.set_yticks([])
        axis.set_ylabel(line.replace("_", " "), rotation=0, ha="right", va="center")
        for side in ("top", "right", "left"):
            axis.spines[side].set_visible(False)
    axes[-1].set_xlabel("µs since the program started")
    fig.suptitle(f"eurochip under eurochip-sim: power on, reset pulse, the first {bits} bits", fontsize=10)
    fig.tight_layout()
    fig.savefig(picture, dpi=100)


if __name__ == "__main__":
    main()
