#!/usr/bin/env python3
"""Writes the nested groups of a junk report for bench_report_groups.

One line per group ("G <depth> <id> <name>") followed by its items
("I <id> <size> <enabled> <checked> <path>"); a group's parent is the last group one level up.
Defaults: 20 categories, 9 folders each, 10 sub-folders per folder (2,000 groups) and
200,000 items spread over them; about one item in ten is disabled.
"""
import argparse
import random


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--items", type=int, default=200000)
    parser.add_argument("--categories", type=int, default=20)
    parser.add_argument("--folders", type=int, default=9)
    parser.add_argument("--subfolders", type=int, default=10)
    parser.add_argument("--seed", type=int, default=20261214)
    args = parser.parse_args()
    rng = random.Random(args.seed)

    groups = []  # (depth, name, path prefix)
    for c in range(args.categories):
        groups.append((0, "Category %02d" % c, "/home/user/.cache/category%02d" % c))
        for f in range(args.folders):
            folder = "/home/user/.cache/category%02d/folder-%03d" % (c, f)
            groups.append((1, "folder-%03d" % f, folder))
            for s in range(args.subfolders):
                groups.append((2, "sub-%03d" % s, "%s/sub-%03d" % (folder, s)))
    # Every group but the categories holds items, evenly with the rest spread at random.
    holders = [i for i, g in enumerate(groups) if g[0] > 0]
    counts = [args.items // len(holders)] * len(holders)
    for _ in range(args.items - sum(counts)):
        counts[rng.randrange(len(holders))] += 1
    per_group = dict(zip(holders, counts))

    item_id = 0
    with open(args.out, "w", encoding="utf-8") as out:
        for index, (depth, name, prefix) in enumerate(groups):
            out.write("G %d %d %s\n" % (depth, index + 1, name))
            for _ in range(per_group.get(index, 0)):
                item_id += 1
                size = rng.randrange(1, 1 << 24)
                enabled = 0 if rng.random() < 0.1 else 1
                checked = 1 if rng.random() < 0.5 else 0
                out.write("I %d %d %d %d %s/file-%07d.tmp\n" % (item_id, size, enabled, checked, prefix, item_id))


if __name__ == "__main__":
    main()
