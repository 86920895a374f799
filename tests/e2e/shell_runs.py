"""End-to-end runs of the shell's own paths with the program started as a user starts it: no UI
probe, the home in HOME, settings in $XDG_CONFIG_HOME/OvBrevaloTessin. What a run reads is what a
user sees (the widget map's names, places, states and texts; screenshots), the diagnostic log
and the files on disk. The only program variable is SARNOVEL_VIRUS_DB_FILE, for the virus runs,
with the probe switch that hands it on to the worker; the hooks run starts it with one test
variable at a time and checks that none of them acts.

usage: shell_runs.py --program PATH --rules JUNK_RULES --lsan SUPPRESSIONS --work DIR --shots DIR
                     [--server PATH] [--resources DIR] [--planted PATH] [--snvirus PATH] RUN
"""

import os
import re
import stat
import subprocess
import sys
import time

import e2e_fixtures as fx
import e2e_harness as h
from e2e_harness import MAIN_TITLE, RunFailed, check, log
from e2e_runs import JUNK_FOLDERS, Trees, format_byte_size, sizes

LANG = "zh_CN.UTF-8"


class UserRun(h.Run):
    """The program as a user starts it, on a screen of its own."""

    def __init__(self, name, program, work, shots, env=None):
        super().__init__(name, program, work, shots, env)
        os.makedirs(self.path("bin"))  # stand-ins first in PATH

    def environment(self):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("SARNOVEL_", "XDG_", "BREVALO_", "LC_")) and
               key not in ("DISPLAY", "WAYLAND_DISPLAY", "LANGUAGE", "LANG")}
        env.update({
            "DISPLAY": self.display,
            "HOME": self.path("home"),
            "XDG_CONFIG_HOME": self.path("config"),
            "XDG_DATA_HOME": self.path("data"),
            "XDG_CACHE_HOME": self.path("cache"),
            "XDG_RUNTIME_DIR": self.path("runtime"),
            "TMPDIR": self.path("runtime"),
            "LANG": LANG,
            "PATH": self.path("bin") + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "LSAN_OPTIONS": "suppressions=" + h.LSAN_SUPPRESSIONS,
            "BREVALO_TEST_WIDGET_MAP": self.path("widget_map.txt"),
            "BREVALO_TEST_WIDGET_MAP_TEXTS": "1",
        })
        env.update(self.extra_env)
        return env

    def lay_out_program_folder(self):
        h.link_program_folder(os.path.dirname(self.program), self.path("program"))

    def start(self):
        self.lay_out_program_folder()
        self.start_screen()
        self.launch()

    def launch(self):
        self.stderr = open(self.path("program.stderr"), "a")
        self.proc = subprocess.Popen([os.path.join(self.path("program"), "OvBrevaloTessin")], cwd=self.path("home"),
                                     env=self.environment(), stdout=self.stderr, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        self.widget(MAIN_TITLE, "content_host")
        self.widget(MAIN_TITLE, "button_scan")

    def widgets(self):
        return h.read_widget_map(self.path("widget_map.txt"))

    def named(self, name, host=MAIN_TITLE):
        """The widgets of that name shown now, in tree order."""
        return [w for w in self.widgets() if w.host == host and w.name == name]

    def wait_text(self, name, what, test, host=MAIN_TITLE):
        return self.wait_for(lambda ws: next((w for w in ws if w.host == host and w.name == name and test(w.text)),
                                             None), what)

    def click_until(self, name, what, condition, host=MAIN_TITLE):
        """A click, then the map until `condition(widgets)`. A click the window never acts on
        fails the run, with a screenshot of the window as it was left."""
        self.click(name, host)
        try:
            return self.wait_for(condition, what)
        except RunFailed as error:
            if self.proc.poll() is None:
                self.screenshot("lost_click_" + name)
                raise RunFailed("the click on %s was not acted on: %s" % (name, error))
            raise

    def probe(self):
        return None  # no probe: what the window shows is all there is

    def diagnostic_log(self):
        try:
            with open(self.path("program", "virusdb-download.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def report_failure(self, error):
        super().report_failure(error)
        try:
            with open(self.path("widget_map.txt"), encoding="utf-8", errors="replace") as f:
                log("widget map:\n" + f.read())
        except OSError:
            pass
        log("diagnostic log (last 4000 characters):\n" + self.diagnostic_log()[-4000:])

    def close(self):
        """"btn_close", Enter on the question: exit code 0, nothing of the run left running."""
        self.click("btn_close")
        self.wait_question()
        self.key("Return")
        try:
            code = self.proc.wait(h.WAIT_LIMIT)
        except subprocess.TimeoutExpired:
            raise RunFailed("the program did not end within %d s of the close question" % h.WAIT_LIMIT)
        check(code == 0, "the program ended with %d" % code)
        left = self.wait_processes_gone()
        check(not left, "processes left after the program ended: %s" % left)
        log("%s: closed with 0, nothing left running" % self.name)


def no_han(text):
    return not any("\u3040" <= c <= "\u30ff" or "\u3400" <= c <= "\u9fff" for c in text)


# --- fixtures of these runs

def junk_home_as_user(run):
    """The click runs' junk home plus a kept file whose name is not UTF-8 beside the documents."""
    selected = fx.junk_home(run.path("home"), run.path("canary"))
    fx.write(os.fsdecode(os.path.join(os.fsencode(run.path("home")), b"Documents/r\xe9sum\xe9.txt")), b"kept\n" * 30)
    return selected


def user_dirs(run, folder):
    """Every user folder of the run's home is `folder`: the scan pages list it once."""
    os.makedirs(os.path.join(run.path("home"), folder), exist_ok=True)
    with open(run.path("config", "user-dirs.dirs"), "w") as f:
        for key in ("DESKTOP", "DOWNLOAD", "TEMPLATES", "PUBLICSHARE", "DOCUMENTS", "MUSIC", "PICTURES", "VIDEOS"):
            f.write('XDG_%s_DIR="$HOME/%s"\n' % (key, folder))


def stand_in_zenity(run, answer):
    """A `zenity` first in PATH that answers a folder pick with `answer` and logs its arguments."""
    script = run.path("bin", "zenity")
    with open(script, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s'\nprintf '%%s\\n' '%s'\n" %
                (run.path("zenity.calls"), answer))
    os.chmod(script, stat.S_IRWXU)


def test_signatures(run, database):
    """The worker loads `database` instead of the installed one; the program hands the variable on
    only in a probed run, whose database runs go ahead as a user's with the probe's allow switch."""
    run.extra_env.update({"SARNOVEL_VIRUS_DB_FILE": database, "SARNOVEL_UI_PROBE": "1",
                          "SARNOVEL_UI_PROBE_ALLOW_VIRUS_DB": "1"})


def shown(name, host=MAIN_TITLE):
    return lambda widgets: next((w for w in widgets if w.host == host and w.name == name), None)


def clean_complete(run, removed_bytes):
    """"button_clean", then the CleanComplete page saying `removed_bytes` cleaned and none failed."""
    done = run.click_until("button_clean", "the CleanComplete page", shown("clean_succeeded_size"))
    check(done.text == format_byte_size(removed_bytes), "the page says %r cleaned, %d bytes (%s) were removed" %
          (done.text, removed_bytes, format_byte_size(removed_bytes)))
    failed = run.named("clean_failed_size")
    check(not failed or failed[0].text == "0 B", "the page says %r failed" % (failed[0].text if failed else ""))
    return run.screenshot("end")


def report_rows(run):
    """The report's row names once its list shows rows."""
    return run.wait_for(lambda ws: [w.text for w in ws if w.host == MAIN_TITLE and w.name == "report_row_name"],
                        "the report's rows")


def folder_rows(run):
    return [w.text for w in run.widgets() if w.host == MAIN_TITLE and w.name.startswith("start_root_") and
            not w.name.startswith("start_root_row")]


# --- the runs

def run_junk(run, args):
    selected = junk_home_as_user(run)
    trees = Trees(run)
    selected_bytes = sizes(run.path("home"), selected)
    run.start()
    run.click_until("button_scan", "the report", shown("report_junk_tree"))
    report_rows(run)
    report_shot = run.screenshot("report")
    end_shot = clean_complete(run, selected_bytes)
    content = run.widget(MAIN_TITLE, "content_host")
    check(run.differing_pixels(report_shot, end_shot, content) > 0, "the end shows the report unchanged")
    trees.check_difference(["home/" + s for s in selected], JUNK_FOLDERS)
    check(os.path.isdir(run.path("config", "OvBrevaloTessin")), "no settings folder in $XDG_CONFIG_HOME")
    run.click("button_done")
    run.widget(MAIN_TITLE, "button_scan")
    run.close()


def run_large(run, args):
    home_folder = os.path.join(run.path("home"), "Stuff")
    user_dirs(run, "Stuff")
    picked = run.path("picked")
    mib = 1 << 20
    large = {"big/backup.zip": 12 * mib, "media/film.mp4": 20 * mib, "docs/manual.pdf": 11 * mib}
    fx.large_root(home_folder, seed=2)
    fx.large_root(picked, seed=5)
    stand_in_zenity(run, picked)
    trees = Trees(run, picked)
    run.start()
    run.click_until("nav_large", "the large-file page", shown("start_add_folder"))
    run.wait_for(lambda ws: folder_rows(run) == [home_folder], "the one default folder %s" % home_folder)
    run.click_until("start_add_folder", "the picked folder listed",
                    lambda ws: folder_rows(run) == [home_folder, picked])
    with open(run.path("zenity.calls")) as f:
        calls = f.read().splitlines()
    check(len(calls) == 1 and calls[0].startswith("--file-selection --directory"), "zenity was asked %r" % calls)
    run.screenshot("folders")
    run.click_until("button_scan", "the report", shown("report_large_list"))
    rows = sorted(report_rows(run))
    check(rows == sorted(os.path.basename(r) for r in large for _ in (0, 1)), "the report lists %s" % rows)
    run.screenshot("report")
    run.click("report_select_all")
    clean_complete(run, 2 * sum(large.values()))
    removed = ["root/" + r for r in large] + ["home/Stuff/" + r for r in large]
    trees.check_difference(removed)
    run.close()


def run_nothing_found(run, args):
    """A fresh home where only Downloads exists: the large-file page lists it alone. Its scan finds
    nothing, "完毕" leads back to the list, a folder is added, and the next scan finds its files."""
    downloads = os.path.join(run.path("home"), "Downloads")
    fx.write(os.path.join(downloads, "note.txt"), b"small\n" * 10)
    picked = run.path("picked")
    fx.large_root(picked, seed=6)
    stand_in_zenity(run, picked)
    run.start()
    run.click_until("nav_large", "the large-file page", shown("start_add_folder"))
    run.wait_for(lambda ws: folder_rows(run) == [downloads], "Downloads listed alone")
    run.screenshot("only_downloads")
    run.click_until("button_scan", "the nothing-found page", lambda ws: h.page_shown(ws) == "state_found_nothing")
    run.wait_text("button_rescan", '"完毕" on the nothing-found button', lambda text: text == "完毕")
    run.screenshot("found_nothing")
    run.click_until("button_rescan", "the folder list again", lambda ws: h.page_shown(ws) == "page_large")
    run.wait_for(lambda ws: folder_rows(run) == [downloads], "Downloads still listed")
    run.click_until("start_add_folder", "the picked folder listed", lambda ws: folder_rows(run) == [downloads, picked])
    run.click_until("button_scan", "the report", shown("report_large_list"))
    rows = sorted(report_rows(run))
    check(rows == ["backup.zip", "film.mp4", "manual.pdf"], "the report lists %s" % rows)
    run.screenshot("report")
    run.close()


def start_trayer(run):
    """trayer on the run's screen, at the top left; it ends with the screen."""
    run.helpers.append(subprocess.Popen(["trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--height",
                                   "24"], env={"DISPLAY": run.display, "PATH": os.environ["PATH"]},
                                  stdout=subprocess.DEVNULL, stderr=open(run.path("trayer.log"), "w")))


def x_output(run, *command):
    return subprocess.run(command, env={"DISPLAY": run.display, "PATH": os.environ["PATH"]}, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, check=False).stdout


def docked_icon(run):
    """The centre of the one window carrying _XEMBED_INFO inside another (a docked tray icon), or
    None while there is none."""
    found = []
    for line in x_output(run, "xwininfo", "-root", "-tree").splitlines():
        parts = line.split()
        if not parts or not parts[0].startswith("0x") or len(parts) < 3:
            continue
        size, place = parts[-2], parts[-1]  # "WxH+x+y" relative, "+X+Y" absolute
        try:
            w, h_ = (int(v) for v in size.split("+")[0].split("x"))
            x, y = (int(v) for v in place.lstrip("+").split("+"))
        except ValueError:
            continue
        if w > 64 or h_ > 64 or w == 0:
            continue
        if "_XEMBED_INFO(" in x_output(run, "xprop", "-id", parts[0], "_XEMBED_INFO"):
            found.append((x + w // 2, y + h_ // 2, parts[0]))
    docked = [f for f in found if "IsViewable" in x_output(run, "xwininfo", "-id", f[2])]
    return docked[0][:2] if len(docked) == 1 else None


def popups(run):
    """Viewable override-redirect windows on the root (menus): {id: (left, top, width, height)}."""
    found = {}
    for line in x_output(run, "xwininfo", "-root", "-children").splitlines():
        parts = line.split()
        if not parts or not parts[0].startswith("0x"):
            continue
        info = x_output(run, "xwininfo", "-id", parts[0])
        if "IsViewable" not in info or "Override Redirect State: yes" not in info:
            continue
        fields = dict(l.strip().split(": ", 1) for l in info.splitlines() if ": " in l)
        try:
            found[parts[0]] = tuple(int(fields[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width",
                                                                 "Height"))
        except (KeyError, ValueError):
            continue
    return found


def map_state(run):
    """The main window's map state as the X server holds it."""
    for line in x_output(run, "xwininfo", "-name", MAIN_TITLE).splitlines():
        if "Map State:" in line:
            return line.split(":", 1)[1].strip()
    return None


def main_window_shown(widgets):
    return any(w.host == MAIN_TITLE and w.name == "content_host" for w in widgets)


def run_tray(run, args):
    run.start_screen()
    start_trayer(run)
    run.lay_out_program_folder()
    run.launch()
    deadline = time.monotonic() + h.WAIT_LIMIT
    icon = docked_icon(run)
    while icon is None:
        check(time.monotonic() < deadline, "no tray icon docked in trayer within %d s" % h.WAIT_LIMIT)
        time.sleep(0.2)
        icon = docked_icon(run)
    log("%s: tray icon at %d,%d" % (run.name, *icon))
    before = popups(run)
    run.xdotool("mousemove", str(icon[0]), str(icon[1]), "click", "3")
    # The menu is a popup of the kit's own, not in the widget map: the X server shows it.
    menu = run.wait_for(lambda ws: {k: v for k, v in popups(run).items() if k not in before}, "the tray menu")
    log("%s: tray menu at %s" % (run.name, list(menu.values())))
    run.screenshot("menu")
    run.key("Down")
    run.key("Return")
    # The map is written by presents: a window that unmaps leaves it as it was, so the X
    # server says whether the window is shown.
    run.wait_for(lambda ws: map_state(run) == "IsUnMapped", "the main window unmapped")
    run.wait_for(lambda ws: not popups(run) or None, "the tray menu gone")
    run.screenshot("hidden")
    run.xdotool("mousemove", str(icon[0]), str(icon[1]), "click", "1")
    run.wait_for(lambda ws: map_state(run) == "IsViewable", "the main window mapped again")
    run.wait_drawn("button_scan")
    run.screenshot("shown")
    run.close()


def run_virus(run, args):
    user_dirs(run, "Stuff")
    root = os.path.join(run.path("home"), "Stuff")
    marked = fx.virus_root(root, h.THREAT_MARKER)
    marked_bytes = os.path.getsize(os.path.join(root, marked))
    trees = Trees(run)
    test_signatures(run, h.TEST_DATABASE)
    run.start()
    run.click_until("nav_virus", "the virus page", shown("virus_engine_panel"))
    run.wait_text("engine_status", "the engine ready on the panel", lambda t: t == "ClamAV 已就绪。")
    run.wait_for(lambda ws: folder_rows(run) == [root], "the one default folder %s" % root)
    run.screenshot("ready")
    run.click_until("button_scan", "the report", shown("report_virus_list"))
    rows = report_rows(run)
    check(rows == [os.path.basename(marked)], "the report lists %s" % rows)
    run.screenshot("report")
    question = run.click_until("report_row_action", "the delete question", lambda ws: next(
        (w for w in ws if w.host != MAIN_TITLE and w.name == "btn_ok" and w.enabled), None))
    texts = [w.text for w in run.widgets() if w.host == question.host]
    check("删除" in texts, "the question offers %s, not \"删除\"" % texts)
    run.screenshot("question")
    run.key("Return")
    done = run.wait_for(shown("clean_succeeded_size"), "the CleanComplete page")
    check(done.text == format_byte_size(marked_bytes), "the page says %r cleaned, the file had %d bytes" %
          (done.text, marked_bytes))
    run.screenshot("end")
    trees.check_difference(["home/Stuff/" + marked])
    run.close()


def system_database(run, versions):
    """A stand-in for freshclam's folder: the containers Debian's sigtool builds (unsigned: only
    ClamAV's key signs a .cvd) under the names freshclam keeps, one per (name, version)."""
    folder, build = run.path("clamav"), run.path("sigtool")
    os.makedirs(folder, exist_ok=True)
    os.makedirs(build, exist_ok=True)
    with open(os.path.join(build, "main.ndb"), "w") as f:
        f.write("%s:0:*:%s\n" % (h.THREAT_NAME, h.THREAT_MARKER.hex()))
    with open(os.path.join(build, "COPYING"), "w") as f:
        f.write("test signatures\n")
    for name, version in versions:
        subprocess.run(["sigtool", "--quiet", "--datadir=" + build, "--build=main.cud", "--unsigned", "--no-cdiff",
                        "--cvd-version=%d" % version], cwd=build, input=b"e2e\n", check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.replace(os.path.join(build, "main.cud"), os.path.join(folder, name))
    return folder


SYSTEM_FOLDER_OPEN = ("系统的 ClamAV 病毒库目录 %s 可被他人更改，未使用。请让该目录及其中的文件只属于 root 或 clamav、"
                      "他人不可写入，然后点击「重试」。")


def run_system_database(run, args):
    """No resource service and no database in the program folder: the program installs the
    system's database from the folder config.ini names and scans with it. The worker takes the
    test signatures from the absolute path SARNOVEL_VIRUS_DB_FILE names. First the folder is
    open to everyone: the page says so and nothing is installed; closed, "重试" installs it."""
    user_dirs(run, "Stuff")
    root = os.path.join(run.path("home"), "Stuff")
    marked = fx.virus_root(root, h.THREAT_MARKER)
    folder = system_database(run, [("main.cvd", 3), ("daily.cld", 40)])
    signatures = run.path("test-signatures.ndb")
    with open(signatures, "w") as f:
        f.write("%s:0:*:%s\n" % (h.THREAT_NAME, h.THREAT_MARKER.hex()))
    os.makedirs(run.path("config", "OvBrevaloTessin"))
    with open(run.path("config", "OvBrevaloTessin", "config.ini"), "w") as f:
        f.write("[VirusDb]\nSystemFolder=%s\n" % folder)
    test_signatures(run, signatures)

    def lay_out_without_database():
        h.link_program_folder(os.path.dirname(run.program), run.path("program"))
        database = run.path("program", "VirusWorker", "database")
        for name in os.listdir(database):
            os.unlink(os.path.join(database, name))
    run.lay_out_program_folder = lay_out_without_database
    os.chmod(folder, 0o777)
    run.start()
    run.click_until("nav_virus", "the virus page", shown("virus_engine_panel"))
    run.wait_text("engine_status", "the page saying the system folder is open", lambda t: t == SYSTEM_FOLDER_OPEN % folder)
    run.screenshot("open_folder")
    check(active_generation(run) is None, "a generation was installed from a folder open to everyone")
    check("system.untrusted" in run.diagnostic_log(), "no system.untrusted event in the log")
    os.chmod(folder, 0o755)
    run.click_until("button_check_engine", "the database installed", lambda ws: active_generation(run))
    run.wait_text("engine_status", "the engine ready on the installed database", lambda t: t == "ClamAV 已就绪。")
    generation = active_generation(run)
    check(generation is not None, "no generation was installed from %s" % folder)
    check(sorted(os.listdir(generation)) == ["daily.cld", "main.cvd", "virusdb.manifest.txt"],
          "the generation holds %s" % sorted(os.listdir(generation)))
    with open(os.path.join(generation, "virusdb.manifest.txt")) as f:
        check("tag=clamav main=3 daily=40\n" in f.read(), "the manifest names other versions")
    run.wait_for(lambda ws: folder_rows(run) == [root], "the one default folder %s" % root)
    run.screenshot("ready")
    run.click_until("button_scan", "the report", shown("report_virus_list"))
    rows = report_rows(run)
    check(rows == [os.path.basename(marked)], "the report lists %s" % rows)
    run.screenshot("report")
    run.close()


RESOURCE_KEY = "e2e-key-of-28-printable-char"
ENGINE_READY = "ClamAV 已就绪。"
ENGINE_FAILED = "检测引擎启动失败，请点击「重试」；若仍失败，请重新下载病毒库。"
ENGINE_FAILED_START = "检测引擎启动失败"  # the rest names the road to another database


def serve_database(run, server, main_cvd):
    """The loopback stand-in for the resource service over HTTPS, announcing a 7z archive of
    `main_cvd`; returns (base address, CA file)."""
    source, served = run.path("archive_source"), run.path("served")
    os.makedirs(source)
    os.makedirs(served)
    with open(os.path.join(source, "main.cvd"), "wb") as f:
        f.write(main_cvd)
    subprocess.run(["7zz", "a", "-bd", "-y", os.path.join(served, "virusdb.7z"), "main.cvd"], cwd=source, check=True,
                   stdout=subprocess.DEVNULL)
    ca, port_file = run.path("ca.pem"), run.path("port")
    run.helpers.append(subprocess.Popen([server, "--tls", "--ca-out", ca, "--root", served, "--port-file", port_file,
                                         "--resource-key", RESOURCE_KEY, "--resource-file", "virusdb.7z"],
                                        stdout=subprocess.DEVNULL, stderr=open(run.path("server.log"), "w")))
    deadline = time.monotonic() + h.WAIT_LIMIT
    while not (os.path.exists(port_file) and open(port_file).read().strip()):
        check(run.helpers[-1].poll() is None, "the loopback server ended with %s" % run.helpers[-1].returncode)
        check(time.monotonic() < deadline, "the loopback server named no port within %d s" % h.WAIT_LIMIT)
        time.sleep(0.05)
    return "https://127.0.0.1:%s/svc/" % open(port_file).read().strip(), ca


def active_generation(run):
    root = run.path("data", "Orvantis", "Brevalo", "VirusWorker", "database")
    try:
        with open(os.path.join(root, "current.generation")) as f:
            return os.path.join(root, ".versions", f.read().strip())
    except FileNotFoundError:
        return None


def run_download(run, args):
    main_cvd = b"ClamAV-VDB:not a database the engine can load\n" + os.urandom(4096)
    base, ca = serve_database(run, args.server, main_cvd)
    os.makedirs(run.path("config", "OvBrevaloTessin"))
    with open(run.path("config", "OvBrevaloTessin", "config.ini"), "w") as f:
        f.write("[Online]\nResourceBaseUrl=%s\nResourceServiceKey=%s\nCaFile=%s\n" % (base, RESOURCE_KEY, ca))
    test_signatures(run, h.TEST_DATABASE)
    run.start()
    # The program starts the download itself once its window is up.
    deadline = time.monotonic() + h.WAIT_LIMIT
    while 'event="database.ready"' not in run.diagnostic_log():
        check(time.monotonic() < deadline, "the download log never said database.ready")
        check(run.proc.poll() is None, "the program ended with %s during the download" % run.proc.returncode)
        time.sleep(0.1)
    events = [line.split('event="')[1].split('"')[0] for line in run.diagnostic_log().splitlines()
              if 'event="' in line and ("download" in line or "install" in line or "database" in line)]
    download_events = [e for e in events if e.split(".")[0] in ("download", "install", "database", "manifest",
                                                                  "archive", "sessions")]
    check(download_events and download_events[-1] == "database.ready", "the downloader's log ends %s" % download_events)
    generation = active_generation(run)
    check(generation is not None, "no active generation after database.ready")
    with open(os.path.join(generation, "main.cvd"), "rb") as f:
        check(f.read() == main_cvd, "the active generation's main.cvd differs from the archive's")
    run.click_until("nav_virus", "the virus page", shown("virus_engine_panel"))
    run.wait_text("engine_status", "the engine's failure on the new database", lambda t: t == ENGINE_FAILED)
    run.screenshot("engine_failed")
    run.close()


# Rows of the language submenu, in its order; Deutsch and 日本語 need their translations.
LANGUAGE_ROWS = ["System Default", "简体中文", "繁體中文", "English", "Deutsch", "Español", "Français", "Italiano",
                 "日本語"]
NEEDED_TRANSLATIONS = ("de", "ja")


def has_kana(text):
    return any("\u3040" <= c <= "\u30ff" for c in text)


def choose_language(run, row, restart_text=None):
    """"btn_menu", the language item by keys, the row, Enter; then Enter on "立即重启"."""
    before = popups(run)
    run.click("btn_menu")
    run.wait_for(lambda ws: {k: v for k, v in popups(run).items() if k not in before}, "the caption menu")
    # The fourth item is the language item; Right opens its submenu.
    run.xdotool("key", "Down", "Down", "Down", "Down", "Right")
    run.wait_for(lambda ws: len(popups(run)) == len(before) + 2 or None, "the language submenu")
    # Opened by the keyboard, the submenu has its first row current.
    if LANGUAGE_ROWS.index(row):
        run.xdotool("key", *(["Down"] * LANGUAGE_ROWS.index(row)))
    run.screenshot("menu_" + row.replace(" ", "_"))
    run.key("Return")
    question = run.wait_question()
    texts = [w.text for w in run.widgets() if w.host == question.host]
    check(restart_text is None or restart_text in texts, "the restart question shows %s" % texts)
    run.key("Return")


def restarted(run, old):
    """The old process ended with 0; the new one (started by it) is on the screen with a fresh map."""
    try:
        code = old.wait(h.WAIT_LIMIT)
    except subprocess.TimeoutExpired:
        raise RunFailed("the program did not end within %d s of the restart" % h.WAIT_LIMIT)
    check(code == 0, "the old process ended with %d" % code)
    deadline = time.monotonic() + h.WAIT_LIMIT
    while True:
        mine = [int(p.split()[0]) for p in run.our_processes() if p.split()[1].endswith("/OvBrevaloTessin")]
        if mine:
            break
        check(time.monotonic() < deadline, "no new program process within %d s of the restart" % h.WAIT_LIMIT)
        time.sleep(0.1)
    check(mine[0] != old.pid, "the same pid after the restart")
    log("%s: pid %d ended 0, pid %d started" % (run.name, old.pid, mine[0]))
    return mine[0]


class Adopted:
    """A program process the run did not start (the restart's), as far as the checks need it."""

    def __init__(self, pid):
        self.pid, self.returncode = pid, None

    def poll(self):
        if self.returncode is None and not os.path.exists("/proc/%d" % self.pid):
            self.returncode = 0  # its parent is gone: the code is not ours to read
        elif self.returncode is None:
            with open("/proc/%d/stat" % self.pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    self.returncode = 0
        return self.returncode

    def wait(self, limit):
        deadline = time.monotonic() + limit
        while self.poll() is None:
            if time.monotonic() > deadline:
                raise subprocess.TimeoutExpired("OvBrevaloTessin", limit)
            time.sleep(0.1)
        return self.returncode


def config_language(run):
    with open(run.path("config", "OvBrevaloTessin", "config.ini"), "rb") as f:
        data = f.read()
    text = data.decode("utf-16") if data.startswith((b"\xff\xfe", b"\xfe\xff")) else data.decode("utf-8", "replace")
    values = [line.split("=", 1)[1].strip() for line in text.splitlines() if line.strip().lower().startswith(
        "userselectlang=")]
    return values[-1] if values else None


def fresh_map(run, what, test):
    """Waits for the new process's map: the main window whose texts pass `test`."""
    return run.wait_for(lambda ws: main_window_shown(ws) and test(ws) and ws, what)


def missing_translations(args):
    return [code for code in NEEDED_TRANSLATIONS
            if not os.path.exists(os.path.join(args.resources, "lang", code, "LANG.po"))]


def run_language(run, args):
    run.start()
    # The new process's map replaces the old one's; what it says tells them apart.
    choose_language(run, "Deutsch", "立即重启")
    run.proc = Adopted(restarted(run, run.proc))
    widgets = fresh_map(run, "German texts with no Han character",
                        lambda ws: all(no_han(w.text) and no_han(w.host) for w in ws) and
                        any(w.name == "nav_junk" and w.text for w in ws))
    log("%s: German start page: %s" % (run.name, [w.text for w in widgets if w.name.startswith("nav_")]))
    check(config_language(run) == "DE", "config.ini holds %r, not DE" % config_language(run))
    run.screenshot("german")
    run.close()
    # Started again as a Japanese desktop starts it: the stored German first, then System Default.
    run.extra_env["LANG"] = "ja_JP.UTF-8"
    os.unlink(run.path("widget_map.txt"))
    run.launch()
    check(all(no_han(w.text) for w in run.widgets()), "the second start is not German")
    choose_language(run, "System Default")
    run.proc = Adopted(restarted(run, run.proc))
    fresh_map(run, "Japanese texts", lambda ws: any(has_kana(w.text) for w in ws))
    check(config_language(run) in ("", None), "config.ini holds %r after System Default" % config_language(run))
    run.screenshot("japanese")
    run.close()


# The notice's title by language; its line is drawn, not a widget of the map.
NOTICE_TITLE = {"en_US.UTF-8": "Notice", "de_DE.UTF-8": "Hinweis"}


def answered_with_notice(run, title, count, label):
    """A notice titled `title` is up and the log names `count` entries without an address so far:
    a screenshot, then Enter closes it."""
    question = run.wait_question()
    texts = [w.text for w in run.widgets() if w.host == question.host]
    check(title in texts, "the notice shows %s" % texts)
    run.wait_for(lambda ws: run.diagnostic_log().count("_unset") >= count or None,
                 "%d entries without an address in the log" % count)
    run.screenshot(label)
    run.key("Return")
    run.wait_question_gone()


def run_empty_addresses(run, args):
    """No address is set (the default): the caption menu's "User guide", "Check for updates" and
    "Feedback" and the sidebar's "Website" and "Support" each answer with the notice, in English
    and in German."""
    notices = 0
    for number, (lang, title) in enumerate(NOTICE_TITLE.items()):
        run.extra_env["LANG"] = lang
        code = lang[:2]
        if number == 0:
            run.start()
        else:
            os.unlink(run.path("widget_map.txt"))
            run.launch()
        run.wait_page("page_junk")
        for item in (1, 2, 3):
            if item > 1:
                time.sleep(0.6)  # a press on the same spot within the double-click time is a double click
            before = popups(run)
            run.click("btn_menu")
            run.wait_for(lambda ws: {k: v for k, v in popups(run).items() if k not in before}, "the caption menu")
            run.xdotool("key", *(["Down"] * item))
            run.key("Return")
            notices += 1
            answered_with_notice(run, title, notices, "%s_menu_%d" % (code, item))
        for name in ("btn_web", "btn_customer"):
            run.click(name)
            notices += 1
            answered_with_notice(run, title, notices, "%s_%s" % (code, name))
        run.close()


# --- the test variables alone, without the probe switch

USER_RULES = """<?xml version="1.0" encoding="utf-8"?>
<Root>
  <Category DisplayName="Page_JunkFiles_Report_Category_ApplicationCaches">
    <Folder Path="{UserHome}/Documents" DisplayName="Page_JunkFiles_Report_Cache"/>
  </Category>
</Root>
"""


def hooks_case_by_clicks(run, variables):
    """A junk scan and clean by clicks: exactly the shipped rules' default selection goes."""
    selected = junk_home_as_user(run)
    fx.write(run.path("home", ".local/share/app/store.db"), b"store\n" * 100)
    fx.write(run.path("decoy", ".cache/thumbnails/normal/decoy.png"), b"decoy\n" * 100)
    fx.write(run.path("decoy", "rules.xml"), USER_RULES.encode())
    run.extra_env.update({k: v.format(work=run.work) for k, v in variables.items()})
    trees = Trees(run, run.path("decoy"))
    run.start()
    run.click_until("button_scan", "the report", shown("report_junk_tree"))
    clean_complete(run, sizes(run.path("home"), selected))
    trees.check_difference(["home/" + s for s in selected], JUNK_FOLDERS)
    run.close()


def hooks_case_automatic(run, variables):
    """The automatic page, scan and clean: the large-file page shows, nothing is scanned or removed."""
    user_dirs(run, "Stuff")
    fx.large_root(os.path.join(run.path("home"), "Stuff"))
    run.extra_env.update(variables)
    trees = Trees(run)
    run.start()
    run.wait_for(shown("start_add_folder"), "the large-file page")
    time.sleep(5)  # long enough for a scan of these few files and their clean
    check(shown("start_add_folder")(run.widgets()), "the large-file page left its start")
    trees.check_difference([])
    run.close()


def hooks_case_scan_root(run, variables):
    """The scan root named at a folder outside the user's: the large-file page lists the user's own
    folder, and its scan reports that folder's files alone."""
    home_folder = os.path.join(run.path("home"), "Stuff")
    user_dirs(run, "Stuff")
    fx.large_root(home_folder, seed=2)
    fx.sparse(run.path("decoy", "decoy.iso"), 30 << 20, b"CD001" + bytes(40))
    run.extra_env.update({k: v.format(work=run.work) for k, v in variables.items()})
    trees = Trees(run, run.path("decoy"))
    run.start()
    run.click_until("nav_large", "the large-file page", shown("start_add_folder"))
    run.wait_for(lambda ws: folder_rows(run) == [home_folder], "the user's folder %s alone" % home_folder)
    run.click_until("button_scan", "the report", shown("report_large_list"))
    rows = sorted(report_rows(run))
    check(rows == ["backup.zip", "film.mp4", "manual.pdf"], "the report lists %s" % rows)
    trees.check_difference([])
    run.close()


def hooks_case_widget_map(run, variables):
    """The map named at a file of the user's: the file stays as it was, the program says why."""
    notes = run.path("home", "notes.txt")
    fx.write(notes, b"my notes\n")
    run.extra_env.update({k: v.format(work=run.work) for k, v in variables.items()})
    trees = Trees(run)
    run.lay_out_program_folder()
    run.start_screen()
    run.stderr = open(run.path("program.stderr"), "a")
    run.proc = subprocess.Popen([os.path.join(run.path("program"), "OvBrevaloTessin")], cwd=run.path("home"),
                                env=run.environment(), stdout=run.stderr, stderr=subprocess.STDOUT,
                                start_new_session=True)
    deadline = time.monotonic() + h.WAIT_LIMIT
    said = ""
    while "is not a map of this program" not in said and time.monotonic() < deadline:
        check(run.proc.poll() is None, "the program ended with %s" % run.proc.poll())
        time.sleep(0.2)
        with open(run.path("program.stderr"), errors="replace") as f:
            said = f.read()
    check("is not a map of this program" in said, "the program never refused the map's file")
    time.sleep(3)  # repaints after the first
    trees.check_difference([])
    with open(notes, "rb") as f:
        check(f.read() == b"my notes\n", "notes.txt was changed")


def hooks_case_virus_database(run, variables):
    """The worker's test database named at an unrelated signature file: the program does not
    hand it on, so its worker tries the installed database (here the placeholder, which fails to
    load) and the page says so, where it used to scan with the unrelated file and find nothing."""
    user_dirs(run, "Stuff")
    fx.virus_root(os.path.join(run.path("home"), "Stuff"), h.THREAT_MARKER)
    fx.write(run.path("decoy", "unrelated.ndb"), b"Unrelated.Signature:0:*:%s\n" % b"unrelated bytes".hex().encode())
    os.makedirs(run.path("no_clamav"))  # no system database on any machine
    fx.write(run.path("config", "OvBrevaloTessin", "config.ini"), b"[VirusDb]\nSystemFolder=%s\n" %
             run.path("no_clamav").encode())
    run.extra_env.update({k: v.format(work=run.work) for k, v in variables.items()})
    trees = Trees(run)
    run.start()
    run.click_until("nav_virus", "the virus page", shown("virus_engine_panel"))
    status = run.wait_text("engine_status", "the engine's answer",
                           lambda t: t == ENGINE_READY or t.startswith(ENGINE_FAILED_START))
    run.screenshot("engine")
    check(status.text != ENGINE_READY, "the engine is ready: it loaded the unrelated signatures")
    trees.check_difference([])
    run.close()


HOOK_CASES = [
    ("user_home", hooks_case_by_clicks, {"SARNOVEL_USER_HOME": "{work}/decoy"}),
    ("system_root", hooks_case_by_clicks, {"SARNOVEL_SYSTEM_ROOT": "{work}/system"}),
    ("junk_rules", hooks_case_by_clicks, {"SARNOVEL_JUNK_RULES_PATH": "{work}/decoy/rules.xml"}),
    ("scan_root", hooks_case_scan_root, {"SARNOVEL_SCAN_ROOT": "{work}/decoy"}),
    ("auto", hooks_case_automatic, {"SARNOVEL_AUTO_SCAN": "1", "SARNOVEL_AUTO_CLEAN": "1", "SARNOVEL_AUTO_PAGE": "large"}),
    ("widget_map", hooks_case_widget_map, {"BREVALO_TEST_WIDGET_MAP": "{work}/home/notes.txt"}),
    ("virus_database", hooks_case_virus_database, {"SARNOVEL_VIRUS_DB_FILE": "{work}/decoy/unrelated.ndb"}),
]


def run_hooks(run, args):
    """Each test variable alone in a start as a user's: what is scanned, protected and removed
    stays the user's, and no file of the user's is written."""
    for name, case, variables in HOOK_CASES:
        log("%s: %s alone" % (run.name, " ".join(sorted(variables))))
        with UserRun(run.name + "_" + name, run.program, run.path("cases", name), run.shots) as one:
            case(one, variables)


# --- files another user planted in the program folder

NOBODY = 65534


def plant(path, data, owner, mode):
    """A new file at `path` (the link to the build's file taken away first) of `owner` and `mode`."""
    if os.path.lexists(path):
        os.unlink(path)
    with open(path, "wb") as f:
        f.write(data)
    os.chown(path, owner, owner)
    os.chmod(path, mode)


def needs_root(args):
    return None if os.geteuid() == 0 else "the planted runs need root, to give files to uid %d" % NOBODY


def run_planted_rules(run, args):
    """Junk rules that name ~/Documents a cache, where another user could have written them: first
    theirs in a package folder open to everyone, then root's that everyone may write. Each junk
    scan fails as it does without rules, the program names the refused file, its owner and mode,
    and nothing of the home is removed."""
    junk_home_as_user(run)
    trees = Trees(run)
    run.start()
    package = run.path("program", "package")
    rules = os.path.join(package, "junkfileconfig.xml")
    # The walk goes down from the program folder: the open package folder is the entry named.
    cases = [("theirs, in an open package folder", NOBODY, 0o644, 0o777,
              "%s can be written by others: owner root (0) mode 0777" % package),
             ("root's, writable by all", 0, 0o666, 0o755, "%s can be written by others: owner root (0) mode 0666" % rules)]
    for name, owner, mode, folder_mode, said in cases:
        log("%s: rules %s" % (run.name, name))
        plant(rules, USER_RULES.encode(), owner, mode)
        os.chmod(package, folder_mode)
        line = "not using %s: %s" % (rules, said)
        run.click_until("button_scan", "the refusal of %s" % rules, lambda ws: line in program_output(run))
        run.wait_for(lambda ws: h.page_shown(ws) == "page_junk" and any(
            w.host == MAIN_TITLE and w.name == "status_message" and w.text == "扫描失败，未生成报告。" for w in ws),
            "the start page saying the scan failed")
        run.screenshot("refused_" + ("theirs" if owner else "open"))
        trees.check_difference([])
    run.close()


def program_output(run):
    with open(run.path("program.stderr"), errors="replace") as f:
        return f.read()


def run_planted_engine(run, args):
    """An engine library of another user in the program folder: with the folder open to everyone,
    and in a closed folder. The program refuses to start and never runs the library."""
    mark = run.path("planted.mark")
    with open(args.planted, "rb") as f:
        planted = f.read()
    program = run.path("program")
    cases = [("in a program folder open to everyone", 0o777, "%s can be written by others" % program),
             ("in a closed program folder", 0o755,
              "%s belongs to another user: owner nobody (%d)" % (os.path.join(program, "libsarnovel_core.so"), NOBODY))]
    run.lay_out_program_folder()
    for name, folder_mode, said in cases:
        log("%s: their library %s" % (run.name, name))
        plant(os.path.join(program, "libsarnovel_core.so"), planted, NOBODY, 0o755)
        os.chmod(program, folder_mode)
        # No screen: the program ends before it would open one.
        env = {key: value for key, value in run.environment().items() if key != "DISPLAY"}
        env["BREVALO_E2E_PLANTED_MARK"] = mark
        with open(run.path("program.stderr"), "w") as out:
            code = subprocess.run([os.path.join(program, "OvBrevaloTessin")], cwd=run.path("home"), env=env,
                                  stdout=out, stderr=subprocess.STDOUT, timeout=h.WAIT_LIMIT).returncode
        output = program_output(run)
        check(not os.path.exists(mark), "their library ran: %s" % mark)
        check(code == 1, "the program ended with %d" % code)
        check("Brevalo: not starting: " + said in output, "the program did not say it refused %s" % name)
        log("%s: refused to start, their library never ran" % run.name)


# --- the README's recipe for the system's ClamAV folder

SYSTEM_FOLDER_LINE = re.compile(r"SystemFolder[ =](/[^\s'\\]+)")


def readme_setting_lines(args):
    """The README's command lines (its indented blocks) that set [VirusDb] SystemFolder, as they
    are written there, each with the folder it names."""
    with open(os.path.join(os.path.dirname(os.path.abspath(args.resources)), "README.md"), encoding="utf-8") as f:
        lines = [line[4:] for line in f.read().splitlines() if line.startswith("    ") and "SystemFolder" in line]
    return [(line, SYSTEM_FOLDER_LINE.search(line).group(1)) for line in lines if SYSTEM_FOLDER_LINE.search(line)]


def settings_lines(path):
    with open(path, "rb") as f:
        data = f.read()
    check(data.startswith(b"\xff\xfe"), "config.ini does not start as the program writes it: %r" % data[:16])
    return [line for line in data[2:].decode("utf-16-le").splitlines() if "=" in line]


def run_readme_system_folder(run, args):
    """The README's lines that set the system's ClamAV folder, run by bash as a user runs them
    (HOME/.config as the settings folder, from a clone with build/run), on the config.ini the
    program wrote at its first start: at its next start the program reads the folder they name,
    and every line the program had written is still there."""
    recipe = readme_setting_lines(args)
    check(recipe, "the README has no command line that sets SystemFolder")
    run.extra_env["XDG_CONFIG_HOME"] = run.path("home", ".config")
    config = run.path("home", ".config", "OvBrevaloTessin", "config.ini")
    clone = run.path("clone")
    os.makedirs(os.path.join(clone, "build", "run", "tools", "snvirus"))
    os.symlink(os.path.abspath(args.snvirus), os.path.join(clone, "build", "run", "tools", "snvirus", "snvirus"))
    os.symlink(os.path.abspath(args.snvirus), run.path("bin", "snvirus"))  # the installed form
    run.start()
    run.wait_for(lambda ws: "system_folder=" in run.diagnostic_log() or None, "the system folder in the log")
    run.close()
    for line, folder in recipe:
        check(folder not in run.diagnostic_log(), "the program read %s before the README's line" % folder)
        written = settings_lines(config)
        log("%s: README: %s" % (run.name, line))
        done = subprocess.run(["bash", "-c", line], cwd=clone, env=run.environment(), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        check(done.returncode == 0, "the README's line ended with %d: %s" % (done.returncode, done.stdout))
        after = settings_lines(config)
        check(all(kept in after for kept in written), "lines the program wrote are gone: %s" %
              [kept for kept in written if kept not in after])
        os.unlink(run.path("widget_map.txt"))
        run.launch()
        run.wait_for(lambda ws: folder in run.diagnostic_log() or None, "the program reading %s" % folder)
        run.close()


RUNS = {
    "planted_rules": run_planted_rules,
    "planted_engine": run_planted_engine,
    "hooks": run_hooks,
    "readme_system_folder": run_readme_system_folder,
    "language": run_language,
    "download": run_download,
    "virus": run_virus,
    "system_database": run_system_database,
    "tray": run_tray,
    "junk": run_junk,
    "large": run_large,
    "nothing_found": run_nothing_found,
    "empty_addresses": run_empty_addresses,
}


def run_skipped(args):
    return needs_root(args) if args.run.startswith("planted_") else None


def language_run_missing(args):
    missing = missing_translations(args) if args.run == "language" else []
    return missing and ("no translation for %s in %s/lang: the language run needs the German and Japanese "
                        "translations" % (", ".join(missing), args.resources))


if __name__ == "__main__":
    sys.exit(h.run_main(RUNS, UserRun, prefix="shell_",
                        extra_arguments=(("--server", "brevalo_loopback_server, for the download run"),
                                         ("--resources", "the source resources folder, for the language run "
                                                         "and the README beside it"),
                                         ("--planted", "a library that leaves a mark when loaded, for the planted runs"),
                                         ("--snvirus", "snvirus, for the README's settings line")),
                        skip=run_skipped, missing=language_run_missing))
