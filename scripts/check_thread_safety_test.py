#!/usr/bin/env python3
"""The thread-safety pass on two small files: one that holds its lock for every guarded access,
one that reads a guarded field after dropping the lock, which the pass must reject there."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_thread_safety.py")
FIXTURES = os.path.join(HERE, "thread_safety_fixtures")


def run_pass(fixture):
    # An empty build folder: the fixtures are in no compile database and need only the tree's top.
    with tempfile.TemporaryDirectory() as build:
        return subprocess.run([sys.executable, CHECK, build, os.path.join(FIXTURES, fixture)], capture_output=True,
                              text=True)


def marked_line(fixture, mark):
    with open(os.path.join(FIXTURES, fixture), encoding="utf-8") as f:
        return next(n for n, line in enumerate(f, 1) if mark in line)


class ThreadSafetyPass(unittest.TestCase):
    def test_guarded_accesses_pass(self):
        result = run_pass("guarded.cc")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_unguarded_read_fails_at_its_line(self):
        result = run_pass("unguarded.cc")
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        line = marked_line("unguarded.cc", "unguarded_read")
        self.assertIn(f"unguarded.cc:{line}:", result.stderr)
        self.assertIn("reading variable 'values_' requires holding mutex 'mu_'", result.stderr)
        # the one fault, not a file that failed to parse
        self.assertEqual(result.stderr.count("error:"), 1, result.stderr)


def load_pass():
    spec = importlib.util.spec_from_file_location("check_thread_safety", CHECK)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class PassedUnitsCache(unittest.TestCase):
    """A passing unit is parsed again exactly when something it reads or how it is read changes."""

    def test_key_follows_contents_flags_and_compiler_not_folders(self):
        check = load_pass()
        with tempfile.TemporaryDirectory() as tree:
            def write(rel, text):
                path = os.path.join(tree, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                return path

            def key(top, header_text="int x;", flags=("-I", "<top>"), compiler="clang 14"):
                source = write(f"{top}/a.cc", '#include "a.h"')
                header = write(f"{top}/a.h", header_text)
                check.TOP = os.path.join(tree, top)
                cache = check.ResultCache(os.path.join(tree, top, "build"))
                cache.compiler = compiler
                return cache.key(source, [f.replace("<top>", check.TOP) for f in flags], [header])

            base = key("one")
            self.assertIsNotNone(base)
            self.assertEqual(key("two"), base, "a clone in another folder shares the entry")
            self.assertNotEqual(key("one", header_text="int y;"), base)
            self.assertNotEqual(key("one", flags=("-I", "<top>", "-DX")), base)
            self.assertNotEqual(key("one", compiler="clang 15"), base)
            cache = check.ResultCache(tree)
            self.assertIsNone(cache.key(os.path.join(tree, "one/a.cc"), [], None), "no record, no key")
            self.assertIsNone(cache.key(os.path.join(tree, "gone.cc"), [], []), "an unreadable file, no key")


if __name__ == "__main__":
    unittest.main()
