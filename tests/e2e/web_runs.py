"""End-to-end runs of the program's about dialog (ui_demo about: the program's web dialog, with
the engine started through the program's own start-up host) on a screen of its own. The pages
come from a loopback HTTPS server the run starts with a CA it makes, named in config.ini as the
program's CaFile, or from the program folder; a certificate of another CA, a refused connection
and a 404 take the dialog's error road. Each run keeps its screenshots.

usage: web_runs.py --demo UI_DEMO --server LOOPBACK_SERVER --lsan SUPPRESSIONS --work DIR --shots DIR RUN
"""

import argparse
import os
import queue
import shutil
import signal
import subprocess
import sys
import threading
import time

import e2e_harness as h
from e2e_harness import RunFailed, check, log

ABOUT_PAGE = ("<html><body style='width:420px;height:260px'><h1>About Brevalo</h1>"
              "<p>Version 2.0.5 from the <b>%s</b></p></body></html>")
# The dialog gives a web address that never finishes loading 31 s of wall clock; the rest is room on a loaded machine.
ERROR_LIMIT = 31 + h.WAIT_LIMIT


class DemoRun(h.Run):
    def __init__(self, name, demo, work, shots):
        super().__init__(name, demo, work, shots)
        self.servers = []
        self.lines = queue.Queue()

    def lay_out_program_folder(self):
        """The demo, the engine module and the kit's font aliases, as in the program folder."""
        built = os.path.dirname(self.program)
        for name in ("ui_demo", "node.dll", "kit-fonts.conf"):
            os.link(os.path.join(built, name), self.path("program", name))

    def environment(self):
        """As a user starts it: no probe, so the configuration is the one under XDG_CONFIG_HOME."""
        return {key: value for key, value in super().environment().items() if not key.startswith("SARNOVEL_UI_PROBE")}

    def serve(self, root, ca_out):
        port_file = self.path(os.path.basename(ca_out) + ".port")
        self.servers.append(subprocess.Popen([self.server, "--tls", "--ca-out", ca_out, "--root", root,
                                              "--port-file", port_file], stdout=subprocess.DEVNULL,
                                             stderr=open(self.path("server.log"), "a")))
        deadline = time.monotonic() + h.WAIT_LIMIT
        while not (os.path.exists(port_file) and open(port_file).read().strip()):
            check(self.servers[-1].poll() is None, "the loopback server ended with %s" % self.servers[-1].returncode)
            check(time.monotonic() < deadline, "the loopback server named no port within %d s" % h.WAIT_LIMIT)
            time.sleep(0.05)
        return "https://127.0.0.1:%s/" % open(port_file).read().strip()

    def configure_ca(self, ca):
        os.makedirs(self.path("config", "OvBrevaloTessin"), exist_ok=True)
        with open(self.path("config", "OvBrevaloTessin", "config.ini"), "w") as f:
            f.write("[Online]\nCaFile=%s\n" % ca)

    def show_about(self, address):
        """Starts the about dialog on `address`; its lines arrive in self.lines."""
        self.stderr = open(self.path("demo.stderr"), "a")
        self.proc = subprocess.Popen([self.path("program", "ui_demo"), "about", address], cwd=self.path("user"),
                                     env=self.environment(), stdout=subprocess.PIPE, stderr=self.stderr,
                                     start_new_session=True, text=True)
        self.lines = queue.Queue()
        proc, lines = self.proc, self.lines
        threading.Thread(target=lambda: [lines.put(line.strip()) for line in proc.stdout], daemon=True).start()
        log("%s: about dialog on %s" % (self.name, address))

    def wait_state(self, want, limit):
        """The dialog's next state other than "loading"; fails unless it begins with `want`."""
        deadline = time.monotonic() + limit
        while True:
            try:
                line = self.lines.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                raise RunFailed("no state after loading within %d s (the demo: %s)" % (limit, self.proc.poll()))
            if line.startswith("state ") and line != "state loading":
                check(line.startswith("state " + want), "the dialog shows %r, not %s" % (line, want))
                return line

    def wait_faded_in(self):
        """Until the demo's shown windows are opaque: the dialog fades in once its state is known,
        its window carrying _NET_WM_WINDOW_OPACITY until the fade ends (set before the state is
        said)."""
        deadline = time.monotonic() + h.WAIT_LIMIT
        env = {"DISPLAY": self.display, "PATH": os.environ["PATH"]}
        while True:
            windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.split()
            fading = [w for w in windows if "not found" not in subprocess.run(
                ["xprop", "-id", w, "_NET_WM_WINDOW_OPACITY"], env=env, stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL, text=True).stdout]
            if windows and not fading:
                return
            check(self.proc.poll() is None, "the demo ended with %s" % self.proc.poll())
            check(time.monotonic() < deadline, "the dialog was not opaque within %d s (windows %s, fading %s)" %
                  (h.WAIT_LIMIT, windows, fading))
            time.sleep(0.05)

    def end_dialog(self):
        os.killpg(self.proc.pid, signal.SIGTERM)
        self.proc.wait(h.WAIT_LIMIT)
        self.proc = None

    def stop_everything(self):
        for server in self.servers:
            if server.poll() is None:
                server.terminate()
            server.wait()
        super().stop_everything()


