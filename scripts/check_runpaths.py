#!/usr/bin/env python3
"""Fails when a program or library built in the tree carries an empty or relative library search
path, or a program one into its own folder.

usage: check_runpaths.py BUILD_DIR
An empty entry in RUNPATH/RPATH (CMake pads one in for a later rewrite of installed targets) or a
relative one makes the loader look for libraries in whatever folder the program is started in.
A program whose search path holds its own folder ($ORIGIN) maps whatever library someone put
there before its main can judge the folder; the programs of the program folder load the engine
themselves once they have.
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


OWN_FOLDER = ("$ORIGIN", "${ORIGIN}", "$ORIGIN/", "${ORIGIN}/", "$ORIGIN/.", "${ORIGIN}/.")


def is_program(path):
    """An ELF file the kernel starts with an interpreter (not a library)."""
    out = subprocess.run(["readelf", "-l", path], capture_output=True, text=True).stdout
    return "INTERP" in out


def main():
    faults = []
    checked = 0
    for path in elf_files(sys.argv[1]):
        checked += 1
        for value in search_paths(path):
            entries = value.split(":")
            bad = [e for e in entries if not e.startswith(("/", "$ORIGIN", "${ORIGIN}"))]
            if bad:
                faults.append("%s: search path %r has entries %r" % (path, value, bad))
            if any(e in OWN_FOLDER for e in entries) and is_program(path):
                faults.append("%s: search path %r holds the program's own folder" % (path, value))
    for fault in faults:
        print(fault)
    if checked == 0:
        print("no ELF file found under", sys.argv[1])
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
