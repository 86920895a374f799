"""The clean of a duplicate tree through the window (the click on "button_clean" after "select
all" to the clean's result page shown, read from the widget map) beside `sncli --clean-rows
all-but-first-per-group` on the same tree (its scan's last line, printed and flushed before it
chooses the rows and cleans, to its clean line), alternating, each round on the tree written
back by make_duplicates.py and synced to disk first, as a user's files are (--unsynced: still
in the page cache, where the file system has given them no blocks yet, so removing them writes
nothing and the clean is mostly system calls). Both remove one copy of every pair; the scans
before are not timed.
The timed click is pressed through XTest on a connection opened before: starting xdotool took
from 50 ms to most of a second on a loaded machine, which would have been counted as clean time.
usage: duplicate_clean.py BUILD TREE FILES [ROUNDS] [--unsynced]"""

import ctypes
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.dont_write_bytecode = True

import e2e_harness as h  # noqa: E402
import make_duplicates  # noqa: E402
import shell_runs as s  # noqa: E402

LIMIT = 900.0  # seconds for a scan or a clean of the large tree on a loaded machine


class XTestClick:
    """A button-1 click at the pointer's place on `display`, through a connection opened now."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise h.RunFailed("cannot open %s for XTest" % display)

    def click(self):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)


class CleanRun(s.UserRun):
    """The program as a user starts it, its widget map on a memory file system: the map is written
    and synced at each present, and on the disk those syncs share the disk with the clean's
    removals, a cost that no user's window has."""

    def __init__(self, name, program, work, shots):
        super().__init__(name, program, work, shots)
        self.map_folder = tempfile.mkdtemp(prefix="brevalo-bench-map-", dir="/dev/shm")

    def environment(self):
        env = super().environment()
        env["BREVALO_TEST_WIDGET_MAP"] = os.path.join(self.map_folder, "widget_map.txt")
        return env

    def widgets(self):
        return h.read_widget_map(os.path.join(self.map_folder, "widget_map.txt"))

    def stop_everything(self):
        super().stop_everything()
        shutil.rmtree(self.map_folder, ignore_errors=True)


def check_cleaned(tree, files):
    left = make_duplicates.count(tree)
    if left != files - files // 2:
        raise h.RunFailed("%d files left of %d, expected one copy of each pair" % (left, files))


def window_clean(build, tree, files, work):
    with CleanRun("bench_duplicate_clean", os.path.join(build, "app/shell/brevalo/OvBrevaloTessin"), work,
                   os.path.join(work, "..", "shots")) as run:
        # The tree is the one folder listed: the other user folders do not exist.
        with open(run.path("config", "user-dirs.dirs"), "w") as f:
            for key in ("DESKTOP", "DOCUMENTS", "MUSIC", "PICTURES", "VIDEOS"):
                f.write('XDG_%s_DIR="%s"\n' % (key, run.path("home", "none-" + key.lower())))
            f.write('XDG_DOWNLOAD_DIR="%s"\n' % tree)
        run.start()
        run.click_until("nav_duplicate", "the duplicate page", s.shown("start_add_folder"))
        run.wait_page("page_duplicate")
        run.click("button_scan")
        run.wait_for(lambda ws: h.page_shown(ws) == "report_duplicate" and s.shown("report_row_name")(ws),
                     "the duplicate report's rows", LIMIT)
        run.click("report_select_all")
        x, y = run.widget(h.MAIN_TITLE, "button_clean").centre
        run.xdotool("mousemove", "--sync", str(x), str(y))
        press = XTestClick(run.display)
        start = time.monotonic()
        press.click()
        # The progress texts the window showed on the way, each with when it was first seen.
        shown = {}
        while True:
            widgets = run.widgets()
            if h.page_shown(widgets) == "state_clean_complete":
                break
            for w in widgets:
                if w.host == h.MAIN_TITLE and w.name == "clean_phase" and w.text not in shown:
                    shown[w.text] = time.monotonic() - start
            if time.monotonic() - start > LIMIT:
                raise h.RunFailed("no clean result within %d s" % LIMIT)
            time.sleep(0.005)
        took = time.monotonic() - start
        press.close()
        if len(shown) > 1:
            times = sorted(shown.values())
            gap = max(b - a for a, b in zip(times, times[1:] + [took]))
            h.log("%d progress texts shown, the first at %.3f s, the longest time without a new one %.3f s" %
                  (len(shown), times[0], gap))
        failed = run.named("clean_failed_size")
        if failed and failed[0].text != "0 B":
            raise h.RunFailed("the window says %s not cleaned" % failed[0].text)
        run.close()
    check_cleaned(tree, files)
    return took


def cli_clean(build, tree, files, work):
    home = os.path.join(work, "cli_home")
    os.makedirs(home, exist_ok=True)
    proc = subprocess.Popen([os.path.join(build, "tools/sncli"), "--mode", "dup", "--root", tree, "--home", home,
                             "--system-root", os.path.join(work, "cli_system"), "--protect", "--clean-rows",
                             "all-but-first-per-group"], stdout=subprocess.PIPE,
                            text=True)
    for line in proc.stdout:
        if line.startswith("performance "):
            break
    start = time.monotonic()
    line = ""
    for line in proc.stdout:
        if line.startswith("clean "):
            break
    took = time.monotonic() - start
    proc.stdout.read()
    proc.wait()
    m = re.match(r"clean targets=(\d+) processed=\d+ cleaned=(\d+) failed=(\d+)", line)
    if not m or int(m.group(2)) != files // 2 or m.group(3) != "0" or proc.returncode != 0:
        raise h.RunFailed("sncli: %r, exit %d" % (line, proc.returncode))
    check_cleaned(tree, files)
    return took


def main():
    args = [a for a in sys.argv[1:] if a != "--unsynced"]
    synced = len(args) == len(sys.argv) - 1
    build, tree, files = args[0], os.path.abspath(args[1]), int(args[2])
    rounds = int(args[3]) if len(args) > 3 else 5
    h.LSAN_SUPPRESSIONS = os.path.join(HERE, "..", "..", "tests", "e2e", "lsan.supp")  # sanitizer builds
    base = tempfile.mkdtemp(prefix="brevalo-bench-e2e-")
    window, cli = [], []
    for r in range(rounds):
        # Written back and on disk before each side, so neither cleans while the other's copies
        # are still being written out.
        make_duplicates.make(tree, files)
        if synced:
            os.sync()
        cli.append(cli_clean(build, tree, files, base))
        make_duplicates.make(tree, files)
        if synced:
            os.sync()
        window.append(window_clean(build, tree, files, os.path.join(base, "run")))
        print("round %d: window %.3f s, sncli %.3f s (%d files removed)" % (r + 1, window[-1], cli[-1], files // 2),
              flush=True)
    wm, cm = statistics.median(window), statistics.median(cli)
    print("duplicate clean of %d files (%s), click to result shown / sncli --clean-rows (median of %d): %.3f s / "
          "%.3f s = %.2f (goal <= 1.3)" % (files, "synced" if synced else "unsynced", rounds, wm, cm, wm / cm))
    h.remove_work(base)


if __name__ == "__main__":
    main()
