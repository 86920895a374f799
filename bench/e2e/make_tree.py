"""Makes the large-file benchmark's tree: FOLDERS folders of FILES small files each, and every
tenth folder holding a sparse file over the large-file threshold (so the report has rows and the
disk holds almost nothing). usage: make_tree.py ROOT [FOLDERS [FILES]]"""

import os
import sys


def main():
    root = sys.argv[1]
    folders = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    for d in range(folders):
        folder = os.path.join(root, "d%02d" % (d % 50), "f%05d" % d)
        os.makedirs(folder, exist_ok=True)
        for i in range(files):
            with open(os.path.join(folder, "n%03d.txt" % i), "wb") as f:
                f.write(b"x" * (64 + i))
        if d % 10 == 0:
            with open(os.path.join(folder, "big-%05d.bin" % d), "wb") as f:
                f.truncate((11 + d % 7) << 20)
    print("tree: %d folders, %d small files, %d large sparse files under %s" %
          (folders, folders * files, (folders + 9) // 10, root))


if __name__ == "__main__":
    main()
