"""One end-to-end run of the windowed program on a virtual screen of its own.

A run starts Xvfb (-displayfd, 1280x800x24), lays out a hard-linked copy of the program folder
with the test signature database and the shipped junk rules, and starts the program in folders
of its own with the UI probe on. It follows the probe document and the kit's widget map, clicks
and types with xdotool as a person would, keeps screenshots and ends the program through
"btn_close" and Enter. Every wait has a limit; a failure names what was waited for and leaves
the screenshot, the probe history and the program's standard error in the log.
"""

import argparse
import hashlib
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import time

WAIT_LIMIT = 60.0  # seconds; generous, for a loaded two-core machine under the sanitizers
PROBE_FILE = "sarnovel_ui_probe.json"
MAIN_TITLE = "Brevalo"
THREAT_MARKER = b"SARNOVEL-TEST-THREAT-MARKER-7f3a"
THREAT_NAME = "Sarnovel.Test.Threat"
TEST_DATABASE = "sarnovel-test.ndb"


# The root widget of each page the content area shows, by the probe's ui_state. A page switch
# replaces the old page's widgets with the new one's in one present, so the map names one root.
MODULES = ("junk", "large", "duplicate", "virus")
PAGE_ROOTS = {
    "Start": tuple("page_" + m for m in MODULES),
    "Scanning": tuple("state_scanning_" + m for m in MODULES),
    "GenerateReport": ("state_generate_report",),
    "Report": tuple("report_" + m for m in MODULES),
    "Cleaning": ("state_cleaning",),
    "CleanComplete": ("state_clean_complete",),
    "FoundNothing": ("state_found_nothing",),
}
ALL_PAGE_ROOTS = frozenset(root for roots in PAGE_ROOTS.values() for root in roots)


def page_shown(widgets):
    """The root of the page the main window's content area showed at its latest present, or None."""
    roots = [w.name for w in widgets if w.host == MAIN_TITLE and w.name in ALL_PAGE_ROOTS]
    return roots[0] if len(roots) == 1 else None


# What the program writes into its own folder while it runs. A program started in the build's
# folder (other X11 tests do) leaves them there; linked, every run would write into the same file
# and read the others' lines (a download log saying "database.ready" before this run's download).
RUN_OUTPUTS = ("virusdb-download.log", "sarnovel_ui_probe.json", "sarnovel_menu_probe.json",
               "caption-buttons-dump.txt")


def link_program_folder(built, folder):
    """Hard links of everything the build put in the program folder (not what a program run left
    there), then the worker's database in the shipped folder form (new files, never written
    through a link): the placeholder main.cvd makes the folder a database; the worker reads the
    test signatures while SARNOVEL_VIRUS_DB_FILE names them."""
    for where, dirs, files in os.walk(built):
        rel = os.path.relpath(where, built)
        for d in dirs:
            os.makedirs(os.path.join(folder, rel, d), exist_ok=True)
        for name in files:
            if rel == "." and (name in RUN_OUTPUTS or name.startswith(tuple(n + "." for n in RUN_OUTPUTS))):
                continue
            os.link(os.path.join(where, name), os.path.join(folder, rel, name))
    for sub, files in (("database", {TEST_DATABASE: "%s:0:*:%s\n" % (THREAT_NAME, THREAT_MARKER.hex()),
                                     "main.cvd": "placeholder\n"}),
                       ("certs", {"clamav.crt": "test certificate\n"})):
        where = os.path.join(folder, "VirusWorker", sub)
        os.makedirs(where, exist_ok=True)
        for name in os.listdir(where):
            os.unlink(os.path.join(where, name))
        for name, text in files.items():
            with open(os.path.join(where, name), "w") as f:
                f.write(text)


class RunFailed(Exception):
    pass


_T0 = time.monotonic()


def log(text):
    print("[%6.2f] %s" % (time.monotonic() - _T0, text), flush=True)