def run_pages(run, args):
    """A page from the HTTPS server trusted through config.ini, then a page of the program folder."""
    served = run.path("served")
    os.makedirs(served)
    with open(os.path.join(served, "about.html"), "w") as f:
        f.write(ABOUT_PAGE % "loopback server")
    base = run.serve(served, run.path("ca.pem"))
    run.configure_ca(run.path("ca.pem"))
    run.show_about(base + "about.html")
    state = run.wait_state("loaded", h.WAIT_LIMIT)
    check(state == "state loaded 434 274", "the page's own size is not the dialog's: %r" % state)
    run.wait_faded_in()
    run.screenshot("https_page")
    run.end_dialog()

    with open(run.path("program", "about.html"), "w") as f:
        f.write(ABOUT_PAGE % "program folder")
    run.show_about("file://" + run.path("program", "about.html"))
    state = run.wait_state("loaded", h.WAIT_LIMIT)
    check(state == "state loaded 434 274", "the local page's size is not the dialog's: %r" % state)
    run.wait_faded_in()
    run.screenshot("local_page")
    run.end_dialog()


def error_road(address_of):
    def run_error(run, args):
        address = address_of(run)
        run.show_about(address)
        run.wait_state("error", ERROR_LIMIT)
        run.wait_faded_in()
        run.screenshot("error_panel")
        run.end_dialog()
    return run_error


def bad_certificate(run):
    """A server whose CA the program was never told of."""
    served = run.path("served")
    os.makedirs(served)
    with open(os.path.join(served, "about.html"), "w") as f:
        f.write(ABOUT_PAGE % "stranger")
    trusted = run.serve(served, run.path("trusted-ca.pem"))
    stranger = run.serve(served, run.path("other-ca.pem"))
    check(trusted != stranger, "two servers on one port")
    run.configure_ca(run.path("trusted-ca.pem"))
    return stranger + "about.html"


def refused(run):
    """A port that was listening a moment ago."""
    served = run.path("served")
    os.makedirs(served)
    base = run.serve(served, run.path("ca.pem"))
    run.configure_ca(run.path("ca.pem"))
    server = run.servers.pop()
    server.terminate()
    server.wait()
    return base + "about.html"


def not_found(run):
    served = run.path("served")
    os.makedirs(served)
    base = run.serve(served, run.path("ca.pem"))
    run.configure_ca(run.path("ca.pem"))
    return base + "missing.html"


RUNS = {
    "pages": run_pages,
    "bad_certificate": error_road(bad_certificate),
    "refused": error_road(refused),
    "not_found": error_road(not_found),
}


def main():
    parser = argparse.ArgumentParser()
    for flag in ("--demo", "--server", "--lsan", "--work", "--shots"):
        parser.add_argument(flag, required=True)
    parser.add_argument("run", choices=sorted(RUNS))
    args = parser.parse_args()
    h.LSAN_SUPPRESSIONS = args.lsan
    name = "web_" + args.run
    work = os.path.join(args.work, name)
    try:
        with DemoRun(name, args.demo, work, args.shots) as run:
            run.server = args.server
            run.lay_out_program_folder()
            run.start_screen()
            RUNS[args.run](run, args)
    except RunFailed:
        return 1
    log("%s passed in %.1f s; screenshots: %s" % (name, run.elapsed(), " ".join(run.kept_shots)))
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
