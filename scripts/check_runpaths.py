#!/usr/bin/env python3
"""Fails when a program or library built in the tree carries an empty or relative library search path.

usage: check_runpaths.py BUILD_DIR
An empty entry in RUNPATH/RPATH (CMake pads one in for a later rewrite of installed targets) or a
relative one makes the loader look for libraries in whatever folder the program is started in.
"""
import os
import subprocess
import sys

ELF_MAGIC = b"\x7fELF"


def elf_files(top):
    for folder, subfolders, names in os.walk(top):
        subfolders[:] = [s for s in subfolders if s != "CMakeFiles"]
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            if not (os.access(path, os.X_OK) or ".so" in name):
                continue
            with open(path, "rb") as f:
                if f.read(4) == ELF_MAGIC:
                    yield path


def search_paths(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "(RUNPATH)" in line or "(RPATH)" in line:
            yield line[line.index("[") + 1:line.rindex("]")]


def main():
    faults = []
    checked = 0
    for path in elf_files(sys.argv[1]):
        checked += 1
        for value in search_paths(path):
            bad = [e for e in value.split(":") if not e.startswith(("/", "$ORIGIN"))]
            if bad:
                faults.append("%s: search path %r has entries %r" % (path, value, bad))
    for fault in faults:
        print(fault)
    if checked == 0:
        print("no ELF file found under", sys.argv[1])
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