class Widget:
    def __init__(self, host, name, left, top, right, bottom, enabled, text=""):
        self.host, self.name, self.enabled, self.text = host, name, enabled, text
        self.left, self.top, self.right, self.bottom = left, top, right, bottom

    @property
    def centre(self):
        return (self.left + self.right) // 2, (self.top + self.bottom) // 2

    def crop(self):
        """ImageMagick's geometry of the rectangle."""
        return "%dx%d+%d+%d" % (self.right - self.left, self.bottom - self.top, self.left, self.top)


def read_widget_map(path):
    """The map's widgets; [] while there is no map yet. A map written with texts has an eighth
    field, the widget's text."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except FileNotFoundError:
        return []
    widgets = []
    for line in text.split("\n"):
        if not line or line.startswith("#"):  # the map's first line
            continue
        parts = line.split("\t")
        if len(parts) not in (7, 8):
            raise RunFailed("widget map line of %d fields: %r" % (len(parts), line))
        widgets.append(Widget(parts[0], parts[1], *(int(p) for p in parts[2:6]), parts[6] == "1", *parts[7:]))
    return widgets


def tree_listing(root):
    """Relative path -> "file <sha256> <size>", "link <target>" or "dir" for everything below."""
    listing = {}
    root_b = os.fsencode(root)
    for folder, dirs, files in os.walk(root_b):
        for name in dirs + files:
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, root_b).decode("utf-8", "surrogateescape")
            st = os.lstat(full)
            if stat.S_ISLNK(st.st_mode):
                listing[rel] = "link " + os.fsdecode(os.readlink(full))
            elif stat.S_ISDIR(st.st_mode):
                listing[rel] = "dir"
            else:
                digest = hashlib.sha256()
                with open(full, "rb") as f:
                    for block in iter(lambda: f.read(1 << 20), b""):
                        digest.update(block)
                listing[rel] = "file %s %d" % (digest.hexdigest(), st.st_size)
    return listing


class Run:
    """One program on one screen. Use as a context manager; `work` is emptied first."""

    SCREEN = "1280x800x24"  # Xvfb's screen 0

    def __init__(self, name, program, work, shots, env=None):
        self.name = name
        self.program = program
        self.work = work
        self.shots = shots
        self.extra_env = dict(env or {})
        self.xvfb = None
        self.proc = None
        self.helpers = []  # processes of the run besides the program and the screen
        self.display = None
        self.history = []  # (probe_sequence, ui_state) of each document read
        self.states = []  # ui_state values seen, consecutive repeats folded
        self.kept_shots = []
        self.started = time.monotonic()
        if os.path.exists(work) and os.geteuid() == 0:
            # A run killed midway may have left its unremovable file immutable.
            subprocess.run(["chattr", "-R", "-i", work], stderr=subprocess.DEVNULL, check=False)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        os.makedirs(shots, exist_ok=True)
        for folder in ("program", "home", "user", "system", "canary", "config", "data", "cache", "probe_config",
                       "runtime"):
            os.makedirs(self.path(folder))
        os.chmod(self.path("runtime"), 0o700)

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    # --- start and end

    def __enter__(self):
        return self

    def __exit__(self, kind, value, tb):
        if kind is not None:
            self.report_failure(value)
        self.stop_everything()
        return False

    def lay_out_program_folder(self):
        link_program_folder(os.path.dirname(self.program), self.path("program"))

    def start_screen(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            # -noreset: resources merged with xrdb before the program starts (Xft.dpi) outlive xrdb.
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.SCREEN, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=open(self.path("xvfb.log"), "w"))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + WAIT_LIMIT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise RunFailed("Xvfb named no display")
        self.display = ":" + number.decode().strip()

    def environment(self):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("SARNOVEL_", "XDG_", "BREVALO_")) and key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update({
            "DISPLAY": self.display,
            "HOME": self.path("user"),
            "XDG_CONFIG_HOME": self.path("config"),
            "XDG_DATA_HOME": self.path("data"),
            "XDG_CACHE_HOME": self.path("cache"),
            "XDG_RUNTIME_DIR": self.path("runtime"),
            "TMPDIR": self.path("runtime"),
            "LSAN_OPTIONS": "suppressions=" + LSAN_SUPPRESSIONS,
            "SARNOVEL_UI_PROBE": "1",
            "SARNOVEL_UI_PROBE_CONFIG_ROOT": self.path("probe_config"),
            "SARNOVEL_USER_HOME": self.path("home"),
            "SARNOVEL_SYSTEM_ROOT": self.path("system"),
            "SARNOVEL_VIRUS_DB_FILE": TEST_DATABASE,
            "BREVALO_TEST_WIDGET_MAP": self.path("widget_map.txt"),
        })
        env.update(self.extra_env)
        return env

    def start(self):
        self.lay_out_program_folder()
        self.start_screen()
        self.stderr = open(self.path("program.stderr"), "w")
        self.proc = subprocess.Popen([os.path.join(self.path("program"), "OvBrevaloTessin")], cwd=self.path("user"),
                                     env=self.environment(), stdout=self.stderr, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        self.wait_probe(lambda d: d.get("sessions_ready") and d.get("shell_init_complete"), "sessions ready")
        self.widget(MAIN_TITLE, "content_host")

    def close(self):
        """"btn_close", Enter on the question: exit code 0, no worker left, no probe temporary."""
        self.click("btn_close")
        self.wait_question()
        self.key("Return")
        try:
            code = self.proc.wait(WAIT_LIMIT)
        except subprocess.TimeoutExpired:
            raise RunFailed("the program did not end within %d s of the close question" % WAIT_LIMIT)
        if code != 0:
            raise RunFailed("the program ended with %d" % code)
        left = self.wait_processes_gone()
        if left:
            raise RunFailed("processes left after the program ended: %s" % left)
        temporaries = [n for n in os.listdir(self.path("program")) if n.startswith(PROBE_FILE + ".tmp")]
        if temporaries:
            raise RunFailed("probe temporaries left: %s" % temporaries)
        log("%s: closed with 0, nothing left running" % self.name)

    def wait_processes_gone(self):
        """What of the run is still listed once the program ended and a moment passed: a worker the
        program killed on its way out is listed until the kernel has torn it down, which takes
        longer than the program's own wait on a loaded machine."""
        deadline = time.monotonic() + WAIT_LIMIT
        while self.our_processes() and time.monotonic() < deadline:
            time.sleep(0.1)
        return self.our_processes()

    def our_processes(self):
        """Processes whose program lies in this run's folder (the program, its virus worker)."""
        mine = []
        prefix = os.path.realpath(self.work) + os.sep
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                exe = os.readlink("/proc/%s/exe" % pid)
            except OSError:
                continue
            if exe.startswith(prefix):
                mine.append("%s %s" % (pid, exe))
        return mine

    def stop_everything(self):
        for helper in self.helpers:
            if helper.poll() is None:
                helper.kill()
            helper.wait()
        if self.proc is not None and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        for entry in self.our_processes():
            try:
                os.kill(int(entry.split()[0]), signal.SIGKILL)
            except OSError:
                pass
        if self.xvfb is not None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()

    def report_failure(self, error):
        log("%s FAILED: %s" % (self.name, error))
        if self.display is not None:
            try:
                self.screenshot("failure")
            except Exception as shot_error:  # the screen may be gone with what failed
                log("no failure screenshot: %s" % shot_error)
        log("probe history (sequence, ui_state): %s" % self.history)
        try:
            with open(self.path("program", PROBE_FILE)) as f:
                log("last probe document:\n" + f.read())
        except OSError:
            log("no probe document")
        try:
            with open(self.path("program.stderr"), errors="replace") as f:
                text = f.read()
            log("program output (last 6000 characters):\n" + text[-6000:])
        except OSError:
            pass

    # --- reading

    def probe(self):
        """The probe's whole document, or None while there is none; notes its state."""
        try:
            with open(self.path("program", PROBE_FILE), encoding="utf-8") as f:
                text = f.read()
        except FileNotFoundError:
            return None
        document = json.loads(text)  # replaced as a whole: never half a document
        entry = (document["probe_sequence"], document["ui_state"])
        if not self.history or self.history[-1] != entry:
            self.history.append(entry)
        if not self.states or self.states[-1] != document["ui_state"]:
            self.states.append(document["ui_state"])
        return document

    def wait_probe(self, condition, what, limit=WAIT_LIMIT):
        deadline = time.monotonic() + limit
        while True:
            if self.proc.poll() is not None:
                raise RunFailed("the program ended with %s while waiting for %s" % (self.proc.returncode, what))
            document = self.probe()
            if document is not None and condition(document):
                return document
            if time.monotonic() > deadline:
                raise RunFailed("no probe document with %s within %d s" % (what, limit))
            time.sleep(0.02)

    def wait_state(self, state, limit=WAIT_LIMIT):
        """The probe's document once it says `state` and the window shows that state's page: the
        probe is written as the page is made, the map once it is presented, and a click goes to
        the widgets presented."""
        return self.wait_probe(lambda d: d["ui_state"] == state and page_shown(self.widgets()) in PAGE_ROOTS[state],
                               'ui_state "%s" with its page shown' % state, limit)

    def wait_page(self, root, limit=WAIT_LIMIT):
        """Until the map shows the page `root` in the content area."""
        return self.wait_for(lambda ws: page_shown(ws) == root, 'the page "%s" shown' % root, limit)

    def show_module(self, module):
        """"nav_<module>", then the map until it shows the module's start page: a widget of the
        page being replaced may still be in the map (the switch not yet presented)."""
        self.click("nav_" + module)
        self.wait_page("page_" + module)

    def widgets(self):
        return read_widget_map(self.path("widget_map.txt"))

    def widget(self, host, name, enabled=True, limit=WAIT_LIMIT):
        """The widget once the map shows it (and, by default, enabled)."""
        deadline = time.monotonic() + limit
        while True:
            self.probe()
            for w in self.widgets():
                if w.host == host and w.name == name and (w.enabled or not enabled):
                    return w
            if self.proc.poll() is not None:
                raise RunFailed("the program ended with %s while waiting for %s" % (self.proc.returncode, name))
            if time.monotonic() > deadline:
                raise RunFailed('"%s" of "%s" not shown%s within %d s' %
                                (name, host, " enabled" if enabled else "", limit))
            time.sleep(0.02)

    def wait_for(self, condition, what, limit=WAIT_LIMIT):
        """Polls the map (and the program's life) until `condition(widgets)` gives a true value."""
        deadline = time.monotonic() + limit
        while True:
            self.probe()
            widgets = self.widgets()
            found = condition(widgets)
            if found:
                return found
            if self.proc.poll() is not None:
                raise RunFailed("the program ended with %s while waiting for %s" % (self.proc.returncode, what))
            if time.monotonic() > deadline:
                raise RunFailed("%s not seen within %d s; map:\n%s" %
                                (what, limit, "\n".join("%s %s %r" % (w.host, w.name, w.text) for w in widgets)))
            time.sleep(0.02)

    def wait_question(self):
        """A question host besides the main window, with its first button."""
        deadline = time.monotonic() + WAIT_LIMIT
        while True:
            self.probe()
            for w in self.widgets():
                if w.host != MAIN_TITLE and w.name == "btn_ok" and w.enabled:
                    return w
            if time.monotonic() > deadline:
                raise RunFailed("no question with \"btn_ok\" shown within %d s" % WAIT_LIMIT)
            time.sleep(0.02)

    def wait_question_gone(self):
        deadline = time.monotonic() + WAIT_LIMIT
        while any(w.host != MAIN_TITLE for w in self.widgets()):
            if time.monotonic() > deadline:
                raise RunFailed("the question stayed open %d s after its answer" % WAIT_LIMIT)
            time.sleep(0.02)

    # --- acting

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env={"DISPLAY": self.display, "PATH": os.environ["PATH"]}, check=True)

    def click(self, name, host=MAIN_TITLE):
        """One click (press and release together) at the widget's centre once the map shows it
        enabled. A step that changes the page waits for the new page first (wait_state,
        show_module), so the widget is the one presented."""
        x, y = self.widget(host, name).centre
        self.xdotool("mousemove", str(x), str(y), "click", "1")
        log("%s: clicked %s at %d,%d" % (self.name, name, x, y))

    def key(self, key):
        self.xdotool("key", key)
        log("%s: key %s" % (self.name, key))

    def wait_drawn(self, name, host=MAIN_TITLE):
        """Until the widget's rectangle on the screen shows more than two colours: its window is
        drawn there (a window mapped again keeps its old map, written only when lines change)."""
        w = self.widget(host, name, enabled=False)
        shot = self.path("drawn.png")
        deadline = time.monotonic() + WAIT_LIMIT
        while True:
            subprocess.run(["import", "-window", "root", shot], env={"DISPLAY": self.display, "PATH": os.environ["PATH"]},
                           check=True)
            if self.colours(shot, w) > 2:
                return w
            if time.monotonic() > deadline:
                raise RunFailed('"%s" not drawn within %d s' % (name, WAIT_LIMIT))
            time.sleep(0.1)

    def screenshot(self, label):
        path = os.path.join(self.shots, "%s_%s.png" % (self.name, label))
        subprocess.run(["import", "-window", "root", path], env={"DISPLAY": self.display, "PATH": os.environ["PATH"]},
                       check=True)
        self.kept_shots.append(path)
        log("screenshot: " + path)
        return path

    # --- looking at screenshots

    def pixels(self, shot, w):
        """The widget's rectangle of a screenshot as RGB bytes."""
        out = subprocess.run(["convert", shot, "-crop", w.crop(), "+repage", "-depth", "8", "rgb:-"],
                             stdout=subprocess.PIPE, check=True).stdout
        if len(out) != 3 * (w.right - w.left) * (w.bottom - w.top):
            raise RunFailed("the crop of %s is %d bytes" % (w.name, len(out)))
        return out

    def colours(self, shot, w):
        data = self.pixels(shot, w)
        return len({data[i:i + 3] for i in range(0, len(data), 3)})

    def differing_pixels(self, shot_a, shot_b, w):
        a, b = self.pixels(shot_a, w), self.pixels(shot_b, w)
        return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])

    def elapsed(self):
        return time.monotonic() - self.started


