#!/usr/bin/env python3
"""The lock-names check on small files: which locks count as named or as commented, and which it
reports (at their line), including locks of one name in separate blocks of a file."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_lock_names.py")


def load_check():
    found = importlib.util.spec_from_file_location("check_lock_names", CHECK)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


class LockNames(unittest.TestCase):
    def setUp(self):
        self.check = load_check()
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def write(self, text):
        path = os.path.join(self.folder.name, "unit.cc")
        with open(path, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))
        return path

    def test_how_each_lock_counts(self):
        cases = (
            ("a guarded field", """
                class A {
                  platform::Mutex mu_;
                  int n_ GUARDED_BY(mu_) = 0;
                };""", "named"),
            ("a helper run under it", """
                class A {
                  void AddLocked() REQUIRES(mu_);
                  mutable sarnovel::platform::Mutex mu_;
                };""", "named"),
            ("a pointer's target, named through a member", """
                struct T {
                  platform::Mutex mu;
                  Table* table PT_GUARDED_BY(self->mu);
                };""", "named"),
            ("a recursive lock at file scope", """
                namespace {
                platform::RecursiveMutex g_mu;
                std::string g_text GUARDED_BY(g_mu);
                }""", "named"),
            ("a function's static lock and static data", """
                int Next() {
                  static platform::Mutex mu;
                  static int n GUARDED_BY(mu) = 0;
                  platform::MutexLock lock(mu);
                  return ++n;
                }""", "named"),
            ("a comment above saying what it serialises", """
                class A {
                  // Serialises the lines written to stderr.
                  platform::Mutex mu_;
                };""", "commented"),
            ("a comment beside it saying what it serialises", """
                class A {
                  platform::Mutex mu_;  // serialises the calls into the X connection
                };""", "commented"),
            ("a comment that says something else", """
                class A {
                  platform::Mutex mu_;  // a first use may come from any thread
                  int n_ = 0;
                };""", None),
            ("a name only in a comment or a string", """
                class A {
                  platform::Mutex mu_;
                  // int n_ GUARDED_BY(mu_);
                  const char* text_ = "GUARDED_BY(mu_)";
                };""", None),
            ("another lock's name that merely ends alike", """
                class A {
                  platform::Mutex mu_;
                  platform::Mutex list_mu_;
                  int n_ GUARDED_BY(list_mu_) = 0;
                };""", None),
        )
        for name, text, expected in cases:
            with self.subTest(name):
                found = self.check.locks(self.write(text))
                self.assertTrue(found, "no lock found")
                self.assertEqual(found[0][2], expected, found)

    def test_same_name_in_two_blocks_is_told_apart(self):
        path = self.write("""\
            struct Named {
              platform::Mutex mu;
              int n GUARDED_BY(mu) = 0;
            };
            struct Unnamed {
              platform::Mutex mu;  // the bare one
              int n = 0;
            };
            """)
        self.assertEqual([(line, how) for line, _, how in self.check.locks(path)], [(2, "named"), (6, None)])
        result = subprocess.run([sys.executable, CHECK, path], capture_output=True, text=True)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("unit.cc:6: lock 'mu' names nothing it guards", result.stderr)
        self.assertNotIn("unit.cc:2:", result.stderr)

    def test_declarations_it_does_not_take_for_locks(self):
        path = self.write("""\
            platform::Mutex& TheMutex();
            void Take(platform::Mutex& mu);
            platform::MutexLock lock(mu);
            std::mutex plain;
            """)
        self.assertEqual(self.check.locks(path), [])

    def test_production_files_of_the_checked_folders_only(self):
        for rel, expected in (("app/foundation/desktop/task_pool.h", True), ("kit/core/xml_doc.cc", True),
                              ("engine/src/hash/hash_pool.cc", True), ("virus_worker/scan/scan_coordinator.cc", True),
                              ("platform/os/mutex.h", False), ("app/foundation/desktop/task_pool_test.cc", False),
                              ("app/content/testing/host.h", False), ("tests/e2e/driver.cc", False),
                              ("app/foundation/notes.md", False)):
            with self.subTest(rel):
                self.assertEqual(self.check.is_production(rel), expected)


if __name__ == "__main__":
    unittest.main()
