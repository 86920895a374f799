#!/usr/bin/env python3
"""The thread-safety pass on small files: one that holds its lock for every guarded access, one
that reads a guarded field after dropping the lock, and one that declares standard mutexes, which
the pass must reject at those lines; and a unity batch whose second file uses what only the first
includes (a standard header, and a project header with a precompiled prelude of the standard
ones), which the pass must reject although the batch compiles."""
import importlib.util
import json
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

    def test_plain_mutexes_fail_at_their_lines(self):
        result = run_pass("plain_mutex.cc")
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        for mark in ("plain_lock", "plain_member", "plain_static", "plain_static_lock"):
            line = marked_line("plain_mutex.cc", mark)
            self.assertIn(f"plain_mutex.cc:{line}: a plain std::mutex", result.stderr)
        # the file itself compiles: the declarations alone fail it
        self.assertNotIn("error:", result.stderr)


class PlainMutexScope(unittest.TestCase):
    """Which files the tree-wide run holds to the annotated mutex."""

    def test_production_files_of_the_checked_folders_only(self):
        check = load_pass()
        for rel, expected in (("app/foundation/desktop/task_pool.h", True), ("kit/core/xml_doc.cc", True),
                              ("platform/win/ui_task_queue.cc", True), ("engine/src/hash/hash_pool.cc", True),
                              ("virus_worker/worker/worker_controller.h", True), ("platform/os/mutex.h", False),
                              ("app/foundation/desktop/task_pool_test.cc", False), ("app/content/testing/host.h", False),
                              ("virus_worker/test/fakes.h", False), ("engine/tests/c_interface_test.c", False),
                              ("tools/sncli/clean.cc", False), ("app/foundation/notes.md", False)):
            self.assertEqual(check.is_production(rel), expected, rel)

    def test_comments_do_not_count(self):
        check = load_pass()
        with tempfile.NamedTemporaryFile("w", suffix=".h", delete=False) as f:
            f.write("// unlike std::mutex, this one\nstd::recursive_mutex mu;  // not std::mutex\n")
        try:
            hits = check.plain_mutexes(f.name)
        finally:
            os.unlink(f.name)
        self.assertEqual(len(hits), 1, hits)
        self.assertIn(":2: a plain std::recursive_mutex", hits[0])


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


class UnityUnits(unittest.TestCase):
    """Each file of a unity batch is checked on its own with the batch's flags, whichever folder it
    is in, and keyed alike in every clone although the batch names its sources by absolute path."""

    @staticmethod
    def unity(top, build, target, sources):
        path = os.path.join(build, "CMakeFiles", target + ".dir", "Unity", "unity_0_cxx.cxx")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write("/* generated by CMake */\n\n" + "".join(f'#include "{top}/{s}"\n\n' for s in sources))
        return path

    @staticmethod
    def write_database(build, entries):
        with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as f:
            json.dump([{"directory": build, "file": p, "command": f"g++ {flags} -c {p} -o {p}.o"}
                       for p, flags in entries], f)

    def test_every_file_of_ours_once_per_set_of_flags(self):
        check = load_pass()
        with tempfile.TemporaryDirectory() as tree:
            check.TOP = os.path.realpath(tree)
            build = os.path.join(check.TOP, "build")
            tests = self.unity(check.TOP, build, "tests", ["tools/a_test.cc", "app/b_test.cc"])
            again = self.unity(check.TOP, build, "again", ["app/b_test.cc"])
            other = self.unity(check.TOP, build, "other", ["app/b_test.cc", "tests/c.cc"])
            fetched = os.path.join(build, "_deps", "gtest", "gtest-all.cc")
            alone = os.path.join(check.TOP, "platform", "d.cc")
            self.write_database(build, [(tests, f"-I{check.TOP}"), (again, f"-I{check.TOP}"),
                                        (other, f"-I{check.TOP} -DOTHER"), (fetched, ""), (alone, "-DALONE")])
            files = [(os.path.relpath(path, check.TOP), flags) for path, flags, _ in check.compiled_files(build)]
            self.assertEqual(files, [("tools/a_test.cc", ["-I" + check.TOP]), ("app/b_test.cc", ["-I" + check.TOP]),
                                     ("app/b_test.cc", ["-I" + check.TOP, "-DOTHER"]),
                                     ("tests/c.cc", ["-I" + check.TOP, "-DOTHER"]), ("platform/d.cc", ["-DALONE"])])

    def run_batch(self, first, second, env):
        # The batch compiles: its first file includes what the second uses.
        top = os.path.dirname(HERE)
        sources = [f"{os.path.relpath(FIXTURES, top)}/{name}" for name in (first, second)]
        with tempfile.TemporaryDirectory() as build, tempfile.TemporaryDirectory() as cache:
            batch = self.unity(top, build, "fixtures", sources)
            self.write_database(build, [(batch, f"-I{top} -std=c++20")])
            whole = subprocess.run([os.environ.get("CLANGXX", "clang++"), "-fsyntax-only", f"-I{top}", "-std=c++20",
                                    batch], capture_output=True, text=True)
            self.assertEqual(whole.returncode, 0, whole.stderr)
            return subprocess.run([sys.executable, CHECK, build], capture_output=True, text=True,
                                  env=dict(os.environ, BREVALO_CHECK_CACHE=cache, **env))

    def test_a_file_that_compiles_only_in_its_batch_fails(self):
        # A standard header is caught where no prelude is built; a project header after one too.
        for first, second, mark, env in (
                ("includes_string.cc", "needs_string.cc", "Farewell", {"BREVALO_CHECK_PCH": "0"}),
                ("includes_greeting.cc", "needs_greeting.cc", "Again", {"BREVALO_CHECK_PCH_MIN": "1"})):
            with self.subTest(second):
                result = self.run_batch(first, second, env)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                line = marked_line(second, mark)
                self.assertIn(f"thread safety: scripts/thread_safety_fixtures/{second} fails", result.stderr)
                self.assertIn(f"{second}:{line}:", result.stderr)
                self.assertNotIn(f"{first} fails", result.stderr)
                self.assertIn("2 files (0 passed before, unchanged), 1 failing", result.stdout)
                preludes = "0 preludes" if env.get("BREVALO_CHECK_PCH") == "0" else "1 preludes"
                self.assertIn(preludes, result.stdout)

    def test_key_is_the_same_in_every_clone(self):
        check = load_pass()
        keys = []
        with tempfile.TemporaryDirectory() as tree:
            for top in ("one", "clone-two"):
                check.TOP = os.path.join(os.path.realpath(tree), top)
                source = os.path.join(check.TOP, "app", "a_test.cc")
                os.makedirs(os.path.dirname(source))
                with open(source, "w", encoding="utf-8") as f:
                    f.write("int x;")
                build = os.path.join(check.TOP, "build")
                unity = self.unity(check.TOP, build, "app_tests", ["app/a_test.cc"])
                cache = check.ResultCache(build)
                cache.compiler = "clang 14"
                keys.append(cache.key(source, ["-I", check.TOP], [unity, source]))
        self.assertIsNotNone(keys[0])
        self.assertEqual(keys[0], keys[1])


if __name__ == "__main__":
    unittest.main()
