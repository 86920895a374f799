"""The end-to-end runs of the windowed program: each module scanned, reported and cleaned by
real clicks and keys, the files on disk compared before and after; then the test switches alone.

usage: e2e_runs.py --program PATH --rules JUNK_RULES --lsan SUPPRESSIONS --work DIR --shots DIR RUN
"""

import os
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

import e2e_fixtures as fx
import e2e_harness as h
from e2e_harness import MAIN_TITLE, check, check_states, log

FLOW = ["Start", "Scanning", "GenerateReport", "Report", "Cleaning", "CleanComplete", "Start"]
SMOKE_FILE = "sarnovel-smoke-threat.bin"
SMOKE_SIZE = len(b"sarnovel-virus-smoke-threat-fixture\n")
# The rule folders of the junk fixture: the clean may remove the folders it emptied below them.
JUNK_FOLDERS = ("home/.cache/thumbnails", "home/.cache/pip", "home/.npm/_cacache")
# The duplicate-hash cache lies in the scan request's home (doc/duplicate-hash-cache.md).
DUPLICATE_CACHE = ("home/.cache", "home/.cache/Orvantis", "home/.cache/Orvantis/Brevalo",
                   "home/.cache/Orvantis/Brevalo/cache", "home/.cache/Orvantis/Brevalo/cache/duplicate-hashes-v1.bin",
                   "home/.cache/Orvantis/Brevalo/cache/duplicate-hashes-v1.bin.sum")
REPORT_LISTS = {"junk": "report_junk_tree", "large": "report_large_list", "duplicate": "report_duplicate_tree",
                "virus": "report_virus_list"}


