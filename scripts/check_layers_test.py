#!/usr/bin/env python3
"""The layer check on small trees: each case adds one include and expects it refused or let through."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")
HEADERS = ["platform/fs/walk.h", "engine/src/fs/walk.h", "engine/include/sarnovel_core.h", "virus_worker/scan/w.h",
           "kit/core/k.h", "kit/x11/x.h", "kit/view/v.h", "kit/window/w.h", "kit/testing/t.h",
           "app/foundation/f.h", "app/sessions/s.h", "virus_worker/protocol/p.h",
           "app/online/o.h", "app/virus/v.h", "app/ui/u.h", "app/report/r.h", "app/content/c.h", "app/shell/h.h",
           "app/ui/theme/t.h", "app/ui/dialogs/d.h", "app/ui/testing/u.h",
           "virus_worker/test/t.h", "app/online/testing/l.h", "platform/testing/temp_tree.h",
           "engine/src/scan/s.h", "engine/src/rules/r.h", "engine/src/hash/h.h", "engine/src/dup/d.h",
           "engine/src/core/c.h", "engine/src/api/a.h", "kit/web/w.h", "kit/app/a.h", "kit/render/r.h"]

CASES = [
    # (name, including file, include text, refused)
    ("platform includes engine", "platform/fs/a.cc", "engine/src/fs/walk.h", True),
    ("platform includes engine by a relative path", "platform/fs/a.cc", "../../engine/src/fs/walk.h", True),
    ("platform includes the engine's public header", "platform/fs/a.cc", "sarnovel_core.h", True),
    ("engine includes app", "engine/src/fs/a.cc", "app/foundation/f.h", True),
    ("engine includes the worker", "engine/src/fs/a.cc", "virus_worker/scan/w.h", True),
    ("the worker includes the kit", "virus_worker/scan/a.cc", "kit/core/k.h", True),
    ("the foundation includes a subsystem", "app/foundation/a.cc", "app/sessions/s.h", True),
    ("the foundation includes the kit", "app/foundation/a.cc", "kit/core/k.h", False),
    ("the foundation includes the engine's public header", "app/foundation/a.cc", "sarnovel_core.h", True),
    ("engine includes platform", "engine/src/fs/a.cc", "platform/fs/walk.h", False),
    ("engine includes its public header", "engine/src/fs/a.cc", "sarnovel_core.h", False),
    ("engine includes a neighbour", "engine/src/fs/a.cc", "walk.h", False),
    ("a subsystem includes the foundation", "app/sessions/a.cc", "app/foundation/f.h", False),
    ("a subsystem includes the engine's public header", "app/sessions/a.cc", "sarnovel_core.h", False),
    ("a subsystem includes the worker protocol", "app/sessions/a.cc", "virus_worker/protocol/p.h", False),
    ("a subsystem includes engine internals", "app/sessions/a.cc", "engine/src/fs/walk.h", True),
    ("the kit's core includes the X11 backend", "kit/core/a.cc", "kit/x11/x.h", True),
    ("the widget tree includes the views", "kit/window/a.cc", "kit/view/v.h", True),
    ("the kit's product code includes its test helpers", "kit/window/a.cc", "kit/testing/t.h", True),
    ("the views include the widget tree", "kit/view/a.cc", "kit/window/w.h", False),
    ("the X11 backend includes the kit's core", "kit/x11/a.cc", "kit/core/k.h", False),
    ("a kit test includes the kit's test helpers", "kit/window/a_test.cc", "kit/testing/t.h", False),
    ("a kit test includes a folder above its own", "kit/window/a_test.cc", "kit/view/v.h", False),
    ("a system header", "platform/fs/a.cc", "<vector>", False),
    ("an angle-bracket include above its floor", "kit/core/a.cc", "<kit/x11/x.h>", True),
    ("an angle-bracket include of the engine's public header from platform", "platform/fs/a.cc",
     "<sarnovel_core.h>", True),
    ("an angle-bracket include below its floor", "kit/x11/a.cc", "<kit/core/k.h>", False),
    ("an angle-bracket include does not resolve beside the file", "kit/core/a.cc", "<x.h>", False),
    # the engine's areas: exports, session, trash, clean, dup, {rules, large, hash}, scan, fs, core
    ("the scan frame includes a mode", "engine/src/scan/a.cc", "engine/src/rules/r.h", True),
    ("the scan frame includes the duplicate scan", "engine/src/scan/a.cc", "engine/src/dup/d.h", True),
    ("the hash area includes the duplicate scan", "engine/src/hash/a.h", "engine/src/dup/d.h", True),
    ("core includes the scan frame", "engine/src/core/a.h", "engine/src/scan/s.h", True),
    ("a mode includes the exports", "engine/src/rules/a.cc", "engine/src/api/a.h", True),
    ("a mode includes the scan frame", "engine/src/rules/a.cc", "engine/src/scan/s.h", False),
    ("the duplicate scan includes the hash area", "engine/src/dup/a.cc", "engine/src/hash/h.h", False),
    ("the exports include a mode", "engine/src/api/a.cc", "engine/src/rules/r.h", False),
    ("an engine test includes any area", "engine/src/core/a_test.cc", "engine/src/dup/d.h", False),
    # the web engine stands on render, not on the application object
    ("the web engine includes the application object", "kit/web/a.cc", "kit/app/a.h", True),
    ("the web engine includes render", "kit/web/a.cc", "kit/render/r.h", False),
    ("the application object includes the web engine", "kit/app/a.cc", "kit/web/w.h", True),
    # the order inside app/: shell, content, report views, ui, virus, {sessions, online}, foundation
    ("the online services include the virus client", "app/online/a.cc", "app/virus/v.h", True),
    ("the online services include the sessions", "app/online/a.cc", "app/sessions/s.h", True),
    ("the sessions include the online services", "app/sessions/a.cc", "app/online/o.h", True),
    ("the sessions include the virus client", "app/sessions/a.cc", "app/virus/v.h", True),
    ("the foundation includes the online services", "app/foundation/a.cc", "app/online/o.h", True),
    ("the virus client includes the sessions", "app/virus/a.cc", "app/sessions/s.h", False),
    ("the virus client includes the online services", "app/virus/a.cc", "app/online/o.h", False),
    ("the virus client includes the ui", "app/virus/a.cc", "app/ui/u.h", True),
    ("the ui includes the virus client", "app/ui/a.cc", "app/virus/v.h", False),
    ("the ui includes the report views", "app/ui/a.cc", "app/report/r.h", True),
    ("the report views include the ui", "app/report/a.cc", "app/ui/u.h", False),
    ("the report views include the content host", "app/report/a.cc", "app/content/c.h", True),
    ("the content host includes the report views", "app/content/a.cc", "app/report/r.h", False),
    ("the content host includes the shell", "app/content/a.cc", "app/shell/h.h", True),
    ("the shell includes the content host", "app/shell/a.cc", "app/content/c.h", False),
    ("the shell includes the foundation", "app/shell/a.cc", "app/foundation/f.h", False),
    # app/ui's libraries, each over those it links
    ("a ui library includes one it links", "app/ui/dialogs/a.cc", "app/ui/theme/t.h", False),
    ("a ui library includes one linking it", "app/ui/theme/a.cc", "app/ui/dialogs/d.h", True),
    ("a ui library's sub-folder keeps its rule", "app/ui/theme/testing/a.h", "app/ui/dialogs/d.h", True),
    ("a ui library's test includes the shared test support", "app/ui/theme/a_test.cc",
     "app/ui/testing/u.h", False),
    ("a ui library's test includes a library above it", "app/ui/theme/a_test.cc", "app/ui/dialogs/d.h", False),
    ("the ui's shared test support includes a library", "app/ui/testing/a.h", "app/ui/dialogs/d.h", False),
    ("the report views include a ui library", "app/report/a.cc", "app/ui/dialogs/d.h", False),
    # test folders serve test code only
    ("production code includes the worker's test folder", "app/virus/a.cc", "virus_worker/test/t.h", True),
    ("production code includes a testing folder", "app/online/a.cc", "app/online/testing/l.h", True),
    ("a production header includes a testing folder", "platform/fs/a.h", "platform/testing/temp_tree.h", True),
    ("a test includes the worker's test folder", "app/virus/a_test.cc", "virus_worker/test/t.h", False),
    ("test support includes a testing folder", "app/virus/a_test_support.h", "app/online/testing/l.h", False),
    ("a testing folder includes its own", "app/online/testing/b.cc", "app/online/testing/l.h", False),
    ("a fuzz target includes a testing folder", "platform/fs/a_fuzz.cc", "platform/testing/temp_tree.h", False),
]


class LayerCheck(unittest.TestCase):
    def test_cases(self):
        for name, including, include, refused in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as top:
                for header in HEADERS:
                    os.makedirs(os.path.join(top, os.path.dirname(header)), exist_ok=True)
                    open(os.path.join(top, header), "w").close()
                os.makedirs(os.path.join(top, os.path.dirname(including)), exist_ok=True)
                spelled = include if include.startswith("<") else f'"{include}"'
                with open(os.path.join(top, including), "w") as f:
                    f.write(f"// a file\n#include {spelled}\nint x;\n")
                run = subprocess.run([sys.executable, CHECK, top], capture_output=True, text=True)
                self.assertEqual(run.returncode != 0, refused, run.stderr)
                if refused:
                    self.assertIn(f"{including}:2:", run.stderr)

    def test_accepts_the_tree(self):
        top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        run = subprocess.run([sys.executable, CHECK, top], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)


if __name__ == "__main__":
    unittest.main()
