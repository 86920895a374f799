"""Screenshots of every page and state the end-to-end runs reach, per language and scale, with an
index page. A tool for looking, not a test: see scripts/gallery.sh.

usage: gallery.py --program PATH --out DIR [--jobs N] [--languages de,ja] [--scales 100,150]
       gallery.py --program PATH --out DIR --one LANGUAGE SCALE   (one run, used by the first form)
"""

import argparse
import html
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import e2e_fixtures as fx  # noqa: E402
import e2e_harness as h  # noqa: E402
from e2e_harness import MAIN_TITLE, log  # noqa: E402
from shell_runs import docked_icon, popups, start_trayer  # noqa: E402

LANGUAGES = {"en": "en_US.UTF-8", "de": "de_DE.UTF-8", "ja": "ja_JP.UTF-8", "th": "th_TH.UTF-8", "hi": "hi_IN.UTF-8"}
SCALES = {"100": 96, "150": 144, "200": 192}
HOLD_MS = "3000"  # each scan's hold: long enough to photograph the Scanning page
EXTRA_JUNK = 3000  # more junk files, so the clean lasts long enough to photograph the Cleaning page

# The pictures in the order a run takes them (the index's rows), with a caption each.
SHOTS = [
    ("start_junk", "Start: junk"), ("start_large", "Start: large files"), ("start_duplicate", "Start: duplicates"),
    ("start_virus", "Start: virus"), ("start_folder_tip", "Start: a folder row's tool tip"),
    ("scanning_junk", "Scanning: junk"), ("report_junk", "Report: junk"), ("cleaning_junk", "Cleaning: junk"),
    ("result_junk", "Clean complete: junk"),
    ("scanning_large", "Scanning: large files"), ("report_large", "Report: large files"),
    ("report_large_sort", "Report: large files, sort menu"), ("result_large", "Clean complete: large files"),
    ("scanning_duplicate", "Scanning: duplicates"), ("report_duplicate", "Report: duplicates"),
    ("report_duplicate_one", "Report: duplicates, one copy checked"),
    ("report_duplicate_all", "Report: duplicates, all checked"),
    ("report_duplicate_tip", "Report: duplicates, a copy's tool tip"),
    ("report_duplicate_sort", "Report: duplicates, sort menu"), ("result_duplicate", "Clean complete: duplicates"),
    ("nothing_found", "Nothing found: duplicates"),
    ("scanning_virus", "Scanning: virus"), ("report_virus", "Report: virus"),
    ("report_virus_tip", "Report: virus, a file path's tool tip"),
    ("virus_question", "Virus: remove question"), ("result_virus", "Clean complete: virus"),
    ("close_question", "Close question"), ("caption_menu", "Caption menu"), ("language_menu", "Language sub-menu"),
    ("tray_menu", "Tray menu"),
]


class GalleryRun(h.Run):
    """The harness's run on a screen large enough for 150 %, at a DPI of its own, with a tray."""

    SCREEN = "2100x1300x24"

    def __init__(self, name, program, work, shots, language, dpi):
        super().__init__(name, program, work, shots, {"LANG": language, "LC_ALL": language,
                                                      "LANGUAGE": language.split(".")[0]})
        self.dpi = dpi
        self.missed = []

    def start_screen(self):
        super().start_screen()
        start_trayer(self)
        if self.dpi != 96:
            subprocess.run(["xrdb", "-merge"], input=b"Xft.dpi: %d\n" % self.dpi,
                           env={"DISPLAY": self.display, "PATH": os.environ["PATH"]}, check=True)

    def start(self):
        """The program started on a desktop at the run's scale opens at that scale."""
        super().start()
        if self.dpi == 96:
            return
        wanted = 760 * self.dpi // 96 - 4  # the content area, 760 wide at 100 %
        self.wait_for(lambda ws: any(w.host == MAIN_TITLE and w.name == "content_host" and w.right - w.left >= wanted
                                     for w in ws), "the window at %d dpi" % self.dpi)

    def shot(self, label):
        return self.screenshot(label)

    def settle(self):
        """The window's next frames: a page just presented may still be drawing its pictures."""
        time.sleep(0.6)


def hover(run, w, label):
    """The pointer over the widget's left part until its tool tip shows."""
    before = popups(run)
    # The tip takes its text on the first move over the widget and starts its delay on the next.
    run.xdotool("mousemove", str(w.left + 40), str(w.centre[1]))
    time.sleep(0.3)
    run.xdotool("mousemove", str(w.left + 44), str(w.centre[1]))
    try:
        wait_popup(run, before, "a tool tip", limit=5)
    except h.RunFailed:
        run.missed.append(label)
        log("%s: no tool tip over %s" % (run.name, w.name))
        return
    run.settle()
    run.shot(label)
    run.xdotool("mousemove", "5", "5")


def wait_popup(run, before, what, limit=h.WAIT_LIMIT):
    return run.wait_for(lambda ws: {k: v for k, v in popups(run).items() if k not in before}, what, limit)