def format_byte_size(n):
    """The program's size text (whole B and KB, one decimal of MB, two of GB)."""
    def fixed(unit, scale, decimals, suffix):
        whole, part = divmod(n, unit)
        part = (part * scale + unit // 2) // unit
        if part >= scale:
            whole, part = whole + 1, part - scale
        return "%d.%0*d %s" % (whole, decimals, part, suffix)
    if n < 1024:
        return "%d B" % n
    if n < 1 << 20:
        return "%d KB" % (n // 1024)
    if n < 1 << 30:
        return fixed(1 << 20, 10, 1, "MB")
    return fixed(1 << 30, 100, 2, "GB")


class Trees:
    """SHA-256 listings of the home, the scan root and the canary folder."""

    def __init__(self, run, scan_root=None):
        self.roots = {"home": run.path("home"), "canary": run.path("canary")}
        if scan_root:
            self.roots["root"] = scan_root
        self.before = self.listing()

    def listing(self):
        return {"%s/%s" % (name, rel): entry for name, root in self.roots.items()
                for rel, entry in h.tree_listing(root).items()}

    def check_difference(self, removed, allowed_empty_dirs=(), added=()):
        """Exactly `removed` (names like "home/.cache/pip/x") are gone and `added` new, nothing
        else changed; folders may go only below `allowed_empty_dirs`."""
        after = self.listing()
        gone = {p for p in self.before if p not in after}
        expected_added, added = added, {p for p in after if p not in self.before}
        changed = {p for p in after if p in self.before and after[p] != self.before[p]}
        gone_files = {p for p in gone if self.before[p] != "dir"}
        gone_dirs = {p for p in gone if self.before[p] == "dir"}
        check(added == set(expected_added), "new entries: %s, expected %s" % (sorted(added), sorted(expected_added)))
        check(not changed, "changed entries: %s" % sorted(changed))
        check(gone_files == set(removed), "removed %s, expected %s" % (sorted(gone_files), sorted(removed)))
        stray = [d for d in gone_dirs if not any(d == a or d.startswith(a + "/") for a in allowed_empty_dirs)]
        check(not stray, "folders removed outside the cleaned ones: %s" % sorted(stray))
        log("disk: %d entries gone as expected, nothing else changed (%d listed)" % (len(gone), len(after)))
        return after


def shot_of_report(run, page):
    """The Report page once it is on the screen (the map follows each present)."""
    run.widget(MAIN_TITLE, REPORT_LISTS[page], enabled=False)
    run.widget(MAIN_TITLE, "button_clean", enabled=False)
    return run.screenshot("report")


def check_report_shot(run, shot, page):
    """The report list holds drawn rows; "button_clean" is inked."""
    list_widget = run.widget(MAIN_TITLE, REPORT_LISTS[page])
    colours = run.colours(shot, list_widget)
    check(colours > 8, "the report list shows %d colours: no rows drawn" % colours)
    clean = run.widget(MAIN_TITLE, "button_clean", enabled=False)
    inked = run.colours(shot, clean)
    check(inked > 2, '"button_clean" shows %d colours: not drawn' % inked)
    return run.widget(MAIN_TITLE, "content_host")


# The footer's one-line texts: the size, the second line (total or selection) and the notice
# that takes the second line's place.
FOOTER_TEXTS = ("report_summary_size", "report_summary_total", "report_threat_count", "report_virus_selected",
                "report_notice")


def check_footer_texts_apart(run, expected):
    """The footer shows the texts `expected` (names), and no two of them overlap."""
    def footer(widgets):
        return [w for w in widgets if w.host == MAIN_TITLE and w.name in FOOTER_TEXTS]
    shown = run.wait_for(lambda ws: sorted(w.name for w in footer(ws)) == sorted(expected) and footer(ws),
                         "the footer showing %s" % sorted(expected))
    for i, a in enumerate(shown):
        for b in shown[i + 1:]:
            apart = a.right <= b.left or b.right <= a.left or a.bottom <= b.top or b.bottom <= a.top
            check(apart, "the footer's %s (%d,%d,%d,%d) overlaps %s (%d,%d,%d,%d)" %
                  (a.name, a.left, a.top, a.right, a.bottom, b.name, b.left, b.top, b.right, b.bottom))


def check_end_shot(run, report_shot, end_shot, content):
    differing = run.differing_pixels(report_shot, end_shot, content)
    check(differing > 0, "the end shows the same content as the report")


def junk_expectations(run, rules, selected):
    """report_tree_rows of the junk fixture: every category of the rules, one group per rule
    folder with files, one row per file found (the selected ones and the download)."""
    categories = len(ET.parse(rules).getroot().findall(".//Category"))
    folders_with_rows = 4  # .cache/thumbnails, .cache/pip, .npm/_cacache, Downloads
    return categories + folders_with_rows + len(selected) + 1


def sizes(root, rels):
    return sum(os.lstat(os.path.join(root, r)).st_size for r in rels)


# --- the runs by clicks

def run_junk(run, args, unremovable=False):
    selected = fx.junk_home(run.path("home"), run.path("canary"))
    pinned = None
    if unremovable:
        pinned = ".npm/_cacache/index-v5/aa/index"  # alone in its folder
        fx_pin(run.path("home", pinned))
    trees = Trees(run)
    selected_bytes = sizes(run.path("home"), selected)
    try:
        run.start()
        run.click("button_scan")
        report = run.wait_state("Report")
        expected_rows = junk_expectations(run, args.rules, selected)
        check(report["report_tree_rows"] == expected_rows,
              "report_tree_rows %d, expected %d" % (report["report_tree_rows"], expected_rows))
        report_shot = shot_of_report(run, "junk")
        content = check_report_shot(run, report_shot, "junk")
        run.click("button_clean")
        if not unremovable:
            done = run.wait_state("CleanComplete")
            check(done["last_reclaimed_bytes"] == selected_bytes,
                  "last_reclaimed_bytes %d, expected %d" % (done["last_reclaimed_bytes"], selected_bytes))
            check(done["last_failed_bytes"] == 0, "last_failed_bytes %d" % done["last_failed_bytes"])
            end_shot = run.screenshot("end")
            check_end_shot(run, report_shot, end_shot, content)
            run.click("button_done")
            run.wait_state("Start")
            check_states(run.states, FLOW, ["Start", "Report", "CleanComplete"])
            trees.check_difference(["home/" + s for s in selected], JUNK_FOLDERS)
        else:
            pinned_bytes = os.lstat(run.path("home", pinned)).st_size
            back = run.wait_probe(lambda d: d["ui_state"] == "Report" and d["report_notice_text"],
                                  "Report again with its notice")
            check(back["last_failed_bytes"] == pinned_bytes,
                  "last_failed_bytes %d, expected %d" % (back["last_failed_bytes"], pinned_bytes))
            notice = "Cleaned %s    Not cleaned %s" % (format_byte_size(selected_bytes - pinned_bytes),
                                                       format_byte_size(pinned_bytes))
            check(back["report_notice_text"] == notice,
                  "report_notice_text %r, expected %r" % (back["report_notice_text"], notice))
            check_footer_texts_apart(run, ["report_summary_size", "report_notice"])
            end_shot = run.screenshot("end")
            check_end_shot(run, report_shot, end_shot, content)
            check_states(run.states, FLOW[:5] + ["Report"], ["Start", "Report"])
            trees.check_difference(["home/" + s for s in selected if s != pinned], JUNK_FOLDERS)
        run.close()
    finally:
        if pinned:
            fx_unpin(run.path("home", pinned))


def fx_pin(path):
    """Makes one file impossible to remove: immutable for root, else a read-only folder."""
    if os.geteuid() == 0:
        subprocess.run(["chattr", "+i", path], check=True)
    else:
        os.chmod(os.path.dirname(path), 0o555)


def fx_unpin(path):
    if os.geteuid() == 0:
        subprocess.run(["chattr", "-i", path], check=False)
    else:
        os.chmod(os.path.dirname(path), 0o755)


def start_on_page(run, module, scan_root):
    """The program on a folder page, its folder list being the scan root alone."""
    run.extra_env["SARNOVEL_SCAN_ROOT"] = scan_root
    run.start()
    run.show_module(module)


def run_large(run, args):
    root = run.path("scan")
    removed = fx.large_root(root)
    trees = Trees(run, root)
    start_on_page(run, "large", root)
    run.click("button_scan")
    report = run.wait_state("Report")
    check(report["report_tree_rows"] == 3, "report_tree_rows %d, expected the 3 files over 10 MiB" %
          report["report_tree_rows"])
    report_shot = shot_of_report(run, "large")
    content = check_report_shot(run, report_shot, "large")
    check_footer_texts_apart(run, ["report_summary_size", "report_notice"])  # nothing selected yet
    run.click("large_filter_archive")
    run.click("report_select_all")
    run.click("button_clean")
    done = run.wait_state("CleanComplete")
    check(done["last_reclaimed_bytes"] == 12 << 20, "last_reclaimed_bytes %d" % done["last_reclaimed_bytes"])
    end_shot = run.screenshot("end")
    check_end_shot(run, report_shot, end_shot, content)
    check_states(run.states, FLOW, ["Start", "Report", "CleanComplete"])
    trees.check_difference(["root/" + removed])
    run.close()


def run_duplicates(run, args):
    root = run.path("scan")
    groups = fx.duplicate_root(root)
    trees = Trees(run, root)
    start_on_page(run, "duplicate", root)
    run.click("button_scan")
    report = run.wait_state("Report")
    rows = sum(1 + len(g) for g in groups)
    check(report["report_tree_rows"] == rows, "report_tree_rows %d, expected %d (the groups and their files)" %
          (report["report_tree_rows"], rows))
    report_shot = shot_of_report(run, "duplicate")
    content = check_report_shot(run, report_shot, "duplicate")
    run.click("report_select_all")
    run.click("button_clean")
    done = run.wait_state("CleanComplete")
    end_shot = run.screenshot("end")
    check_end_shot(run, report_shot, end_shot, content)
    check_states(run.states, FLOW, ["Start", "Report", "CleanComplete"])
    after = trees.listing()
    removed = []
    for members in groups:
        kept = [m for m in members if "root/" + m in after]
        check(len(kept) == 1, "group %s keeps %s, not one copy" % (members, kept))
        check(after["root/" + kept[0]] == trees.before["root/" + members[0]], "the kept copy of %s changed" % members)
        removed += ["root/" + m for m in members if m not in kept]
    check(done["last_reclaimed_bytes"] == len(removed) * 200 * 1024,
          "last_reclaimed_bytes %d for %d copies" % (done["last_reclaimed_bytes"], len(removed)))
    trees.check_difference(removed, added=DUPLICATE_CACHE)
    run.close()


def run_virus(run, args):
    root = run.path("scan")
    marked = fx.virus_root(root, h.THREAT_MARKER)
    trees = Trees(run, root)
    start_on_page(run, "virus", root)
    run.wait_probe(lambda d: d["virus_engine_ready"], "virus_engine_ready true")
    run.click("button_scan")
    report = run.wait_state("Report")
    check(report["report_tree_rows"] == 1, "report_tree_rows %d, expected the one marked file" %
          report["report_tree_rows"])
    report_shot = shot_of_report(run, "virus")
    content = check_report_shot(run, report_shot, "virus")
    run.click("report_row_action")
    run.wait_question()
    run.key("Return")
    done = run.wait_state("CleanComplete")
    check(done["last_failed_bytes"] == 0, "last_failed_bytes %d" % done["last_failed_bytes"])
    end_shot = run.screenshot("end")
    check_end_shot(run, report_shot, end_shot, content)
    check_states(run.states, FLOW, ["Start", "Report", "CleanComplete"])
    trees.check_difference(["root/" + marked])
    run.close()


def run_stop_and_switch(run, args):
    """The scan is held for the longest hold the engine allows (5 s), so everything between the
    scan's click and the stop's answer is kept short: no screenshot until the end."""
    fx.junk_home(run.path("home"), run.path("canary"))
    trees = Trees(run)
    run.extra_env["SARNOVEL_SCAN_HOLD_MS"] = "5000"
    run.start()
    run.click("button_scan")
    run.wait_state("Scanning")
    run.click("nav_large")
    run.wait_question()
    run.key("Escape")
    run.wait_question_gone()
    check(run.probe()["ui_state"] == "Scanning", "the refused switch left Scanning: %s" % run.states)
    run.click("button_stop")
    run.wait_question()
    run.key("Return")
    run.wait_state("Start")
    end_shot = run.screenshot("end")
    scan = run.widget(MAIN_TITLE, "button_scan")
    check(run.colours(end_shot, scan) > 2, "the Start page's \"button_scan\" is not drawn")
    check_states(run.states, ["Start", "Scanning", "Start"], ["Start", "Scanning"])
    trees.check_difference([])
    run.close()


def question_button(run):
    """The open question's first button, or None."""
    for w in run.widgets():
        if w.host != MAIN_TITLE and w.name == "btn_ok" and w.enabled:
            return w
    return None


def start_held_scan(run):
    """From the Start page, or from the report a scan that outran its hold ended on."""
    run.click("button_scan" if run.probe()["ui_state"] == "Start" else "button_rescan")
    run.wait_state("Scanning")


def stop_held_scan(run):
    """Stops the scan the engine holds, confirming the question; True when it was stopped. The
    hold is the engine's longest (5 s), and on a slow machine it may run out first: the scan then
    ends on its own page, which is no fault of the page under test."""
    stop = next((w for w in run.widgets() if w.host == MAIN_TITLE and w.name == "button_stop" and w.enabled), None)
    if stop is not None and run.probe()["ui_state"] == "Scanning":
        run.xdotool("mousemove", str(stop.centre[0]), str(stop.centre[1]), "click", "1")
        log("%s: clicked button_stop at %d,%d" % (run.name, stop.centre[0], stop.centre[1]))
    answered = False

    def ended(document):
        nonlocal answered
        if not answered and question_button(run) is not None:
            run.key("Return")
            answered = True
        return document["ui_state"] in ("Start", "Report", "FoundNothing") and question_button(run) is None

    state = run.wait_probe(ended, "the scan stopped or ended on its own")["ui_state"]
    run.wait_state(state)
    if state != "Start":
        log("%s: the scan outran its hold and ended on %s" % (run.name, state))
    return state == "Start"


def motion_moves(run, page):
    """Two screenshots 200 ms apart while the scan is held: the motion's area is a picture (more
    than the page's background) and it changed. The scan is stopped before the pictures are
    looked at, so the stop comes while the hold lasts. A pair not taken wholly while scanning, or
    a frame grid that came round to the same frame, gets two more tries with a new scan."""
    motion = run.widget(MAIN_TITLE, "scan_motion", enabled=False)
    for attempt in range(3):
        if attempt:
            start_held_scan(run)
        first = run.screenshot("%s_motion_%d_a" % (page, attempt))
        time.sleep(0.2)
        second = run.screenshot("%s_motion_%d_b" % (page, attempt))
        scanning = run.probe()["ui_state"] == "Scanning"
        stop_held_scan(run)
        if not scanning:
            log("%s: the scan ended before its second screenshot" % page)
            continue
        check(run.colours(second, motion) > 2, "the %s page's scan motion is blank" % page)
        if run.differing_pixels(first, second, motion) > 0:
            log("%s: the scan motion moved between two screenshots" % page)
            return
    raise h.RunFailed("the %s page's scan motion was not seen moving in three held scans" % page)


def run_scan_motion(run, args):
    """Each module's Scanning page shows its scan motion moving; the scan is held and then stopped."""
    root = run.path("scan")
    fx.junk_home(run.path("home"), run.path("canary"))
    fx.large_root(os.path.join(root, "large"))
    fx.duplicate_root(os.path.join(root, "duplicate"))
    fx.virus_root(os.path.join(root, "virus"), h.THREAT_MARKER)
    trees = Trees(run, root)
    run.extra_env["SARNOVEL_SCAN_HOLD_MS"] = "5000"
    run.extra_env["SARNOVEL_SCAN_ROOT"] = root
    run.start()
    for page in ("junk", "large", "duplicate", "virus"):
        run.show_module(page)
        if page == "virus":
            run.wait_probe(lambda d: d["virus_engine_ready"], "virus_engine_ready true")
        start_held_scan(run)
        motion_moves(run, page)
    trees.check_difference([])
    run.close()


# --- ended by a signal

def ended_by_signal(run, number):
    """`number` sent to the program: it closes as a confirmed close does (exit code 0, its
    diagnostic log naming the signal), leaves nothing running and no partial file behind."""
    os.kill(run.proc.pid, number)
    log("%s: sent signal %d" % (run.name, number))
    try:
        code = run.proc.wait(h.WAIT_LIMIT)
    except subprocess.TimeoutExpired:
        raise h.RunFailed("the program did not end within %d s of signal %d" % (h.WAIT_LIMIT, number))
    check(code == 0, "the program ended with %d after signal %d" % (code, number))
    left = run.wait_processes_gone()
    check(not left, "processes left after the program ended: %s" % left)
    partial = [os.path.join(folder, name) for folder, _, files in os.walk(run.work) for name in files
               if ".tmp" in name]
    check(not partial, "partial files left: %s" % partial)
    with open(run.path("program", "virusdb-download.log"), encoding="utf-8", errors="replace") as f:
        check('event="shutdown.signal" detail="signal=%d"' % number in f.read(),
              "the diagnostic log does not name signal %d" % number)
    log("%s: ended with 0 on signal %d, nothing left" % (run.name, number))


def run_signal_during_scan(run, args):
    """A session's logout during a held scan: the scan is cancelled and nothing is removed."""
    fx.junk_home(run.path("home"), run.path("canary"))
    trees = Trees(run)
    run.extra_env["SARNOVEL_SCAN_HOLD_MS"] = "5000"
    run.start()
    run.click("button_scan")
    run.wait_state("Scanning")
    ended_by_signal(run, signal.SIGTERM)
    trees.check_difference([])


def run_signal_at_question(run, args):
    """A hang-up while the close question is open: the question's loop ends with the program."""
    run.start()
    run.click("btn_close")
    run.wait_question()
    ended_by_signal(run, signal.SIGHUP)


def run_signal_with_worker(run, args):
    """Ctrl+C with the virus worker running: the worker goes with the program."""
    root = run.path("scan")
    fx.virus_root(root, h.THREAT_MARKER)
    trees = Trees(run, root)
    start_on_page(run, "virus", root)
    run.wait_probe(lambda d: d["virus_engine_ready"], "virus_engine_ready true")
    ended_by_signal(run, signal.SIGINT)
    trees.check_difference([])


# --- the switches alone

def run_auto_junk(run, args):
    selected = fx.junk_home(run.path("home"), run.path("canary"))
    trees = Trees(run)
    run.extra_env.update({"SARNOVEL_AUTO_SCAN": "1", "SARNOVEL_AUTO_CLEAN": "1"})
    run.start()
    done = run.wait_state("CleanComplete")
    check(done["last_reclaimed_bytes"] == trees_size(trees, selected),
          "last_reclaimed_bytes %d" % done["last_reclaimed_bytes"])
    run.screenshot("end")
    check_states(run.states, FLOW[:6], ["Start", "CleanComplete"])
    trees.check_difference(["home/" + s for s in selected], JUNK_FOLDERS)
    run.close()


def trees_size(trees, selected):
    return sum(int(trees.before["home/" + s].split()[2]) for s in selected)


def run_auto_virus(run, args):
    root = run.path("scan")
    for i in range(3):
        fx.write(os.path.join(root, "clean/file-%d.txt" % i), b"nothing here %d\n" % i)
    trees = Trees(run, root)
    run.extra_env.update({"SARNOVEL_AUTO_SCAN": "1", "SARNOVEL_AUTO_CLEAN": "1", "SARNOVEL_AUTO_PAGE": "virus",
                          "SARNOVEL_VIRUS_THREAT_FIXTURE": "1", "SARNOVEL_SCAN_ROOT": root})
    run.start()
    report = run.wait_probe(lambda d: d["ui_state"] in ("Report", "Cleaning", "CleanComplete"), "the report")
    done = run.wait_state("CleanComplete")
    check(done["last_reclaimed_bytes"] == SMOKE_SIZE, "last_reclaimed_bytes %d, expected the smoke file's %d" %
          (done["last_reclaimed_bytes"], SMOKE_SIZE))
    check(report["report_tree_rows"] == 1 or done["report_tree_rows"] == 1, "the smoke file was not the one row")
    check(not os.path.lexists(os.path.join(root, SMOKE_FILE)), "the smoke file is still there")
    run.screenshot("end")
    check_states(run.states, FLOW[:6], ["Start", "CleanComplete"])
    trees.check_difference([])
    run.close()


def run_auto_nothing_found(run, args):
    fx.write(run.path("home", "Documents/letter.txt"), b"no junk here\n")
    trees = Trees(run)
    run.extra_env["SARNOVEL_AUTO_SCAN"] = "1"
    run.start()
    done = run.wait_state("FoundNothing")
    check(done["report_tree_rows"] == 0, "report_tree_rows %d" % done["report_tree_rows"])
    run.screenshot("end")
    check_states(run.states, ["Start", "Scanning", "GenerateReport", "FoundNothing"], ["Start", "FoundNothing"])
    trees.check_difference([])
    run.close()


def run_report_layout(run, args):
    trees = Trees(run)
    run.extra_env["SARNOVEL_FORCE_REPORT_LAYOUT"] = "1"
    run.start()
    done = run.wait_probe(lambda d: "report_layout_ok" in d, "the report-layout form")
    check(done["report_layout_ok"] is True, "report_layout_ok %s" % done["report_layout_ok"])
    check(done["report_layout_pages"] == "junk,large,duplicate,virus",
          "report_layout_pages %r" % done["report_layout_pages"])
    check(done["report_layout_ms"] >= 0, "report_layout_ms %d" % done["report_layout_ms"])
    run.screenshot("end")
    trees.check_difference([])
    run.close()


RUNS = {
    "junk": run_junk,
    "junk_unremovable": lambda run, args: run_junk(run, args, unremovable=True),
    "large": run_large,
    "duplicates": run_duplicates,
    "virus": run_virus,
    "stop_and_switch": run_stop_and_switch,
    "scan_motion": run_scan_motion,
    "auto_junk": run_auto_junk,
    "auto_virus": run_auto_virus,
    "auto_nothing_found": run_auto_nothing_found,
    "report_layout": run_report_layout,
    "signal_during_scan": run_signal_during_scan,
    "signal_at_question": run_signal_at_question,
    "signal_with_worker": run_signal_with_worker,
}


if __name__ == "__main__":
    sys.exit(h.run_main(RUNS, h.Run))
