#!/usr/bin/env python3
"""scripts/run.sh while its setup and build run: their output goes to build/run/build.log whole,
and standard error shows that they are alive, one line rewriting itself on a terminal, a line an
interval otherwise. The setup script and cmake are stand-ins that write what a slow build writes.
"""
import fcntl
import os
import pty
import select
import shutil
import subprocess
import struct
import tempfile
import termios
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# cmake --build: ninja's steps, one of them written in two pieces a while apart.
FAKE_CMAKE = r'''#!/usr/bin/env bash
if [ "$1" = --preset ]; then echo "-- Configuring done"; exit 0; fi
for n in 1 2 3; do
  printf '[%d/4] Building CXX object step%d.o\n' "$n" "$n"
  sleep 0.7
done
printf '[4/4] Linking CXX '
sleep 1.5
printf 'executable OvBrevaloTessin\n'
exit "${FAKE_BUILD_EXIT:-0}"
'''
FAKE_SETUP = '#!/usr/bin/env bash\necho "Reading package lists..."\n'
# The report driver run.sh hands its arguments to.
FAKE_REPORT = '#!/usr/bin/env bash\necho "report $*"\n'

LOGGED = ["Reading package lists...", "-- Configuring done"] + [
    "[%d/4] Building CXX object step%d.o" % (n, n) for n in (1, 2, 3)] + ["[4/4] Linking CXX executable OvBrevaloTessin"]


class RunScriptProgress(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="run_progress_")
        self.addCleanup(shutil.rmtree, self.top)
        os.makedirs(os.path.join(self.top, "scripts"))
        shutil.copy(os.path.join(TOP, "scripts", "run.sh"), os.path.join(self.top, "scripts", "run.sh"))
        bin_folder = os.path.join(self.top, "bin")
        tools = os.path.join(self.top, "build", "run", "tools")
        os.makedirs(bin_folder)
        os.makedirs(tools)
        for path, text in ((os.path.join(bin_folder, "cmake"), FAKE_CMAKE),
                           (os.path.join(self.top, "scripts", "install-packages.sh"), FAKE_SETUP),
                           (os.path.join(tools, "snreport"), FAKE_REPORT)):
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        self.env = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ["PATH"],
                        BREVALO_RUN_PROGRESS_SECONDS="1")
        self.argv = ["bash", os.path.join(self.top, "scripts", "run.sh"), "--mode", "junk"]

    def log(self):
        with open(os.path.join(self.top, "build", "run", "build.log")) as f:
            return f.read().splitlines()

    def test_without_a_terminal_a_line_an_interval(self):
        for build_exit in (0, 1):
            with self.subTest(build_exit=build_exit):
                env = dict(self.env, FAKE_BUILD_EXIT=str(build_exit))
                run = subprocess.run(self.argv, env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual(self.log(), LOGGED)
                lines = run.stderr.splitlines()
                progress = [line for line in lines if line.startswith("run.sh: still setting up and building (0 min; ")]
                # About four seconds of build at one line a second; the last names a build step.
                self.assertGreaterEqual(len(progress), 2, run.stderr)
                self.assertIn("the whole log is in %s" % os.path.join(self.top, "build", "run", "build.log"), progress[0])
                self.assertRegex(progress[-1], r"\): \[[1-4]/4\] ")
                if build_exit == 0:
                    self.assertEqual(run.returncode, 0)
                    self.assertEqual(run.stdout, "report --mode junk\n")
                    # Nothing of the build itself but the progress lines.
                    self.assertEqual(lines, progress)
                else:
                    # A failed build shows its whole log.
                    self.assertEqual(run.returncode, 1)
                    self.assertEqual(run.stdout, "")
                    for line in LOGGED:
                        self.assertIn(line + "\n", run.stderr)

    def test_on_a_terminal_one_line_rewrites_itself(self):
        controller, terminal = pty.openpty()
        columns = 60
        fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        child = subprocess.Popen(self.argv, env=self.env, stdout=subprocess.PIPE, stderr=terminal)
        os.close(terminal)
        shown = b""
        while True:
            ready, _, _ = select.select([controller], [], [], 60)
            if not ready:
                child.kill()
                self.fail("run.sh wrote nothing for a minute: %r" % shown)
            try:
                piece = os.read(controller, 4096)
            except OSError:  # the terminal's last writer has gone
                break
            if not piece:
                break
            shown += piece
        out, _ = child.communicate(timeout=60)
        os.close(controller)
        self.assertEqual(child.returncode, 0)
        self.assertEqual(out, b"report --mode junk\n")
        self.assertEqual(self.log(), LOGGED)
        text = shown.decode()
        self.assertNotIn("\n", text)  # one line, never a new one
        rewrites = text.split("\r\x1b[K")
        self.assertIn("run.sh: building, 0 min: -- Configuring done", rewrites)
        # Cut to the terminal's width, so that it never wraps onto a second line.
        self.assertIn("run.sh: building, 0 min: [3/4] Building CXX object step3.o", rewrites)
        self.assertIn("run.sh: building, 0 min: [4/4] Linking CXX executable OvBre", rewrites)
        self.assertLess(max(len(r) for r in rewrites), columns)
        # The line is cleared once the build is done: the program's own output starts clean.
        self.assertEqual(rewrites[-1], "")


if __name__ == "__main__":
    unittest.main()