LSAN_SUPPRESSIONS = ""


def check(condition, text):
    if not condition:
        raise RunFailed(text)


def check_states(seen, expected, required):
    """The states seen are in the expected order (passing states a poll may miss), and each
    required one was seen."""
    position = 0
    for state in seen:
        while position < len(expected) and expected[position] != state:
            position += 1
        if position == len(expected):
            raise RunFailed("states seen %s are not in the order %s" % (seen, expected))
        position += 1
    missing = [s for s in required if s not in seen]
    check(not missing, "states %s never seen (seen: %s)" % (missing, seen))


def remove_work(work):
    """A passed run's folders go; its screenshots stay in the shots folder."""
    shutil.rmtree(work, ignore_errors=True)


def run_main(runs, run_class, prefix="", extra_arguments=(), skip=None, missing=None):
    """The command line both run scripts share: the named run in its own work folder, removed
    when it passed. `extra_arguments`: (flag, help) pairs; `skip(args)`: why this machine cannot
    run it (not the build's doing), or None; `missing(args)`: what the build left out that the
    run needs, or None: a run without it fails, as the build's own tests of the same files do.
    Exit codes: 0 passed, 1 failed, 77 skipped."""
    parser = argparse.ArgumentParser()
    for flag in ("--program", "--rules", "--lsan", "--work", "--shots"):
        parser.add_argument(flag, required=True)
    for flag, text in extra_arguments:
        parser.add_argument(flag, help=text)
    parser.add_argument("run", choices=sorted(runs))
    args = parser.parse_args()
    global LSAN_SUPPRESSIONS
    LSAN_SUPPRESSIONS = args.lsan
    reason = skip(args) if skip else None
    if reason:
        print("SKIPPED: " + reason, flush=True)
        return 77
    reason = missing(args) if missing else None
    if reason:
        print("FAILED: " + reason, flush=True)
        return 1
    name = prefix + args.run
    work = os.path.join(args.work, name)
    try:
        with run_class(name, args.program, work, args.shots) as run:
            runs[args.run](run, args)
    except RunFailed:
        return 1
    log("%s passed in %.1f s; screenshots: %s" % (name, run.elapsed(), " ".join(run.kept_shots)))
    remove_work(work)
    return 0
