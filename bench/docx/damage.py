#!/usr/bin/env python3
"""Writes eight damaged copies of each .doc of CORPUS into OUT, as NAME.damaged-KIND.doc:
bench/docx/damage.py CORPUS OUT. The damage is the same on every run (seeded by the name)."""
import os
import random
import struct
import sys

corpus, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
SECTOR = 512


def zero_sector(data, sector):
    start = (sector + 1) * SECTOR
    if 0 <= start < len(data):
        data[start:start + SECTOR] = bytes(min(SECTOR, len(data) - start))


def header_lost(data, rng):
    data[0:SECTOR] = bytes(min(SECTOR, len(data)))


def directory_lost(data, rng):
    if len(data) >= 0x34:
        zero_sector(data, struct.unpack_from("<I", data, 0x30)[0])


def fat_lost(data, rng):
    if len(data) >= 0x50:
        zero_sector(data, struct.unpack_from("<I", data, 0x4C)[0])


def cut_in_half(data, rng):
    del data[len(data) // 2:]


def tail_lost(data, rng):
    start = len(data) * 3 // 4
    data[start:] = bytes(len(data) - start)


def random_blocks(data, rng):
    for block in range(1, len(data) // SECTOR):
        if rng.random() < 0.05:
            data[block * SECTOR:(block + 1) * SECTOR] = bytes(rng.randrange(256) for _ in range(SECTOR))


def zero_blocks(data, rng):
    for block in range(1, len(data) // SECTOR):
        if rng.random() < 0.05:
            data[block * SECTOR:(block + 1) * SECTOR] = bytes(SECTOR)


def bit_flips(data, rng):
    for _ in range(max(1, len(data) // 1000)):
        at = rng.randrange(len(data))
        data[at] ^= 1 << rng.randrange(8)


KINDS = [header_lost, directory_lost, fat_lost, cut_in_half, tail_lost, random_blocks, zero_blocks, bit_flips]

for name in sorted(os.listdir(corpus)):
    if not name.endswith(".doc"):
        continue
    original = open(os.path.join(corpus, name), "rb").read()
    for kind in KINDS:
        data = bytearray(original)
        kind(data, random.Random(name + kind.__name__))
        with open(os.path.join(out, f"{name[:-4]}.damaged-{kind.__name__}.doc"), "wb") as f:
            f.write(data)
