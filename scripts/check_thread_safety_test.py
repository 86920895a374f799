#!/usr/bin/env python3
"""The thread-safety pass on two small files: one that holds its lock for every guarded access,
one that reads a guarded field after dropping the lock, which the pass must reject there."""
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


if __name__ == "__main__":
    unittest.main()
