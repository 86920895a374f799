#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer above its own.

Layers, lowest first: platform/; engine/, virus_worker/ and kit/ (each on its own; the kit
ordered inside as doc/kit.md describes, the engine's areas as ENGINE_ORDER below);
app/foundation/ (over the kit and platform/); app/sessions/ and app/online/ (neither includes
the other); app/virus/ (the client uses the online services and the sessions' records); app/ui/
(its libraries' folders, each over those it links: UI_ORDER below);
app/report/ (the report views set the state of ui's controls); app/content/; app/shell/; tools/
and bench/ (which may include anything).
Production code never includes a test folder (test/ or testing/); test code is a file in one,
or one named for tests ("_test", "_fuzz", "test_" ...).
A quoted include is resolved beside the including file first, then from the top of the tree,
then in engine/include/ (the engine's public header); an angle-bracket include from the top of
the tree and engine/include/ only (one that names no file there is a system header)."""
import os
import re
import sys

# what every app/ folder above the foundation may include from below app/
APP_BELOW = ["kit", "engine/include", "virus_worker/protocol", "virus_worker/test", "platform"]

KIT_BELOW_SKIN = ["kit/render", "kit/res", "kit/values", "kit/layout", "kit/translator", "kit/core", "platform"]
KIT_WINDOW_AND_BELOW = ["kit/window", "kit/skin", *KIT_BELOW_SKIN]

# The engine's areas, each over those listed after it: the C exports over the handles, the
# handles over the passes, the passes over the modes, the modes over the scan frame (which finds a
# mode's runner in a table the exports fill), the frame over paths and walks, all over core.
ENGINE_ORDER = [
    ("api", ["session", "trash", "clean", "dup", "rules", "large", "hash", "scan", "fs", "core"]),
    ("session", ["trash", "clean", "dup", "rules", "large", "hash", "scan", "fs", "core"]),
    ("trash", ["clean", "dup", "hash", "scan", "fs", "core"]),
    ("clean", ["dup", "hash", "scan", "fs", "core"]),
    ("dup", ["large", "hash", "scan", "fs", "core"]),
    ("rules", ["scan", "fs", "core"]),
    ("large", ["scan", "fs", "core"]),
    ("hash", ["scan", "fs", "core"]),
    ("scan", ["fs", "core"]),
    ("fs", ["core"]),
    ("core", []),
]
ENGINE_AREAS = {
    f"engine/src/{area}": [f"engine/src/{area}", *(f"engine/src/{b}" for b in below), "engine/include", "platform"]
    for area, below in ENGINE_ORDER
}
KIT_WEB_AND_BELOW = ["kit/web", "kit/render", "kit/res", "kit/values", "kit/core", "platform"]

# app/ui's libraries, each in a folder named after it without "ui_", each over the libraries it
# links; their test helpers may also use the test support the libraries share (app/ui/testing/), and a
# test (*_test.cc) any app/ui folder (TESTS_ALSO). A folder not listed (testing/, testdata/) keeps
# app/ui's rule.
UI_ORDER = [
    ("wke_ex", ["web_dialogs", "dialogs", "theme", "web"]),
    ("flow", ["images", "dialogs", "theme"]),
    ("web_dialogs", ["dialogs", "theme", "web"]),
    ("images", ["dialogs", "theme"]),
    ("tip", ["dialogs", "theme"]),
    ("ad_panel", ["web"]),
    ("dialogs", ["theme"]),
    ("lists", []),
    ("menu", []),
    ("motions", []),
    ("theme", []),
    ("web", []),
]
UI_ABOVE = ["app/virus", "app/sessions", "app/online", "app/foundation", *APP_BELOW]
UI_FOLDERS = {
    f"app/ui/{lib}": [f"app/ui/{lib}", *(f"app/ui/{b}" for b in below), "app/ui/testing", *UI_ABOVE]
    for lib, below in UI_ORDER
}

# folder of the including file -> folders it may include from (longest prefix wins; a sub-folder
# not listed keeps its parent's rule)
ALLOWED = {
    "platform": ["platform"],
    "engine": ["engine", "platform"],
    **ENGINE_AREAS,
    "virus_worker": ["virus_worker", "platform"],
    # The kit, top first: x11 -> app -> popup -> view -> {control, host} -> window -> skin
    # -> {render -> res -> values, layout, translator} -> core; the web engine stands on render
    # alone and reaches the program only through its host interface. Test helpers, fuzzers and
    # the demo program sit above it all.
    "kit": ["kit", "platform"],
    "kit/core": ["kit/core", "platform"],
    "kit/values": ["kit/values", "kit/core", "platform"],
    "kit/res": ["kit/res", "kit/values", "kit/core", "platform"],
    "kit/render": ["kit/render", "kit/res", "kit/values", "kit/core", "platform"],
    "kit/layout": ["kit/layout", "kit/core", "platform"],
    "kit/translator": ["kit/translator", "kit/core", "platform"],
    "kit/skin": ["kit/skin", *KIT_BELOW_SKIN],
    "kit/window": ["kit/window", "kit/skin", *KIT_BELOW_SKIN],
    "kit/control": ["kit/control", *KIT_WINDOW_AND_BELOW],
    "kit/host": ["kit/host", *KIT_WINDOW_AND_BELOW],
    "kit/view": ["kit/view", "kit/control", "kit/host", *KIT_WINDOW_AND_BELOW],
    "kit/popup": ["kit/popup", "kit/view", "kit/control", "kit/host", *KIT_WINDOW_AND_BELOW],
    "kit/app": ["kit/app", "kit/popup", "kit/view", "kit/control", "kit/host", *KIT_WINDOW_AND_BELOW],
    "kit/web": KIT_WEB_AND_BELOW,
    "kit/x11": ["kit/x11", "kit/web", "kit/app", "kit/popup", "kit/view", "kit/control", "kit/host",
                *KIT_WINDOW_AND_BELOW],
    "kit/testing": ["kit", "platform"],
    "kit/fuzz": ["kit", "platform"],
    "kit/x11/demo": ["kit", "platform"],
    "app/foundation": ["app/foundation", "kit", "platform"],
    "app/sessions": ["app/sessions", "app/foundation", *APP_BELOW],
    "app/online": ["app/online", "app/foundation", *APP_BELOW],
    "app/virus": ["app/virus", "app/sessions", "app/online", "app/foundation", *APP_BELOW],
    "app/ui": ["app/ui", "app/virus", "app/sessions", "app/online", "app/foundation", *APP_BELOW],
    **UI_FOLDERS,
    "app/report": ["app/report", "app/ui", "app/virus", "app/sessions", "app/online", "app/foundation", *APP_BELOW],
    "app/content": ["app/content", "app/report", "app/ui", "app/virus", "app/sessions", "app/online",
                    "app/foundation", *APP_BELOW],
    "app/shell": ["app/shell", "app/content", "app/report", "app/ui", "app/virus", "app/sessions", "app/online",
                  "app/foundation", *APP_BELOW],
    "app": ["app", *APP_BELOW],
}
# A test (a file named *_test.cc) is a program of its own: beside its layer's folders it may
# include these (longest prefix of its folder wins).
TESTS_ALSO = {
    "kit": ["kit"],
    "engine": ["engine"],
    "app/ui": ["app/ui"],
}
SOURCE_ENDINGS = (".h", ".hh", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
TEST_FOLDERS = ("test", "testing")
TEST_FILE = re.compile(r"(^|_)(test|tests|fuzz)(_|\.)")
# drivers that are never shipped and, like tools/, may use test support (the demo's snapshots)
DRIVERS = ["kit/x11/demo"]


def layer_of(rel, table=None):
    table = ALLOWED if table is None else table
    best = None
    for folder in table:
        if rel == folder or rel.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def resolve(top, including, name, quoted=True):
    bases = (os.path.dirname(including),) if quoted else ()
    for base in (*bases, top, os.path.join(top, "engine", "include")):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return os.path.relpath(candidate, top)
    return None


def within(rel, folders):
    return any(rel == f or rel.startswith(f + "/") for f in folders)


def in_test_folder(rel):
    return any(part in TEST_FOLDERS for part in rel.split("/")[:-1])


def is_test_code(rel):
    return in_test_folder(rel) or TEST_FILE.search(os.path.basename(rel)) is not None or within(rel, DRIVERS)


def violations(top):
    found = []
    for folder in ALLOWED:
        for dirpath, dirnames, filenames in os.walk(os.path.join(top, folder)):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for filename in sorted(filenames):
                if not filename.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(dirpath, filename)
                rel = os.path.relpath(path, top)
                if layer_of(rel) != folder:
                    continue  # checked under its own, longer folder
                allowed = list(ALLOWED[folder])
                if filename.endswith("_test.cc"):
                    allowed += TESTS_ALSO.get(layer_of(rel, TESTS_ALSO), [])
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        quoted = m.group(1) is not None
                        target = resolve(top, path, m.group(1) if quoted else m.group(2), quoted)
                        if target is None or target.startswith(".."):
                            continue  # generated or outside the tree: not ours to judge
                        if not within(target, allowed):
                            found.append(f"{rel}:{number}: includes {target}, above the {folder}/ layer")
                        elif in_test_folder(target) and not is_test_code(rel):
                            found.append(f"{rel}:{number}: includes {target}, test support, from production code")
    return found


def main():
    top = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    found = violations(top)
    for line in found:
        print(line, file=sys.stderr)
    if found:
        print("layer check failed: a layer may include only its own folder and those below it, and production "
              "code no test folder", file=sys.stderr)
        return 1
    if len(sys.argv) > 2:
        with open(sys.argv[2], "w") as stamp:
            stamp.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
