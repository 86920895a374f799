"""Writes a config.ini of at most SIZE MB (10^6 bytes) as the program keeps it (UTF-16LE with a
byte-order mark, CR LF breaks), or as plain ASCII with --ascii: the [Online] section the program reads at
its start, filled with short keys it never asks for, so every look-up there walks all of them.

usage: make_settings.py FILE SIZE_MB [--ascii]
"""

import sys


def main():
    path, mb = sys.argv[1], float(sys.argv[2])
    ascii_form = "--ascii" in sys.argv[3:]
    unit = 1 if ascii_form else 2
    target = int(mb * 1000000)
    lines = ["[Online]"]
    size = unit * (len(lines[0]) + 2) + (0 if ascii_form else 2)
    n = 0
    while True:  # up to SIZE, never above
        line = "filler%07d=v%d" % (n, n % 10)
        if size + unit * (len(line) + 2) > target:
            break
        lines.append(line)
        size += unit * (len(line) + 2)
        n += 1
    text = "\r\n".join(lines) + "\r\n"
    with open(path, "wb") as f:
        f.write(text.encode("ascii") if ascii_form else b"\xff\xfe" + text.encode("utf-16-le"))


if __name__ == "__main__":
    main()
