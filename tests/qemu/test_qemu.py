#!/usr/bin/env python3
"""eurochip against code we did not write: Debian's kernel, its parport_pc and ppdev drivers, on
QEMU's emulated ISA parallel port at 0x378. One boot runs every case; QEMU's trace of the
port gives each run's accesses, cut out between markers written to the serial port.

Usage: test_qemu.py EUROCHIP NOYAU.SH WORKDIR   (exits 77 when the kernel or QEMU cannot be had)
"""
import lzma
import os
import re
import shutil
import subprocess
import sys
import time

SKIP = 77
ICI = os.path.dirname(os.path.abspath(__file__))
EUROCHIP_INVITE = "/usr/bin/eurochip"
# util-linux's, by its path: busybox's shell would run its own applet, which has no --reuid.
SETPRIV_INVITE = "/usr/bin/setpriv"

# QEMU's port has no card: its status register reads 0xd8, BUSY set, so every bit reads 0.
STATUT = 0xD8
BASE = 0x378
DATA, STATUS, CONTROL = 0, 1, 2


def trace_attendue():
    """The 652 accesses of a read-out: ("out" or "in", register offset, value)."""
    t = []
    w = lambda v: t.append(("out", DATA, v))
    r = lambda v: t.append(("in", DATA, v))
    w(0xF0)
    for avant, apres in ((0xF0, 0xF4), (0xF4, 0xF4), (0xF4, 0xF6), (0xF6, 0xF4), (0xF4, 0xF0)):
        r(avant), w(apres)
    for n in range(128):
        r(0xF0 if n == 0 else 0xF2), w(0xF0)
        r(0xF0), w(0xF2)
        t.append(("in", STATUS, STATUT))
    w(0x00)
    return t


def listage_attendu():
    ligne = "\n  " + "  ".join(["0000 0000"] * 4)
    return ("\n\n  Contenu de la telecarte Eurochip :" + ligne * 4 + "\n\n").encode()


# name, command in the guest, what the run must show.
CAS = [
    ("lp", f"{SETPRIV_INVITE} --reuid=1000 --regid=1000 --groups=7 {EUROCHIP_INVITE}", "ppdev"),
    ("port", f"{EUROCHIP_INVITE} --port 0x378", "port"),
    ("refus", f"{SETPRIV_INVITE} --reuid=1001 --regid=1001 --clear-groups {EUROCHIP_INVITE}",
     "refus"),
]


def sauter(raison):
    print(f"skipped: {raison}")
    sys.exit(SKIP)


def bibliotheques(programme):
    """The shared objects ldd lists for programme, loader included (none when static)."""
    r = subprocess.run(["ldd", programme], capture_output=True, text=True)
    if r.returncode != 0:
        return []
    return re.findall(r"(/\S+) \(0x", r.stdout)


def copier(src, racine, dst=None):
    cible = os.path.join(racine, (dst or src).lstrip("/"))
    os.makedirs(os.path.dirname(cible), exist_ok=True)
    shutil.copy2(src, cible)


def module(src, dst):
    """Copies a kernel module, decompressed: which compressed forms busybox's insmod reads
    depends on how it was built."""
    if src.endswith(".xz"):
        donnees = lzma.open(src).read()
    elif src.endswith(".zst"):
        donnees = subprocess.run(["zstd", "-dcq", src], check=True, capture_output=True).stdout
    else:
        donnees = open(src, "rb").read()
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    open(dst, "wb").write(donnees)


def initramfs(eurochip, noyau, travail):
    racine = os.path.join(travail, "racine")
    shutil.rmtree(racine, ignore_errors=True)
    busybox = shutil.which("busybox") or "/bin/busybox"
    setpriv = shutil.which("setpriv") or "/usr/bin/setpriv"
    for outil in (busybox, setpriv):
        if not os.access(outil, os.X_OK):
            sauter(f"{outil} missing")
    copier(busybox, racine, "/bin/busybox")
    copier(setpriv, racine, SETPRIV_INVITE)
    copier(eurochip, racine, EUROCHIP_INVITE)
    for programme in (busybox, setpriv, eurochip):
        for so in bibliotheques(programme):
            copier(so, racine)
    for nom in os.listdir(noyau):
        m = re.fullmatch(r"(\w+)\.ko(\.\w+)?", nom)
        if m:
            module(os.path.join(noyau, nom), os.path.join(racine, "lib/modules", m[1] + ".ko"))
    copier(os.path.join(ICI, "init"), racine, "/init")
    os.makedirs(os.path.join(racine, "etc"))
    # Debian's lp group; "lecteur" is in it, "autre" is not.
    with open(os.path.join(racine, "etc/passwd"), "w") as f:
        f.write("root:x:0:0:root:/:/bin/sh\n"
                "lecteur:x:1000:1000::/:/bin/sh\n"
                "autre:x:1001:1001::/:/bin/sh\n")
    with open(os.path.join(racine, "etc/group"), "w") as f:
        f.write("root:x:0:\nlp:x:7:lecteur\nlecteur:x:1000:\nautre:x:1001:\n")
    with open(os.path.join(racine, "cas"), "w") as f:
        f.writelines(f"{nom} {commande}\n" for nom, commande, _ in CAS)
    cpio = os.path.join(travail, "initramfs.cpio")
    fichiers = subprocess.run(["find", "."], cwd=racine, check=True, capture_output=True).stdout
    # Owned by root in the guest, whoever builds it.
    with open(cpio, "wb") as sortie:
        subprocess.run(["cpio", "--quiet", "-o", "-H", "newc", "-R", "0:0"], cwd=racine,
                       input=fichiers, stdout=sortie, check=True)
    return cpio


