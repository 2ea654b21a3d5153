#!/usr/bin/env python3
"""Writes a deterministic stand-in for a game client folder, for the build benchmark.

About 600 MB in about 3,000 files below OUT: 40% of the bytes incompressible (like packed
textures and audio), 40% binary-like (records, vertex tables, sparse headers, machine code),
20% text (scripts, configuration, XML). Most files are small; a few run up to 50 MB. --scale
changes the bytes and --files the number of files, keeping the mix (a tenth of the bytes in 600
files is the line benchmark's corpus). The same seed always gives the same bytes, so two runs of
the benchmark pack the same corpus.
"""
import argparse
import itertools
import os
import random
import struct
import sys

MB = 1 << 20
PAGE = 4096

KINDS = ("incompressible", "binary", "text")
SHARE = {"incompressible": 0.4, "binary": 0.4, "text": 0.2}
EXTENSIONS = {
    "incompressible": (".dds", ".ogg", ".jpg", ".pak"),
    "binary": (".dat", ".mdl", ".anim", ".bin", ".nav"),
    "text": (".txt", ".xml", ".lua", ".ini", ".csv"),
}
FOLDERS = (
    "data", "data/items", "data/npc", "data/quests", "maps", "maps/regions", "maps/dungeons",
    "sound", "sound/music", "sound/effects", "textures", "textures/terrain",
    "textures/characters", "textures/ui", "scripts", "scripts/ai", "system", "ui", "ui/fonts",
    "models", "models/monsters", "models/armour", "effects",
)


def file_sizes(rng, scale, files):
    """Sizes of files - 1 files (the updater is the last one): a few large, some middling, the
    rest small, in the proportions of the full corpus's 10, 90 and 2,899."""
    share = files / 3000
    big = [50, 40, 32, 25, 20, 16, 12, 10, 8, 6][: max(1, round(10 * share))]
    middling = round(90 * share)
    small_count = max(1, files - 1 - len(big) - middling)
    sizes = [int(s * MB * scale) for s in big]
    sizes += [int(rng.uniform(0.5, 3.0) * MB * scale) for _ in range(middling)]
    small = [max(0, int(rng.lognormvariate(10.3, 1.1))) for _ in range(small_count)]
    target_small = int(600 * MB * scale) - sum(sizes) - int(2 * MB * scale)
    factor = target_small / max(1, sum(small))
    sizes += [int(s * factor) for s in small]
    # A few empty files, as real clients have.
    for i in range(0, len(sizes), 700):
        sizes[i + 37 if i + 37 < len(sizes) else i] = 0
    return sizes


def assign_kinds(sizes):
    """Each file, largest first, goes to the kind furthest below its share of bytes."""
    totals = {k: 0 for k in KINDS}
    kinds = [None] * len(sizes)
    grand = 0
    for i in sorted(range(len(sizes)), key=lambda i: (-sizes[i], i)):
        grand += sizes[i]
        k = max(KINDS, key=lambda k: SHARE[k] * grand - totals[k])
        kinds[i] = k
        totals[k] += sizes[i]
    return kinds


