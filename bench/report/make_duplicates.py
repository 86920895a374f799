#!/usr/bin/env python3
"""Writes the groups of a duplicate report for bench_report_duplicates.

One line per group ("G <id> <size of one copy> <name>") followed by its copies
("I <id> <path>"). Defaults: 50,000 groups holding 200,000 files (two to six copies each, four
on average); names are two to four random Chinese characters and a Latin suffix, so a name sort
in Chinese order has real work; sizes repeat, so ids break many size ties.
"""
import argparse
import random


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--groups", type=int, default=50000)
    parser.add_argument("--files", type=int, default=200000)
    parser.add_argument("--seed", type=int, default=20261214)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    counts = [2] * args.groups
    for _ in range(args.files - sum(counts)):
        while True:
            g = rng.randrange(args.groups)
            if counts[g] < 6:
                counts[g] += 1
                break
    item_id = 0
    with open(args.out, "w", encoding="utf-8") as out:
        for g, count in enumerate(counts):
            name = "".join(chr(rng.randrange(0x4E00, 0x9FA5)) for _ in range(rng.randrange(2, 5)))
            name += "-%d.dat" % rng.randrange(100)
            size = rng.randrange(1, 5000) * 4096
            out.write("G %d %d %s\n" % (g + 1, size, name))
            for c in range(count):
                item_id += 1
                out.write("I %d /home/user/copy-%d/%s\n" % (item_id, c, name))


if __name__ == "__main__":
    main()