def demarrer(noyau, cpio, travail):
    """Boots the guest under TCG; returns QEMU's trace log."""
    journal = os.path.join(travail, "qemu.log")
    console = os.path.join(travail, "console.txt")
    for f in (journal, console):
        if os.path.exists(f):
            os.remove(f)
    commande = [
        "qemu-system-x86_64", "-accel", "tcg", "-m", "256", "-nodefaults", "-nographic",
        "-no-reboot", "-monitor", "none", "-serial", f"file:{console}",
        "-chardev", "null,id=lpt", "-device", "isa-parallel,chardev=lpt,iobase=0x378,irq=7",
        "-kernel", os.path.join(noyau, "vmlinuz"), "-initrd", cpio,
        "-append", "console=ttyS0 panic=-1",
        "-D", journal, "-trace", "parallel_ioport_*", "-trace", "serial_write",
    ]
    debut = time.monotonic()
    try:
        r = subprocess.run(commande, capture_output=True, text=True, timeout=240)
    except subprocess.TimeoutExpired:
        print("QEMU did not power off within 240 s; console:")
        print(open(console, errors="replace").read() if os.path.exists(console) else "(none)")
        sys.exit(1)
    print(f"guest ran in {time.monotonic() - debut:.1f} s")
    if r.returncode != 0:
        print(f"QEMU failed (status {r.returncode}): {r.stderr}")
        sys.exit(1)
    return journal


def lire_journal(journal):
    """The serial console's text, as the guest wrote it, and the parallel port accesses, each
    character and each access with its rank in the log so that the two can be ordered."""
    texte, rangs, acces = [], [], []
    dlab = False
    motif = re.compile(r"^(parallel_ioport|serial)_(read|write) .*"
                       r"addr 0x([0-9a-f]+) val 0x([0-9a-f]+)")
    for rang, ligne in enumerate(open(journal, errors="replace")):
        m = motif.match(ligne)
        if not m:
            continue
        adresse, valeur = int(m[3], 16), int(m[4], 16)
        if m[1] == "parallel_ioport":
            acces.append((rang, "out" if m[2] == "write" else "in", adresse, valeur))
        elif adresse == 3:
            dlab = bool(valeur & 0x80)  # line control: offset 0 is then the divisor, not a byte
        elif adresse == 0 and not dlab:
            texte.append(chr(valeur))
            rangs.append(rang)
    return "".join(texte), rangs, acces


