# SPDX-License-Identifier: GPL-2.0-or-later
# check.py GROFF MANDOC PAGE...: each page renders with groff -ww (its UTF-8 through preconv) at
# 80 columns without a warning, and at every width, by groff and by mandoc, no path, command or
# option is split at a line end (a word broken at a hyphen whose halves make one of them).
import re
import subprocess
import sys

groff, mandoc, pages = sys.argv[1], sys.argv[2], sys.argv[3:]
WIDTHS = (40, 52, 60, 66, 72, 80, 90, 100, 132)
HYPHENS = "-\u2010\u2011\u2212"
failures = []


def render(page, width, tool):
    if tool == "groff":
        argv = [groff, "-k", "-ww", "-man", "-Tutf8", "-P-cbou", f"-rLL={width}n", page]
    else:
        argv = [mandoc, "-Tutf8", "-O", f"width={width}", page]
    done = subprocess.run(argv, capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        failures.append(f"{page}: {tool} at {width}: status {done.returncode}: {done.stderr}")
    return re.sub(r".\x08", "", done.stdout), done.stderr


def unbreakable(word):
    """A path, a command of ours or an option: what a reader would type."""
    word = word.strip("()[],.;:'\"\u201c\u201d")
    return "/" in word or word.startswith("-") or word.startswith("eurochip")


for page in pages:
    out, err = render(page, 80, "groff")
    if err:
        failures.append(f"{page}: groff -ww at 80 columns:\n{err}")
    for tool in ("groff", "mandoc"):
        for width in WIDTHS:
            lines = render(page, width, tool)[0].splitlines()
            for here, after in zip(lines, lines[1:]):
                words, following = here.split(), after.split()
                if not words or not following or words[-1][-1] not in HYPHENS or len(words[-1]) < 2:
                    continue
                head, tail = words[-1], following[0]
                for joined in (head + tail, head[:-1] + tail):
                    if unbreakable(joined) or unbreakable(head):
                        failures.append(f"{page}: {tool} at {width} columns splits {joined!r}:\n"
                                        f"  {here}\n  {after}")
                        break

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
