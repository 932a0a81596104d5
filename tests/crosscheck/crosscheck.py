#!/usr/bin/env python3
"""Runs one sample collection through the POSIX and the Windows build and
compares what they leave: the trees byte for byte (text files with their
line ends folded), and the console output, lists, logs and scan listings
line for line. A directory is met in the system's order (NTFS and wine by
name, POSIX file systems in an order of their own), so lines that follow
the walk are compared as a set; lines only in one build, or a line missing
or doubled, are a difference.

Each run takes place in the same folder, so that paths read alike; under
wine the program names that folder on drive Z:, which is folded away.

Usage: crosscheck.py POSIX_PROGRAM WINDOWS_PROGRAM RUNNER
Prints "crosscheck: N passed, N failed" and exits non-zero on a difference.
"""

import gzip
import io
import os
import shutil
import subprocess
import sys
import re
import struct
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
import make_sample_collection as sample  # noqa: E402

# The archives made by the archivers of the time, kept beside the project.
SHARED_RAR = os.path.join(HERE, "..", "..", "..", "shared", "rar")

CLASSES = b"[MTX]\n*0123456789:Numbers;bin;N\nAgro:Games\\Arcade;tap\nChess:Games\\Board\n"

RUNS = [
    ["rename", "changes", "logmsgs"],
    ["inplace", "changes", "logmsgs"],
    ["rename", "dirs", "changes"],
    ["list"],
    ["listd"],
    ["scand"],
    ["scannewd", "deep"],
]


def stored_rar(name, data):
    """A RAR 2.0 archive holding one stored member."""
    def block(kind, flags, fields):
        body = struct.pack("<BHH", kind, flags, 2 + 5 + len(fields)) + fields
        return struct.pack("<H", zlib.crc32(body) & 0xFFFF) + body

    marker = b"Rar!\x1a\x07\x00"
    main = block(0x73, 0, bytes(6))
    name_bytes = name.encode()
    fields = struct.pack("<IIBIIBBHI", len(data), len(data), 0, zlib.crc32(data), 0x0AC10000, 20, 0x30,
                         len(name_bytes), 0x20) + name_bytes
    return marker + main + block(0x74, 0x8000, fields) + data


_SEVENZIP_MADE = {}


def sevenzip(members, options=()):
    """A 7z archive made by 7zz of members (name to bytes; None for a
    folder), with fixed times so that both builds get the same bytes, and
    made once for all runs."""
    key = (tuple(sorted(members.items(), key=lambda m: m[0])), tuple(options))
    if key not in _SEVENZIP_MADE:
        with tempfile.TemporaryDirectory(prefix="lumo-7z-") as work:
            for name, data in members.items():
                path = os.path.join(work, "in", name)
                if data is None:
                    os.makedirs(path, exist_ok=True)
                else:
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(data)
            for here, dirs, files in os.walk(os.path.join(work, "in")):
                for entry in dirs + files:
                    os.utime(os.path.join(here, entry), (486000000, 486000000))
            subprocess.run(["7zz", "a", "-bso0", "-bsp0", *options, os.path.join(work, "a.7z"), "."],
                           cwd=os.path.join(work, "in"), check=True)
            with open(os.path.join(work, "a.7z"), "rb") as f:
                _SEVENZIP_MADE[key] = f.read()
    return _SEVENZIP_MADE[key]