def verifier(attente, resultats, acces, attendue, listage):
    """The faults of one case, as text lines; none when it ran as it must."""
    fautes = []
    statut, sortie, erreur = resultats["statut"], resultats["sortie"], resultats["erreur"]
    par_registre = lambda regs: [(g, a, v) for _, g, a, v in acces if a in regs]
    autres = sorted({a for _, _, a, _ in acces} - {DATA, STATUS, CONTROL})
    if attente == "refus":
        if statut != 1:
            fautes.append(f"status {statut}, not 1")
        if sortie:
            fautes.append(f"standard output not empty: {sortie!r}")
        texte = erreur.decode(errors="replace")
        if not texte.endswith("\n"):
            fautes.append(f"standard error is not a message: {texte!r}")
        for mot in ("/dev/parport0", "sudo adduser $USER lp", "0x378"):
            if mot not in texte:
                fautes.append(f"the message does not mention {mot}: {texte!r}")
        if acces:
            fautes.append(f"{len(acces)} port accesses, none expected")
        return fautes
    # No card: the listing in full, then the warning that the line never went high.
    if statut != 3:
        fautes.append(f"status {statut}, not 3; standard error: {erreur!r}")
    if sortie != listage:
        fautes.append(f"output is not the listing: {sortie!r}")
    if not erreur.startswith("eurochip : les 128 bits lus valent 0 : ".encode()) or erreur.count(b"\n") != 1:
        fautes.append(f"standard error is not the one warning: {erreur!r}")
    if autres:
        fautes.append("accesses at base + " + ", ".join(map(str, autres)))
    if attente == "port" and par_registre({CONTROL}):
        fautes.append(f"{len(par_registre({CONTROL}))} accesses to the control register (0x37a)")
    if attente == "ppdev":
        # The kernel's PPCLAIM and PPRELEASE set the control register; nothing between them.
        lecture = [x[0] for x in acces if x[2] in (DATA, STATUS)]
        pendant = [x for x in acces
                   if x[2] == CONTROL and lecture and lecture[0] < x[0] < lecture[-1]]
        if pendant:
            fautes.append(f"{len(pendant)} accesses to the control register during the read-out")
    obtenue = par_registre({DATA, STATUS})
    if obtenue != attendue:
        ecart = next((i for i, (a, b) in enumerate(zip(obtenue, attendue)) if a != b),
                     min(len(obtenue), len(attendue)))
        montrer = lambda t: ", ".join(f"{g} 0x{BASE + a:x} 0x{v:02x}"
                                      for g, a, v in t[ecart:ecart + 3]) or "none"
        fautes.append(f"{len(obtenue)} data and status accesses, {len(attendue)} expected; from "
                      f"access {ecart}: {montrer(obtenue)} instead of {montrer(attendue)}")
    return fautes


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    eurochip, noyau_sh, travail = sys.argv[1:]
    if not shutil.which("qemu-system-x86_64"):
        sauter("qemu-system-x86_64 is not installed (Debian package qemu-system-x86)")
    if not shutil.which("cpio"):
        sauter("cpio is not installed")
    os.makedirs(travail, exist_ok=True)
    r = subprocess.run([noyau_sh, os.path.join(travail, "noyau")], capture_output=True, text=True)
    if r.returncode == SKIP:
        sauter(r.stdout.strip())
    if r.returncode != 0:
        print(f"the kernel could not be prepared: {r.stdout}{r.stderr}")
        return 1
    noyau = r.stdout.strip().splitlines()[-1]
    print(f"kernel: {os.path.basename(noyau)}")

    journal = demarrer(noyau, initramfs(eurochip, noyau, travail), travail)
    texte, rangs, acces = lire_journal(journal)
    if not acces or "@@" not in texte:
        print(f"QEMU's log {journal} lacks the parallel or serial port's trace events "
              "(a QEMU whose trace backend is not 'log'?); console:")
        print(open(os.path.join(travail, "console.txt"), errors="replace").read())
        return 1
    # The guest's report: lines "@@ WORD..." with where each starts in the console's text.
    lignes = [(m.start(), m[1].split()) for m in re.finditer(r"^@@ (.*?)\r?$", texte, re.M)]
    def ligne(*tete):
        """The first line that starts with these words: its position and the words after."""
        return next(((pos, mots[len(tete):]) for pos, mots in lignes
                     if mots[:len(tete)] == list(tete)), (None, None))
    for _, mots in lignes:
        if mots[0] in ("panne", "parport0"):
            print("guest: " + " ".join(mots))
    _, journal_init = ligne("journal")
    if journal_init:
        print("guest's init said:\n" + bytes.fromhex(journal_init[0]).decode(errors="replace"))

    attendue, listage = trace_attendue(), listage_attendu()
    fautes_totales = 0
    for nom, commande, attente in CAS:
        debut, _ = ligne("debut", nom)
        fin, _ = ligne("fin", nom)
        _, statut = ligne("statut", nom)
        if debut is None or fin is None or not statut:
            print(f"[{nom}] {commande}: did not run (no markers)")
            fautes_totales += 1
            continue
        # From the first byte of one marker to the first of the other: the guest's write of
        # the first waits for the UART, the second is written once the run has ended.
        siens = [x for x in acces if rangs[debut] < x[0] < rangs[fin]]
        resultats = {"statut": int(statut[0]),
                     "sortie": bytes.fromhex("".join(ligne("sortie", nom)[1] or [])),
                     "erreur": bytes.fromhex("".join(ligne("erreur", nom)[1] or []))}
        fautes = verifier(attente, resultats, siens, attendue, listage)
        compte = {r: sum(1 for x in siens if x[2] == r) for r in (DATA, STATUS, CONTROL)}
        print(f"[{nom}] {commande}: status {resultats['statut']}, {len(siens)} accesses (data "
              f"{compte[DATA]}, status {compte[STATUS]}, control {compte[CONTROL]}): "
              + ("ok" if not fautes else "FAILED"))
        for f in fautes:
            print(f"    {f}")
        fautes_totales += len(fautes)
    print(f"{len(acces)} accesses to the port in the whole boot (the kernel's probe included)")
    return 1 if fautes_totales else 0


if __name__ == "__main__":
    sys.exit(main())
