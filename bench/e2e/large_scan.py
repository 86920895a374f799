"""A large-file scan of the bench tree through the window (the click on "button_scan" to the
report list shown, read from the widget map) beside `sncli --mode large` on the same tree, in one
run, alternating, on a virtual screen of its own; the program is started as a user starts it.
usage: large_scan.py BUILD TREE [ROUNDS]"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.dont_write_bytecode = True

import e2e_harness as h  # noqa: E402
import shell_runs as s  # noqa: E402


def window_scan(build, tree, work):
    with s.UserRun("bench_large", os.path.join(build, "app/shell/brevalo/OvBrevaloTessin"), work,
                   os.path.join(work, "..", "shots")) as run:
        with open(run.path("config", "user-dirs.dirs"), "w") as f:
            for key in ("DESKTOP", "DOWNLOAD", "DOCUMENTS", "MUSIC", "PICTURES", "VIDEOS"):
                f.write('XDG_%s_DIR="%s"\n' % (key, tree))
        run.start()
        run.click_until("nav_large", "the large-file page", s.shown("start_add_folder"))
        run.wait_page("page_large")
        w = run.widget(h.MAIN_TITLE, "button_scan")
        x, y = w.centre
        run.xdotool("mousemove", str(x), str(y))
        start = time.monotonic()
        run.xdotool("click", "1")
        while not any(v.name == "report_large_list" for v in run.widgets()):
            if time.monotonic() - start > 600:
                raise h.RunFailed("no report within 600 s")
            time.sleep(0.005)
        took = time.monotonic() - start
        rows = len(run.named("report_row_name"))
        run.close()
    return took, rows


def cli_scan(build, tree, work):
    home = os.path.join(work, "cli_home")
    os.makedirs(home, exist_ok=True)
    start = time.monotonic()
    subprocess.run([os.path.join(build, "tools/sncli"), "--mode", "large", "--root", tree, "--home", home,
                    "--system-root", os.path.join(work, "cli_system"), "--protect"], stdout=subprocess.DEVNULL,
                   check=True)
    return time.monotonic() - start


def main():
    build, tree = sys.argv[1], os.path.abspath(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    h.LSAN_SUPPRESSIONS = os.path.join(HERE, "..", "..", "tests", "e2e", "lsan.supp")  # sanitizer builds
    base = tempfile.mkdtemp(prefix="brevalo-bench-e2e-")
    window, cli = [], []
    for r in range(rounds):
        cli.append(cli_scan(build, tree, base))
        took, rows = window_scan(build, tree, os.path.join(base, "run"))
        window.append(took)
        print("round %d: window %.3f s (%d rows shown), sncli %.3f s" % (r + 1, took, rows, cli[-1]), flush=True)
    wm, cm = statistics.median(window), statistics.median(cli)
    print("large-file scan, click to report shown / sncli --mode large (median of %d): %.3f s / %.3f s = %.2f "
          "(goal <= 1.2)" % (rounds, wm, cm, wm / cm))
    h.remove_work(base)


if __name__ == "__main__":
    main()