class Pools:
    def __init__(self, rng):
        self.rng = rng
        self.pages = [self._page(i) for i in range(1024)]
        words = []
        for _ in range(5000):
            n = rng.choice((2, 3, 3, 4, 4, 5, 5, 6, 7, 8, 9, 11))
            words.append("".join(rng.choice("etaoinshrdlcumwfgypbvkjxqz") for _ in range(n)))
        cumulative = list(itertools.accumulate(1.0 / (r + 1) for r in range(len(words))))
        self.lines = [self._line(words, cumulative) for _ in range(60000)]

    def _page(self, i):
        rng = self.rng
        style = i % 4
        if style == 0:  # item and npc records
            out = bytearray()
            base = rng.randrange(1 << 20)
            names = [bytes(rng.choice(b"abcdefghijklmnop") for _ in range(8)) for _ in range(12)]
            while len(out) < PAGE:
                out += struct.pack("<IHhf8s", base, rng.randrange(64), rng.randrange(-3, 4) * 10,
                                   rng.choice((0.0, 0.5, 1.0, 1.5, 2.25, 100.0)),
                                   rng.choice(names))
                base += 1
            return bytes(out[:PAGE])
        if style == 1:  # vertex tables: slowly varying quantised floats
            out = bytearray()
            x, y, z = (rng.uniform(-50, 50) for _ in range(3))
            while len(out) < PAGE:
                x += rng.choice((-0.125, 0, 0.125, 0.25))
                y += rng.choice((-0.25, 0, 0.25))
                z += rng.choice((0, 0, 0.5))
                out += struct.pack("<fff", x, y, z)
            return bytes(out[:PAGE])
        if style == 2:  # sparse: zero padding around short headers
            out = bytearray(PAGE)
            for _ in range(rng.randrange(4, 24)):
                at = rng.randrange(PAGE - 32)
                out[at:at + 16] = rng.randbytes(16)
            return bytes(out)
        # machine code: bytes with a skewed frequency
        weights = [40 if b in (0, 0xFF, 0x48, 0x89, 0x8B, 0xE8, 0x0F, 0x24) else
                   (6 if b < 0x80 else 2) for b in range(256)]
        return bytes(rng.choices(range(256), weights, k=PAGE))

    def _line(self, words, cumulative):
        rng = self.rng
        style = rng.randrange(5)
        picked = rng.choices(words, cum_weights=cumulative, k=rng.randrange(3, 14))
        if style == 0:
            return '<item id="%d" name="%s" value="%d"/>\n' % (
                rng.randrange(100000), picked[0], rng.randrange(1000))
        if style == 1:
            return "%s = %s\n" % (picked[0], rng.randrange(10000))
        if style == 2:
            return "local %s = %s(%s)\n" % (picked[0], picked[1], ", ".join(picked[2:5]))
        if style == 3:
            return ";".join([str(rng.randrange(1000))] + picked[:5]) + "\n"
        return " ".join(picked).capitalize() + ".\n"

    def content(self, kind, size):
        rng = self.rng
        if size == 0:
            return b""
        if kind == "incompressible":
            return rng.randbytes(size)
        if kind == "binary":
            count = size // PAGE + 1
            chosen = rng.choices(self.pages, k=count)
            out = bytearray(b"".join(chosen)[:size])
            for _ in range(count * 4):  # no two files quite alike
                out[rng.randrange(size)] = rng.randrange(256)
            return bytes(out)
        text = []
        length = 0
        while length < size:
            batch = rng.choices(self.lines, k=2000)
            text.extend(batch)
            length += sum(len(line) for line in batch)
        return "".join(text).encode()[:size]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="folder to fill (made if missing)")
    parser.add_argument("--scale", type=float, default=1.0, help="fraction of the full size")
    parser.add_argument("--files", type=int, default=3000, help="files, the updater included")
    parser.add_argument("--seed", type=int, default=20250801)
    parser.add_argument("--updater", default="Ostrivane.exe", help="updater file at the top")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    pools = Pools(rng)
    sizes = file_sizes(rng, args.scale, args.files)
    kinds = assign_kinds(sizes)
    totals = {k: 0 for k in KINDS}
    counters = {}
    os.makedirs(args.out, exist_ok=True)

    def write(relative, data):
        path = os.path.join(args.out, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    write(args.updater, pools.content("binary", int(2 * MB * args.scale)))
    totals["binary"] += int(2 * MB * args.scale)
    for size, kind in zip(sizes, kinds):
        folder = rng.choice(FOLDERS)
        ext = rng.choice(EXTENSIONS[kind])
        n = counters[folder] = counters.get(folder, 0) + 1
        write("%s/%s_%04d%s" % (folder, os.path.basename(folder), n, ext),
              pools.content(kind, size))
        totals[kind] += size
    os.makedirs(os.path.join(args.out, "logs"), exist_ok=True)  # an empty folder

    total = sum(totals.values())
    print("gen_corpus: %d files, %d bytes (%s)" % (
        len(sizes) + 1, total,
        ", ".join("%s %.1f%%" % (k, 100.0 * totals[k] / max(1, total)) for k in KINDS)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
