#!/usr/bin/env python3
"""Writes generated pages of about the given sizes (in MB) into a folder: headings, paragraphs
with bold, italic and links, lists and buttons, as a long report page would hold.

usage: make_pages.py OUT_DIR SIZE_MB...
"""
import os
import random
import sys

WORDS = ("cache temporary files logs browser downloads thumbnails update installer package "
         "duplicate large folder removed kept size scan report system user program data").split()


def paragraph(rng, n):
    words = [rng.choice(WORDS) for _ in range(rng.randint(20, 60))]
    words[3] = "<b>%s</b>" % words[3]
    words[9] = "<i>%s</i>" % words[9]
    words[15] = '<a href="item%d.html">%s</a>' % (n, words[15])
    return "<p>Entry %d: %s.</p>\n" % (n, " ".join(words))


def page(size):
    rng = random.Random(size)
    parts = ["<!DOCTYPE html><html><head><title>Report</title><style>p{margin:0}</style></head><body>\n"]
    total, n = len(parts[0]), 0
    while total < size:
        if n % 50 == 0:
            chunk = "<h2>Section %d</h2>\n<ul>%s</ul>\n" % (n // 50, "".join(
                "<li>%s %d</li>" % (rng.choice(WORDS), i) for i in range(5)))
        elif n % 97 == 0:
            chunk = '<div><button onclick="jsCopyTextData(\'entry %d\')">Copy</button></div>\n' % n
        else:
            chunk = paragraph(rng, n)
        parts.append(chunk)
        total += len(chunk)
        n += 1
    parts.append("</body></html>\n")
    return "".join(parts)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for mb in sys.argv[2:]:
        with open(os.path.join(out, "page_%smb.html" % mb), "w") as f:
            f.write(page(int(float(mb) * 1000 * 1000)))


if __name__ == "__main__":
    main()
