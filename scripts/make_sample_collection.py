#!/usr/bin/env python3
"""Writes a sample collection of Memotech MTX tape images into a folder.

The images carry the CRC-32s of the built-in catalogue (read from
src/catalogue/catalogue_data.cpp) under names that are not canonical, mixed
with unknown images, wrongly sized files, files that are not tape images,
files outside the extension list, a subdirectory that a walk enters, one
that a marker keeps out, and a hidden one. With --generate N it adds N
further images of random sizes, half of them in subdirectories, for timing.

Usage: make_sample_collection.py FOLDER [--generate N] [--seed S]
"""

import argparse
import os
import random
import re
import sys
import zlib

MIN_IMAGE_SIZE = 3000
MAX_IMAGE_SIZE = 47024
GENERATED_PER_DIRECTORY = 100

HERE = os.path.dirname(os.path.abspath(__file__))
CATALOGUE_SOURCE = os.path.join(HERE, "..", "src", "catalogue", "catalogue_data.cpp")


def read_catalogue(path=CATALOGUE_SOURCE):
    """The (crc, name) pairs of the catalogue, in stored order."""
    with open(path, encoding="latin-1") as f:
        entries = re.findall(r'^\s*"([0-9a-f]{8}) ([^"]*)",?\s*$', f.read(), re.M)
    return [(int(crc, 16), name) for crc, name in entries]


def _crc_table():
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (0xEDB88320 ^ (c >> 1)) if c & 1 else c >> 1
        table.append(c)
    return table


CRC_TABLE = _crc_table()
INDEX_OF_TOP = {c >> 24: i for i, c in enumerate(CRC_TABLE)}


def force_crc(data, wanted):
    """data followed by the four bytes that give the whole the wanted CRC-32.

    Each step of the register is reg = (reg >> 8) ^ T[(reg ^ byte) & 0xff],
    and the top byte of T[i] is different for every i, so the four table
    indices can be read off backwards from the wanted final register; running
    forwards with them gives the bytes."""
    reg = zlib.crc32(data) ^ 0xFFFFFFFF
    r = wanted ^ 0xFFFFFFFF
    idx = [0] * 4
    for k in range(3, -1, -1):
        idx[k] = INDEX_OF_TOP[r >> 24]
        r = ((r ^ CRC_TABLE[idx[k]]) << 8) & 0xFFFFFFFF
    tail = bytearray()
    for k in range(4):
        tail.append((reg ^ idx[k]) & 0xFF)
        reg = (reg >> 8) ^ CRC_TABLE[idx[k]]
    result = bytes(data) + bytes(tail)
    assert zlib.crc32(result) == wanted
    return result


def tape_image(rng, size, crc=None, head=b"\xff\x10"):
    """size bytes that begin like a tape image; with crc, forced to carry it."""
    body = head + rng.randbytes(size - len(head) - (4 if crc is not None else 0))
    return force_crc(body, crc) if crc is not None else body


def write(folder, relative, data):
    path = os.path.join(os.fsencode(folder), relative if isinstance(relative, bytes) else os.fsencode(relative))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def unknown_crc(rng, known):
    while True:
        crc = rng.getrandbits(32)
        if crc not in known and crc != 0:
            return crc


def make_sample(folder, rng, catalogue):
    """The hand-made part of the collection; returns the number of files."""
    known = {crc for crc, _ in catalogue}
    extensions = ["mtx", "MTX", "Mtb", "mTx", "MTB", "mtb"]
    count = 0

    # Every third catalogue entry as a loose image with a made-up name.
    for number in range(0, len(catalogue), 3):
        crc, name = catalogue[number]
        short = re.sub(r"[^A-Za-z0-9]", "", name.split(" (")[0]).lower()[:12] or "img"
        size = rng.randint(MIN_IMAGE_SIZE, 40000)
        write(folder, f"{short}_{number:02d}.{extensions[(number // 3) % len(extensions)]}",
              tape_image(rng, size, crc))
        count += 1

    # Names with a percent sign, a blank and bytes above 127.
    write(folder, "100% fun.mtx", tape_image(rng, 5000, catalogue[1][0]))
    write(folder, b"Caf\xe9 game.MTX", tape_image(rng, 6000, catalogue[4][0]))
    count += 2

    # The two edge sizes that are accepted, and the two just outside.
    write(folder, "edge_low.mtx", tape_image(rng, MIN_IMAGE_SIZE, catalogue[7][0]))
    write(folder, "edge_high.mtx", tape_image(rng, MAX_IMAGE_SIZE, catalogue[10][0]))
    write(folder, "too_short.mtx", tape_image(rng, MIN_IMAGE_SIZE - 1, catalogue[13][0]))
    write(folder, "too_long.MTB", tape_image(rng, MAX_IMAGE_SIZE + 1, catalogue[16][0]))
    count += 4

    # Tape images that no catalogue entry knows.
    for i in range(4):
        write(folder, f"unknown{i}.mtx", tape_image(rng, rng.randint(3000, 20000), unknown_crc(rng, known)))
        count += 1

    # Files of the right size that are not tape images, and files that the
    # default extension list leaves alone.
    write(folder, "not_a_tape.mtx", tape_image(rng, 4096, head=b"\x00\x00"))
    write(folder, "other.bin", tape_image(rng, 4096, catalogue[19][0]))
    write(folder, "readme.txt", b"Sample collection\n")
    count += 3

    # A subdirectory that descending walks enter, one that a marker keeps
    # out, and a hidden one that no walk enters.
    write(folder, "more/second_copy.mtx", tape_image(rng, 4096, catalogue[0][0]))
    write(folder, "more/deeper/deep_one.mtb", tape_image(rng, 8000, catalogue[22][0]))
    write(folder, "kept out/_noscan.Lumo", b"")
    write(folder, "kept out/ignored.mtx", tape_image(rng, 4096, catalogue[25][0]))
    write(folder, ".hidden/invisible.mtx", tape_image(rng, 4096, catalogue[28][0]))
    count += 5
    return count


def generate(folder, rng, catalogue, n):
    """n images of 3000 to 47024 bytes: the first half loose in "gen", the
    rest in subdirectories of it holding GENERATED_PER_DIRECTORY each. About
    one in fifty carries a catalogue CRC."""
    known = {crc for crc, _ in catalogue}
    loose = n // 2
    for i in range(n):
        size = rng.randint(MIN_IMAGE_SIZE, MAX_IMAGE_SIZE)
        crc = catalogue[i % len(catalogue)][0] if i % 50 == 0 else unknown_crc(rng, known)
        if i < loose:
            relative = f"gen/g{i:05d}.mtx"
        else:
            relative = f"gen/d{(i - loose) // GENERATED_PER_DIRECTORY:03d}/g{i:05d}.mtx"
        write(folder, relative, tape_image(rng, size, crc))


def main(argv):
    parser = argparse.ArgumentParser(description="Write a sample collection of tape images.")
    parser.add_argument("folder")
    parser.add_argument("--generate", type=int, default=0, metavar="N",
                        help="also write N generated images under gen/")
    parser.add_argument("--seed", type=int, default=1984)
    args = parser.parse_args(argv)

    catalogue = read_catalogue()
    if len(catalogue) != 98:
        print(f"expected 98 catalogue entries in {CATALOGUE_SOURCE}, found {len(catalogue)}", file=sys.stderr)
        return 1
    rng = random.Random(args.seed)
    os.makedirs(args.folder, exist_ok=True)
    count = make_sample(args.folder, rng, catalogue)
    if args.generate > 0:
        generate(args.folder, rng, catalogue, args.generate)
        count += args.generate
    print(f"wrote {count} files into {args.folder}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