def catch_state(run, state, root, label, limit=h.WAIT_LIMIT):
    """A screenshot while the probe says `state` and its page is shown; a state that passed too
    fast to be seen is noted, not failed."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        document = run.probe()
        if document and document["ui_state"] == state and h.page_shown(run.widgets()) == root:
            run.shot(label)
            return True
        if document and document["ui_state"] in ("CleanComplete", "Report", "FoundNothing") and state == "Cleaning":
            break
        time.sleep(0.01)
    run.missed.append(label)
    log("%s: %s not caught" % (run.name, label))
    return False


def scan(run, module, label):
    run.click("button_scan")
    run.wait_state("Scanning")
    run.settle()
    run.shot("scanning_" + label)


def report(run, module, label):
    run.wait_state("Report")
    run.widget(MAIN_TITLE, "button_clean", enabled=False)
    run.settle()
    run.shot("report_" + label)


def sort_menu(run, label):
    combo = run.widget(MAIN_TITLE, "combo_report_sort")
    before = popups(run)
    run.xdotool("mousemove", str(combo.centre[0]), str(combo.centre[1]), "click", "1")
    wait_popup(run, before, "the sort menu")
    run.settle()
    run.shot("report_%s_sort" % label)
    run.key("Escape")
    run.wait_for(lambda ws: not {k for k in popups(run) if k not in before} or None, "the sort menu gone")


def result(run, label):
    run.wait_state("CleanComplete")
    run.settle()
    run.shot("result_" + label)
    run.click("button_done")
    run.wait_state("Start")


def gallery(run):
    root = run.path("scan")
    fx.junk_home(run.path("home"), run.path("canary"))
    for i in range(EXTRA_JUNK):
        fx.write(run.path("home", ".cache/thumbnails/normal/extra-%04d.png" % i), b"x" * 64)
    fx.large_root(os.path.join(root, "large"))
    fx.duplicate_root(os.path.join(root, "duplicate"))
    fx.virus_root(os.path.join(root, "virus"), h.THREAT_MARKER)
    run.extra_env["SARNOVEL_SCAN_HOLD_MS"] = HOLD_MS
    run.extra_env["SARNOVEL_SCAN_ROOT"] = root
    run.start()
    run.widget(MAIN_TITLE, "button_scan")
    run.settle()
    run.shot("start_junk")
    for module in ("large", "duplicate", "virus"):
        run.show_module(module)
        if module == "virus":
            run.wait_probe(lambda d: d["virus_engine_ready"], "virus_engine_ready true")
        run.settle()
        run.shot("start_" + module)
        if module == "large":
            hover(run, run.widget(MAIN_TITLE, "start_root_1"), "start_folder_tip")

    run.show_module("junk")
    scan(run, "junk", "junk")
    report(run, "junk", "junk")
    run.click("button_clean")
    catch_state(run, "Cleaning", "state_cleaning", "cleaning_junk")
    result(run, "junk")

    run.show_module("large")
    scan(run, "large", "large")
    report(run, "large", "large")
    sort_menu(run, "large")
    run.click("large_filter_archive")
    run.click("report_select_all")
    run.click("button_clean")
    result(run, "large")

    run.show_module("duplicate")
    scan(run, "duplicate", "duplicate")
    report(run, "duplicate", "duplicate")
    members = run.widget(MAIN_TITLE, "report_duplicate_members")
    # The first copy's check (the member row's check sits 20 px in, 14 px down).
    f = run.dpi / 96
    run.xdotool("mousemove", str(members.left + int(30 * f)), str(members.top + int(24 * f)), "click", "1")
    run.settle()
    run.shot("report_duplicate_one")
    run.click("report_select_all")
    run.settle()
    run.shot("report_duplicate_all")
    members = run.widget(MAIN_TITLE, "report_duplicate_members")
    hover(run, h.Widget(MAIN_TITLE, "member row", members.left + int(60 * f), members.top, members.right,
                        members.top + int(48 * f),
                        True), "report_duplicate_tip")
    sort_menu(run, "duplicate")
    run.click("button_clean")
    result(run, "duplicate")
    run.click("button_scan")
    run.wait_state("FoundNothing")
    run.settle()
    run.shot("nothing_found")
    run.click("button_rescan")
    run.wait_probe(lambda d: d["ui_state"] != "FoundNothing", "a state after FoundNothing")

    run.show_module("virus")
    scan(run, "virus", "virus")
    report(run, "virus", "virus")
    threats = run.widget(MAIN_TITLE, "report_virus_list")
    f = run.dpi / 96
    # The first row's file path (270 px in, the row's lower half; the threat name has no tip).
    hover(run, h.Widget(MAIN_TITLE, "file path", threats.left + int(270 * f), threats.top + int(24 * f),
                        threats.right - int(100 * f), threats.top + int(44 * f), True), "report_virus_tip")
    run.click("report_row_action")
    run.wait_question()
    run.settle()
    run.shot("virus_question")
    run.key("Return")
    result(run, "virus")

    run.click("btn_close")
    run.wait_question()
    run.settle()
    run.shot("close_question")
    run.key("Escape")
    run.wait_question_gone()

    before = popups(run)
    run.click("btn_menu")
    wait_popup(run, before, "the caption menu")
    run.settle()
    run.shot("caption_menu")
    # The fourth item is the language item; Right opens its sub-menu.
    run.xdotool("key", "Down", "Down", "Down", "Down", "Right")
    run.wait_for(lambda ws: len(popups(run)) >= len(before) + 2 or None, "the language sub-menu")
    run.settle()
    run.shot("language_menu")
    run.xdotool("key", "Escape", "Escape")
    run.wait_for(lambda ws: len(popups(run)) <= len(before) or None, "the caption menu gone")

    icon = run.wait_for(lambda ws: docked_icon(run), "the tray icon docked")
    before = popups(run)
    run.xdotool("mousemove", str(icon[0]), str(icon[1]), "click", "3")
    wait_popup(run, before, "the tray menu")
    run.settle()
    run.shot("tray_menu")
    run.key("Escape")
    run.wait_for(lambda ws: not {k for k in popups(run) if k not in before} or None, "the tray menu gone")
    run.close()


def one(args, language, scale):
    name = "%s_%s" % (language, scale)
    work = os.path.join(args.work, name)
    with GalleryRun(name, args.program, work, args.out, LANGUAGES[language], SCALES[scale]) as run:
        gallery(run)
    if run.missed:
        with open(os.path.join(args.out, name + ".missed"), "w") as f:
            f.write("\n".join(run.missed) + "\n")
    h.remove_work(work)
    log("%s done in %.1f s" % (name, run.elapsed()))


def write_index(out, languages, scales):
    columns = ["%s_%s" % (language, scale) for language in languages for scale in scales]
    lines = ["<!DOCTYPE html>", "<html><head><meta charset=\"utf-8\"><title>Brevalo gallery</title>",
             "<style>body{font-family:sans-serif} td{vertical-align:top;padding:4px} img{width:320px;"
             "border:1px solid #ccc} th{position:sticky;top:0;background:#fff}</style></head><body>",
             "<h1>Brevalo gallery</h1><p>Made %s. Click a picture for its full size.</p>" %
             html.escape(time.strftime("%Y-%m-%d %H:%M")), "<table><tr><th>state</th>"]
    lines += ["<th>%s %%</th>" % html.escape(c.replace("_", " ")) for c in columns]
    lines.append("</tr>")
    for label, caption in SHOTS:
        lines.append("<tr><td>%s</td>" % html.escape(caption))
        for column in columns:
            picture = "%s_%s.png" % (column, label)
            if os.path.exists(os.path.join(out, picture)):
                lines.append("<td><a href=\"%s\"><img src=\"%s\" loading=\"lazy\"></a></td>" % (picture, picture))
            else:
                lines.append("<td>(none)</td>")
        lines.append("</tr>")
    lines.append("</table></body></html>")
    with open(os.path.join(out, "index.html"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--work", default=None)
    parser.add_argument("--lsan", default=os.path.join(HERE, "..", "tests", "e2e", "lsan.supp"))
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--languages", default=",".join(LANGUAGES))
    parser.add_argument("--scales", default="100,150")
    parser.add_argument("--one", nargs=2, metavar=("LANGUAGE", "SCALE"))
    args = parser.parse_args()
    args.out = os.path.abspath(args.out)
    args.work = os.path.abspath(args.work or os.path.join(args.out, "work"))
    h.LSAN_SUPPRESSIONS = os.path.abspath(args.lsan)
    os.makedirs(args.out, exist_ok=True)
    if args.one:
        try:
            one(args, *args.one)
        except h.RunFailed:
            return 1
        return 0
    languages, scales = args.languages.split(","), args.scales.split(",")
    bad = [l for l in languages if l not in LANGUAGES] + [s for s in scales if s not in SCALES]
    if bad:
        parser.error("unknown languages or scales: %s" % bad)
    pending = [(l, s) for l in languages for s in scales]
    running, failed = [], []
    while pending or running:
        while pending and len(running) < args.jobs:
            language, scale = pending.pop(0)
            log_path = os.path.join(args.out, "%s_%s.log" % (language, scale))
            command = [sys.executable, "-B", os.path.abspath(__file__), "--program", args.program, "--out", args.out,
                       "--work", args.work, "--lsan", args.lsan, "--one", language, scale]
            running.append(((language, scale), subprocess.Popen(command, stdout=open(log_path, "w"),
                                                                 stderr=subprocess.STDOUT)))
        time.sleep(0.5)
        for entry in list(running):
            if entry[1].poll() is not None:
                running.remove(entry)
                if entry[1].returncode != 0:
                    failed.append("%s_%s" % entry[0])
    write_index(args.out, languages, scales)
    if os.path.isdir(args.work) and not os.listdir(args.work):
        os.rmdir(args.work)
    print("gallery: %s" % os.path.join(args.out, "index.html"))
    if failed:
        print("gallery: runs that failed (see their .log): %s" % ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
