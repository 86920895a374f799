#!/usr/bin/env python3
"""Scans a root while another account swaps a folder on its way for a link, and counts the scans
whose rows name the link target's files.

The tree: A/x/sub holds mine-1.bin and mine-2.bin; S/sub (the other folder, root's own in the
attack) holds secret-1.bin and secret-2.bin; A/link is a link to S. A thread exchanges A/x and
A/link (renameat2 RENAME_EXCHANGE) in a loop while `sncli --mode dup A/x/sub` and
`sncli --mode large A/x/sub` run in turn. For each mode it prints how many scans had a row naming
a secret file under the typed root's path (the fault: another folder's files under the root), how
many named one under S's own path (the kernel resolved the text through the link at the root's
check: S's real path, truthfully named), how many named the root that changed (it contributed
nothing: exit 3, no "scan failed" line), and how many ended with no row and no line naming it (the
fault of a change the scan did not tell).

  root_swap_check.py SNCLI [--scans N]     N scans of each mode (default 50)

Not a CI test (it races on purpose and takes a while); the engine's own test of a root changed
between its check and its open is engine/src/large/scan_walk_test.cc, of one changed between
the walk and the duplicate reads engine/src/dup/duplicate_reach_test.cc.
"""
import argparse
import ctypes
import os
import subprocess
import sys
import tempfile
import threading

RENAME_EXCHANGE = 2
LARGE = 11 * 1024 * 1024  # over the large-file limit; sparse


def exchanger(libc, a, b, stop):
    while not stop.is_set():
        libc.renameat2(-100, a, -100, b, RENAME_EXCHANGE)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("sncli")
    parser.add_argument("--scans", type=int, default=50)
    args = parser.parse_args()
    libc = ctypes.CDLL(None, use_errno=True)
    with tempfile.TemporaryDirectory() as top:
        top = os.path.realpath(top)
        for folder, names in (("A/x/sub", ("mine-1.bin", "mine-2.bin")), ("S/sub", ("secret-1.bin", "secret-2.bin"))):
            os.makedirs(os.path.join(top, folder))
            for name in names:
                with open(os.path.join(top, folder, name), "wb") as f:
                    f.truncate(LARGE)
        os.symlink(os.path.join(top, "S"), os.path.join(top, "A/link"))
        x = os.path.join(top, "A/x").encode()
        link = os.path.join(top, "A/link").encode()
        if libc.renameat2(-100, x, -100, link, RENAME_EXCHANGE) != 0:
            print("renameat2 RENAME_EXCHANGE is not offered here", file=sys.stderr)
            return 77
        libc.renameat2(-100, x, -100, link, RENAME_EXCHANGE)
        typed = os.path.join(top, "A/x/sub")
        s_real = os.path.join(top, "S/sub")
        stop = threading.Event()
        thread = threading.Thread(target=exchanger, args=(libc, x, link, stop), daemon=True)
        thread.start()
        try:
            for mode in ("dup", "large"):
                under_root = under_s = named = failed = own = empty = 0
                exits = {}
                for _ in range(args.scans):
                    run = subprocess.run([args.sncli, "--mode", mode, typed], capture_output=True, text=True,
                                         errors="replace", env=dict(os.environ, HOME=top))
                    exits[run.returncode] = exits.get(run.returncode, 0) + 1
                    paths = [field[len("text1="):] for line in run.stdout.splitlines() if line.startswith("row ")
                             for field in line.split(" ") if field.startswith("text1=")]
                    secret = [p for p in paths if os.path.basename(p).startswith("secret-")]
                    if any(p.startswith(typed + "/") for p in secret):
                        under_root += 1
                    elif secret:
                        under_s += 1
                    if "the scan failed" in run.stderr:
                        failed += 1
                    elif "changed after it was checked" in run.stderr:
                        named += 1
                    elif not secret and paths:
                        own += 1
                    elif not secret:
                        empty += 1
                print(f"{mode}: {args.scans} scans: {under_root} with rows naming S's files under the typed root, "
                      f"{under_s} with rows of S at its own path ({s_real}), {named} naming the changed root, "
                      f"{failed} failed, {own} with the root's own rows, {empty} with no row and no line; "
                      f"exit codes {dict(sorted(exits.items()))}")
        finally:
            stop.set()
            thread.join()
            if os.path.islink(os.path.join(top, "A/x")):
                libc.renameat2(-100, x, -100, link, RENAME_EXCHANGE)
    return 0


if __name__ == "__main__":
    sys.exit(main())
