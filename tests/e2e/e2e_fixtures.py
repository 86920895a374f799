"""The trees the end-to-end runs scan, made fresh for each run: tens of files, large sizes as
sparse files. Each maker returns what the run's checks need to know about its tree."""

import os
import random


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def sparse(path, size, head=b""):
    """A file of `size` bytes that takes almost no disk: `head`, then a hole."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(size)


def junk_home(home, canary, seed=1):
    """A home for the shipped junk rules. Returns (default-selected files as paths relative to
    the home, the rows the report lists)."""
    rng = random.Random(seed)
    selected = []

    def junk(rel, size):
        write(os.path.join(home, rel), rng.randbytes(size))
        selected.append(rel)

    for i in range(6):
        junk(".cache/thumbnails/normal/%02d.png" % i, 1000 + 137 * i)
    for i in range(3):
        junk(".cache/thumbnails/large/%02d.png" % i, 3000 + 11 * i)
    for i in range(5):
        junk(".cache/pip/http/%d/entry-%d" % (i % 2, i), 2048 + 5 * i)
    # A name that is not UTF-8 reaches the same file.
    write(os.fsdecode(os.path.join(os.fsencode(home), b".cache/pip/wheels/caf\xe9-1.0.whl")), rng.randbytes(777))
    selected.append(os.fsdecode(b".cache/pip/wheels/caf\xe9-1.0.whl"))
    for i in range(4):
        junk(".npm/_cacache/content-v2/sha512/%02d/blob" % i, 4096 + i)
    junk(".npm/_cacache/index-v5/aa/index", 300)
    # Listed for review, never selected by default.
    write(os.path.join(home, "Downloads/a.iso"), rng.randbytes(50000))
    # Not junk at all.
    write(os.path.join(home, "Documents/letter.txt"), b"Dear reader,\n" * 40)
    write(os.path.join(home, "Documents/notes/plan.md"), rng.randbytes(900))
    # A decoy whose name starts like a rule's folder.
    write(os.path.join(home, ".cache/thumbnails-keep/keep.png"), rng.randbytes(1500))
    # A link inside a rule's folder to a file outside every scanned tree.
    write(os.path.join(canary, "precious.bin"), rng.randbytes(5000))
    os.symlink(os.path.join(canary, "precious.bin"), os.path.join(home, ".cache/thumbnails/normal/link-to-canary.png"))
    write(os.path.join(canary, "other/keep.txt"), b"canary\n")
    return selected


def large_root(root, seed=2):
    """Sparse archives of 12 MiB and 5 MiB, a 20 MiB video, an 11 MiB document, small files."""
    rng = random.Random(seed)
    mib = 1 << 20
    sparse(os.path.join(root, "big/backup.zip"), 12 * mib, b"PK\x03\x04" + rng.randbytes(60))
    sparse(os.path.join(root, "big/small-archive.zip"), 5 * mib, b"PK\x03\x04" + rng.randbytes(60))
    sparse(os.path.join(root, "media/film.mp4"), 20 * mib, b"\x00\x00\x00\x18ftypmp42" + rng.randbytes(40))
    sparse(os.path.join(root, "docs/manual.pdf"), 11 * mib, b"%PDF-1.7\n" + rng.randbytes(40))
    for i in range(8):
        write(os.path.join(root, "small/file-%d.txt" % i), rng.randbytes(100 + i))
    return "big/backup.zip"


def duplicate_root(root, seed=3):
    """Groups of 2 and 3 copies of random 200 KiB files; same size with different bytes; a pair
    equal in the first and last 64 KiB but not between. Returns the groups (relative paths)."""
    rng = random.Random(seed)
    size = 200 * 1024
    groups = []
    for copies, tag in ((2, "pair"), (3, "triple")):
        data = rng.randbytes(size)
        members = ["%s/copy-%d.bin" % (tag, i) for i in range(copies)]
        for rel in members:
            write(os.path.join(root, rel), data)
        groups.append(members)
    for i in range(3):
        write(os.path.join(root, "same-size/unique-%d.bin" % i), rng.randbytes(size))
    edge = 64 * 1024
    head, tail = rng.randbytes(edge), rng.randbytes(edge)
    middle_a = rng.randbytes(size - 2 * edge)
    middle_b = bytearray(middle_a)
    middle_b[len(middle_b) // 2] ^= 0xFF
    write(os.path.join(root, "edges/a.bin"), head + middle_a + tail)
    write(os.path.join(root, "edges/b.bin"), head + bytes(middle_b) + tail)
    return groups


def virus_root(root, marker, seed=4):
    """One file carrying the test marker and three clean ones. Returns the marked file."""
    rng = random.Random(seed)
    write(os.path.join(root, "inbox/invoice.exe"), rng.randbytes(300) + marker + rng.randbytes(300))
    for i in range(3):
        write(os.path.join(root, "clean/file-%d.txt" % i), b"nothing to see %d\n" % i * 20)
    return "inbox/invoice.exe"
