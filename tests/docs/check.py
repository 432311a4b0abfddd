# SPDX-License-Identifier: GPL-2.0-or-later
# check.py SIM EUROCHIP SOURCE_DIR: the commands README.md and doc/*.md show give each program
# only options its --help lists (eurochip's run under the simulator), and every relative link
# leads to a heading of a file installed with the docs.
import glob
import os
import re
import subprocess
import sys

sim, eurochip, source = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
failures = []

HELP_OPTION = re.compile(r"^\s+(?:-([a-zA-Z]), )?--([a-z][a-z-]*)(?:[ =]([A-Z][\w\[\]:]*))?", re.M)


def options(argv):
    """Each option of a program's --help, long and short, and those that take a value."""
    done = subprocess.run(argv, capture_output=True, text=True, timeout=30,
                          env=dict(os.environ, LC_ALL="C.UTF-8", LANGUAGE=""))
    if done.returncode != 0:
        sys.exit(f"{argv}: status {done.returncode}: {done.stderr}")
    known, valued = set(), set()
    for short, long, value in HELP_OPTION.findall(done.stdout):
        names = {"--" + long} | ({"-" + short} if short else set())
        known |= names
        if value:
            valued |= names
    return known, valued


PROGRAMS = {
    "eurochip-sim": options([sim, "--help"]),
    "eurochip": options([sim, "--quiet", eurochip, "--help"]),
}
ALL_OPTIONS = PROGRAMS["eurochip-sim"][0] | PROGRAMS["eurochip"][0]


def word(token):
    """A token as the shell would have it, without quotes, brackets or a VAR= before it."""
    token = token.strip("\"'`[]()|,;")
    return re.sub(r"^[A-Z_]+=[\"']?", "", token)


def check_command(where, text):
    """The options given to eurochip-sim and to the eurochip it runs, in one command line."""
    tokens = [word(t) for t in re.split(r"[\s|]+", text) if word(t)]
    starts = [i for i, t in enumerate(tokens) if os.path.basename(t) in PROGRAMS]
    if not starts:
        return
    program = os.path.basename(tokens[starts[0]])
    i = starts[0] + 1
    while i < len(tokens):
        token = tokens[i]
        name = token.split("=", 1)[0]
        if name == "--":
            i += 1
            continue
        if not name.startswith("-") or not re.match(r"^--?[a-zA-Z]", name):
            if program == "eurochip-sim" and re.match(r"^[\w./-]+$", token):
                # PROGRAM: what follows is its own; only eurochip's are ours to check.
                program = os.path.basename(token)
                if program not in PROGRAMS:
                    return
            i += 1
            continue
        known, valued = PROGRAMS[program]
        if name not in known:
            failures.append(f"{where}: {program} has no option {name}: {text.strip()}")
        i += 2 if name in valued and "=" not in token else 1


HEADING = re.compile(r"^(#+)\s+(.*?)\s*$", re.M)


def anchors(path):
    """The anchors GitHub makes of a Markdown file's headings."""
    text = re.sub(r"^```.*?^```", "", open(path, encoding="utf-8").read(), flags=re.S | re.M)
    found = set()
    for _, title in HEADING.findall(text):
        slug = re.sub(r"[^\w\- ]", "", title.lower().replace("`", "")).replace(" ", "-")
        n, candidate = 0, slug
        while candidate in found:
            n += 1
            candidate = f"{slug}-{n}"
        found.add(candidate)
    return found


doc_dir = os.path.join(source, "doc")
docs = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(doc_dir, "*.md")))
for path in docs:
    name = os.path.relpath(path, source)
    text = open(path, encoding="utf-8").read()
    blocks = re.findall(r"^```[^\n]*\n(.*?)^```", text, flags=re.S | re.M)
    prose = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    indented = re.findall(r"(?:^(?: {4}|\t)[^\n]*\n)+", prose, flags=re.M)
    for block in blocks + indented:
        for line in block.replace("\\\n", " ").splitlines():
            line = re.sub(r"(^|\s)#.*$", "", line)  # a shell comment
            check_command(name, re.sub(r"^\s*(\$|C:\\>)\s*", "", line))
    for span in re.findall(r"`([^`\n]+)`", prose):
        # An option named alone: one of the two programs'.
        if re.fullmatch(r"--?[a-zA-Z][\w-]*(?:[ =].*)?", span):
            option = span.split()[0].split("=")[0]
            if option not in ALL_OPTIONS and re.match(r"^--[a-z]", option):
                failures.append(f"{name}: neither program has the option {option}")
        else:
            check_command(name, span)
    for target in re.findall(r"!?\[[^\]]*\]\(([^)\s]+)\)", prose):
        if re.match(r"^[a-z]+:", target):
            continue
        file, _, anchor = target.partition("#")
        resolved = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
        if not os.path.isfile(resolved):
            failures.append(f"{name}: the link {target} leads to no file")
            continue
        # Installed, the README and doc/'s files share one folder: a link may lead only there.
        if resolved != docs[0] and os.path.dirname(resolved) not in (doc_dir, os.path.join(doc_dir, "examples")):
            failures.append(f"{name}: the link {target} leads out of what is installed with the docs")
        if anchor and resolved.endswith(".md") and anchor not in anchors(resolved):
            failures.append(f"{name}: the link {target} leads to no heading of {file or name}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