def build_collection(folder):
    """The sample collection with names both systems can spell, containers
    (ZIP, GZ, RAR and 7z) and names outside any ANSI code page."""
    rng = sample.random.Random(11)
    catalogue = sample.read_catalogue()
    sample.make_sample(folder, rng, catalogue)
    # The sample's byte name is no UTF-8, which Windows names cannot carry:
    # it becomes its UTF-8 spelling here.
    latin = os.path.join(os.fsencode(folder), b"Caf\xe9 game.MTX")
    os.rename(latin, os.path.join(os.fsencode(folder), "Café game.MTX".encode()))
    sample.write(folder, "Αγροβάτορας.mtx", sample.tape_image(rng, 4500, catalogue[40][0]))
    sample.write(folder, "ゲーム 🎮.mtb", sample.tape_image(rng, 4600, catalogue[41][0]))
    # Containers: a ZIP with one recognised image, one with two, a GZ.
    def member(name):
        # A fixed time, so both runs get the same archive bytes.
        return zipfile.ZipInfo(name, date_time=(1985, 6, 1, 12, 0, 0))

    one = io.BytesIO()
    with zipfile.ZipFile(one, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(member("inside.mtx"), sample.tape_image(rng, 5000, catalogue[43][0]), zipfile.ZIP_DEFLATED)
    sample.write(folder, "single.zip", one.getvalue())
    two = io.BytesIO()
    with zipfile.ZipFile(two, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(member("a.mtx"), sample.tape_image(rng, 5000, catalogue[44][0]), zipfile.ZIP_DEFLATED)
        z.writestr(member("b.mtb"), sample.tape_image(rng, 5000, catalogue[46][0]), zipfile.ZIP_DEFLATED)
    sample.write(folder, "more/pair.zip", two.getvalue())
    sample.write(folder, "packed.mtx.gz", gzip.compress(sample.tape_image(rng, 5200, catalogue[47][0]), mtime=0))
    # RAR: one stored recognised image, and a solid packed archive that
    # takes the whole decoder.
    sample.write(folder, "stored.rar", stored_rar("tape.mtx", sample.tape_image(rng, 5100, catalogue[48][0])))
    with open(os.path.join(SHARED_RAR, "solid.rar"), "rb") as f:
        sample.write(folder, "more/solid.rar", f.read())
    # 7z: one recognised image with the archiver's defaults, and a solid
    # archive of three images with a folder and an empty file, which list
    # before the files.
    sample.write(folder, "one image.7z", sevenzip({"tape.mtx": sample.tape_image(rng, 5300, catalogue[50][0])}))
    sample.write(folder, "more/solid.7z", sevenzip({
        "disks": None,
        "disks/empty.mtx": b"",
        "disks/side a.mtx": sample.tape_image(rng, 4700, catalogue[51][0]),
        "disks/side b.MTB": sample.tape_image(rng, 9000, catalogue[52][0]),
        "readme.txt": b"Load side a first\r\n",
        "extra.mtx": sample.tape_image(rng, 3400, catalogue[53][0]),
    }, ["-ms=on", "-mx=9"]))


def snapshot(root):
    """Every entry below root: relative path to bytes (None for folders)."""
    tree = {}
    for here, dirs, files in os.walk(root):
        for d in dirs:
            tree[os.path.relpath(os.path.join(here, d), root) + "/"] = None
        for f in files:
            path = os.path.join(here, f)
            with open(path, "rb") as handle:
                data = handle.read()
            if f.lower().endswith(".txt"):
                data = data.replace(b"\r\n", b"\n")
            tree[os.path.relpath(path, root)] = data
    return tree


def run_once(workdir, program, runner, args):
    """Runs one build in workdir/start with its program in workdir/prog."""
    shutil.rmtree(workdir, ignore_errors=True)
    start = os.path.join(workdir, "start")
    prog = os.path.join(workdir, "prog")
    os.makedirs(start)
    os.makedirs(prog)
    build_collection(start)
    name = os.path.basename(program)
    shutil.copy(program, os.path.join(prog, name))
    if "dirs" in args:
        with open(os.path.join(prog, "LumoInfo.cfg"), "wb") as f:
            f.write(CLASSES)
    command = ([runner] if runner else []) + [os.path.join(prog, name)] + args
    # Under wine a start that wine itself botched is made again (scripts/wine-run.sh).
    env = dict(os.environ, LUMO_WINE_AGAIN="1") if runner else None
    done = subprocess.run(command, cwd=start, input=b"\n", capture_output=True, timeout=300, env=env)
    out = done.stdout.replace(b"\r\n", b"\n")
    err = done.stderr.replace(b"\r\n", b"\n")
    if runner:
        # The host's root is drive Z: under wine.
        out = out.replace(b"Z:\\", b"\\")
        err = err.replace(b"Z:\\", b"\\")
        # Wine's complaints about its server, and the runner's note on a start
        # it made again, are not the program's; the note is shown here.
        err = re.sub(rb"wine client error:[^\n]*\n?", b"", err)
        for note in re.findall(rb"(?m)^wine-run: [^\n]*\n?", err):
            print("      " + note.decode(errors="replace").rstrip("\n"))
        err = re.sub(rb"(?m)^wine-run: [^\n]*\n?", b"", err)
    # The program's own name differs by its ".exe".
    out = out.replace(b"LumoMTX.exe", b"LumoMTX")
    tree = snapshot(start)
    # The database beside the program is part of what a run leaves.
    database = os.path.join(prog, "LumoMTX.db")
    if os.path.exists(database):
        with open(database, "rb") as f:
            tree["<program folder>/LumoMTX.db"] = f.read()
    if runner:
        for path, data in tree.items():
            if data is not None and path.lower().endswith(".txt"):
                tree[path] = data.replace(b"Z:\\", b"\\")
    return done.returncode, out, err, tree


def line_differences(what, a, b, problems, notes):
    """Lines of a and b compared as a set with counts; the order only noted."""
    la, lb = a.split(b"\n"), b.split(b"\n")
    if la == lb:
        return
    if sorted(la) == sorted(lb):
        notes.append(f"{what}: same lines, in the walk's order of each system")
        return
    only_a = [x for x in la if la.count(x) > lb.count(x)]
    only_b = [x for x in lb if lb.count(x) > la.count(x)]
    problems.append(f"{what}: POSIX only {only_a[:3]!r}, Windows only {only_b[:3]!r}")


def compare(label, posix, windows):
    problems, notes = [], []
    if posix[0] != windows[0]:
        problems.append(f"exit status {posix[0]} against {windows[0]}")
    line_differences("standard output", posix[1], windows[1], problems, notes)
    line_differences("standard error", posix[2], windows[2], problems, notes)
    ta, tb = posix[3], windows[3]
    for path in sorted(set(ta) | set(tb)):
        if path not in tb:
            problems.append(f"only the POSIX build left {path}")
        elif path not in ta:
            problems.append(f"only the Windows build left {path}")
        elif ta[path] != tb[path]:
            if path.lower().endswith(".txt"):
                line_differences(path, ta[path], tb[path], problems, notes)
            else:
                problems.append(f"{path} differs")
    print(("ok    " if not problems else "FAIL  ") + label + f" ({len(ta)} entries)")
    for n in notes:
        print("      note: " + n)
    for p in problems:
        print("      " + p)
    return not problems


def main(argv):
    if len(argv) != 4:
        print(__doc__)
        return 2
    posix_program, windows_program, runner = (os.path.abspath(a) for a in argv[1:4])
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="lumo-cross-") as scratch:
        workdir = os.path.join(scratch, "run")
        for args in RUNS:
            label = " ".join(args)
            posix = run_once(workdir, posix_program, "", args)
            windows = run_once(workdir, windows_program, runner, args)
            if compare(label, posix, windows):
                passed += 1
            else:
                failed += 1
    print(f"crosscheck: {passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
