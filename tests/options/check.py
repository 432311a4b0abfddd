# SPDX-License-Identifier: GPL-2.0-or-later
# check.py SIM EUROCHIP MAN_DIR COMPLETION_DIR: each program's options are the same set in its
# --help, its man page's SYNOPSIS and its bash, zsh and fish completions; every line of --help
# fits in 80 columns, in English and in French. eurochip runs only under the simulator.
import os
import re
import subprocess
import sys

sim, eurochip, man_dir, completion_dir = sys.argv[1:5]
failures = []


def run(argv, french):
    environment = dict(os.environ, LC_ALL="C.UTF-8")
    environment.pop("LANGUAGE", None)
    if french:
        environment["LANGUAGE"] = "fr"
    done = subprocess.run(argv, capture_output=True, text=True, env=environment, timeout=30)
    if done.returncode != 0:
        failures.append(f"{argv}: status {done.returncode}: {done.stderr}")
    return done.stdout


LONG = re.compile(r"(?<![\w-])--([a-z][a-z-]*[a-z])")
SHORT = re.compile(r"(?<![\w-])-([a-zA-Z])(?![\w-])")


def tokens(text):
    return {"--" + name for name in LONG.findall(text)} | {"-" + letter for letter in SHORT.findall(text)}


def synopsis(page):
    text = open(os.path.join(man_dir, page), encoding="utf-8").read().replace("\\-", "-")
    return tokens(text.split(".SH SYNOPSIS", 1)[1].split("\n.SH ", 1)[0])


def bash(name):
    text = open(os.path.join(completion_dir, name), encoding="utf-8").read()
    # The list offered for a word that starts with -.
    lists = [words for words in re.findall(r"compgen -W '([^']*)'", text) if "--help" in words]
    return tokens(" ".join(lists))


def zsh(name):
    text = open(os.path.join(completion_dir, "zsh", "_" + name), encoding="utf-8").read()
    specs = " ".join(re.findall(r"^\s+'[^\n]*", text, re.M))
    found = {"--" + name for name in LONG.findall(specs)}
    for pair in re.findall(r"\{(-\w),(--[\w-]+)\}", specs):
        found |= set(pair)
    return found


def fish(name):
    text = open(os.path.join(completion_dir, "fish", name + ".fish"), encoding="utf-8").read()
    found = set()
    for line in text.splitlines():
        if line.startswith("complete "):
            found |= {"--" + n for n in re.findall(r" -l ([\w-]+)", line)}
            found |= {"-" + n for n in re.findall(r" -s (\w)", line)}
    return found


programs = {
    "eurochip": [sim, "--quiet", eurochip, "--help"],
    "eurochip-sim": [sim, "--help"],
}
for name, argv in programs.items():
    helps = {french: run(argv, french) for french in (False, True)}
    for french, text in helps.items():
        for line in text.splitlines():
            if len(line) > 80:
                failures.append(f"{name} --help{' in French' if french else ''}: {len(line)} columns: {line}")
    sets = {
        "--help": tokens(helps[False]),
        "SYNOPSIS": synopsis(name + ".1"),
        "bash completion": bash(name),
        "zsh completion": zsh(name),
        "fish completion": fish(name),
    }
    for where, found in sets.items():
        if found != sets["--help"]:
            failures.append(f"{name}: {where} has {sorted(found - sets['--help'])} more and "
                            f"{sorted(sets['--help'] - found)} fewer than --help")
    # The completions themselves are shell the shells accept.
    for shell, path in (("zsh", os.path.join(completion_dir, "zsh", "_" + name)),
                        ("fish", os.path.join(completion_dir, "fish", name + ".fish"))):
        check = ["zsh", "-n", path] if shell == "zsh" else ["fish", "--no-execute", path]
        try:
            done = subprocess.run(check, capture_output=True, text=True, timeout=30)
        except FileNotFoundError:
            failures.append(f"{shell} not found, to check {path}")
            continue
        if done.returncode != 0:
            failures.append(f"{path}: {shell} refuses it: {done.stderr}")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
