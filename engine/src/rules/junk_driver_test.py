#!/usr/bin/env python3
"""The driver's junk scan and clean of a fixture home with the shipped rules file.

usage: junk_driver_test.py SNCLI RULES_FILE
Exits 77 (skipped) when the driver is not built. Phase one checks the rows of a junk scan
(groups, texts, sizes, default-selected flags); phase two runs a clean of the default-selected
rows while the tree is changed between scan and clean, and checks what is left.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

F = 1 << 60  # first folder group id
FIELDS = ["id", "group", "parent", "kind", "size", "selected", "cleanable", "type",
          "text1", "text2", "text3", "text4"]
ROW = re.compile(r"^row (\d+) " + "".join(r"%s=(.*?) " % f for f in FIELDS[:-1]) + r"text4=(.*)$")

# The fixture: relative path and size of every file; the rules file sweeps some of them.
FILES = {
    ".cache/thumbnails/normal/a.png": 100,
    ".cache/fontconfig/fc.cache": 50,
    ".cache/mozilla/firefox/p1.default/cache2/entries/E1": 200,
    ".cache/mozilla/firefox/p2.default/prefs.js": 7,
    ".cache/google-chrome/Default/Cache/Cache_Data/f_1": 300,
    ".cache/pip/http/x": 400,
    ".local/share/xorg/Xorg.0.log.old": 500,
    ".local/share/xorg/Xorg.0.log": 50,
    "Downloads/file.iso": 600,
    "Documents/keep.txt": 10,
}

# (group, parent, kind, size, selected, text1, text3) per row; "~" stands for the home.
EXPECTED = [
    (1, 0, 3, 0, 0, "", "Page_JunkFiles_Report_Category_SystemCaches"),
    (F, 1, 3, 0, 0, "~/.cache/thumbnails", "Page_JunkFiles_Report_Cache"),
    (F, 1, 0, 100, 1, "~/.cache/thumbnails/normal/a.png", "Page_JunkFiles_Report_Cache"),
    (F + 1, 1, 3, 0, 0, "~/.cache/fontconfig", "Page_JunkFiles_Report_Cache"),
    (F + 1, 1, 0, 50, 1, "~/.cache/fontconfig/fc.cache", "Page_JunkFiles_Report_Cache"),
    (2, 0, 3, 0, 0, "", "Page_JunkFiles_Report_Category_BrowserCaches"),
    (F + 3, 2, 3, 0, 0, "", "Page_JunkFiles_Report_Category_FirefoxCache"),
    (F + 4, F + 3, 3, 0, 0, "~/.cache/mozilla/firefox/p1.default/cache2", "Page_JunkFiles_Report_Category_FirefoxCache"),
    (F + 4, F + 3, 0, 200, 1, "~/.cache/mozilla/firefox/p1.default/cache2/entries/E1",
     "Page_JunkFiles_Report_Category_FirefoxCache"),
    (F + 5, 2, 3, 0, 0, "", "Page_JunkFiles_Report_Category_ChromeCache"),
    (F + 6, F + 5, 3, 0, 0, "~/.cache/google-chrome/Default/Cache", "Page_JunkFiles_Report_Category_ChromeCache"),
    (F + 6, F + 5, 0, 300, 1, "~/.cache/google-chrome/Default/Cache/Cache_Data/f_1",
     "Page_JunkFiles_Report_Category_ChromeCache"),
    (F + 7, 2, 3, 0, 0, "", "Page_JunkFiles_Report_Category_EdgeCache"),
    (3, 0, 3, 0, 0, "", "Page_JunkFiles_Report_Category_MailCaches"),
    (4, 0, 3, 0, 0, "", "Page_JunkFiles_Report_Category_ApplicationCaches"),
    (F + 8, 4, 3, 0, 0, "~/.cache/pip", "Page_JunkFiles_Report_ApplicationCache"),
    (F + 8, 4, 0, 400, 1, "~/.cache/pip/http/x", "Page_JunkFiles_Report_ApplicationCache"),
    (5, 0, 3, 0, 0, "", "Page_JunkFiles_Report_SystemLogs"),
    (F + 14, 5, 3, 0, 0, "~/.local/share/xorg", "Page_JunkFiles_Report_SystemLogs"),
    (F + 14, 5, 0, 500, 1, "~/.local/share/xorg/Xorg.0.log.old", "Page_JunkFiles_Report_SystemLogs"),
    (6, 0, 3, 0, 0, "", "Page_JunkFiles_Report_Category_Downloads"),
    (F + 15, 6, 3, 0, 0, "~/Downloads", "Page_JunkFiles_Report_Category_Downloads"),
    (F + 15, 6, 0, 600, 0, "~/Downloads/file.iso", "Page_JunkFiles_Report_Category_Downloads"),
]

RULE_FOLDERS = [".cache/thumbnails", ".cache/fontconfig", ".cache/mozilla/firefox/p1.default/cache2", ".cache/google-chrome/Default/Cache",
                ".cache/pip", ".local/share/xorg", "Downloads"]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def make_home(base):
    home = os.path.join(base, "home")
    for rel, size in FILES.items():
        path = os.path.join(home, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"x" * size)
    return home


def run(sncli, home, rules, extra=(), **kwargs):
    argv = [sncli, "--mode", "junk", "--home", home, "--system-root", "/", "--rules", rules, *extra]
    return subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            errors="surrogateescape", **kwargs)


def parse_rows(out, home):
    rows = []
    for line in out.splitlines():
        m = ROW.match(line)
        if m:
            values = dict(zip(FIELDS, m.groups()[1:]))
            for key in ("text1", "text3", "text4"):
                if values[key].startswith(home):
                    values[key] = "~" + values[key][len(home):]
            rows.append(values)
    return rows


def check_rows(rows):
    check(len(rows) == len(EXPECTED), "%d rows, expected %d" % (len(rows), len(EXPECTED)))
    next_id = 0
    for i, (row, want) in enumerate(zip(rows, EXPECTED)):
        group, parent, kind, size, selected, text1, text3 = want
        got = (int(row["group"]), int(row["parent"]), int(row["kind"]), int(row["size"]), int(row["selected"]),
               row["text1"], row["text3"])
        check(got == want, "row %d: %r, expected %r" % (i, got, want))
        check(row["type"] == "4", "row %d: type %s" % (i, row["type"]))
        if kind == 3:
            check(row["id"] == "header" and row["cleanable"] == "0", "row %d: header id/cleanable" % i)
            check(row["text4"] == text1, "row %d: header text4 %r" % (i, row["text4"]))
        else:
            check(row["id"] == str(next_id) and row["cleanable"] == "1", "row %d: id %s" % (i, row["id"]))
            check(row["text4"] == text3 and row["text2"] == os.path.basename(text1), "row %d: texts" % i)
            next_id += 1


def listing(root):
    found = set()
    for folder, dirs, files in os.walk(root):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def phase_scan(sncli, rules, base):
    home = make_home(base)
    proc = run(sncli, home, rules)
    out, err = proc.communicate(timeout=120)
    check(proc.returncode == 0, "scan exit %d: %s" % (proc.returncode, err))
    check_rows(parse_rows(out, home))
    check(re.search(r"^performance .*\bresult=0\b", out, re.M) is not None, "no performance line with result=0")


def phase_clean(sncli, rules, base):
    home = make_home(base)
    elsewhere = os.path.join(base, "elsewhere")
    os.makedirs(elsewhere)
    with open(os.path.join(elsewhere, "f_1"), "wb") as f:
        f.write(b"x" * 300)
    gate = os.path.join(base, "gate")
    proc = run(sncli, home, rules, ["--clean-default-selected", "--pause-before-clean", gate])
    lines = []
    scanned = threading.Event()

    def read():
        for line in proc.stdout:
            lines.append(line)
            if line.startswith("performance "):
                scanned.set()  # the driver prints it, flushed, before it waits for the gate
        scanned.set()

    reader = threading.Thread(target=read)
    reader.start()
    scanned.wait(timeout=120)
    # Between scan and clean: one selected file modified, one folder swapped for a symlink to
    # another tree holding a file of the same name and size.
    with open(os.path.join(home, ".cache/pip/http/x"), "ab") as f:
        f.write(b"more")
    cache_data = os.path.join(home, ".cache/google-chrome/Default/Cache/Cache_Data")
    os.rename(cache_data, cache_data + ".moved")
    os.symlink(elsewhere, cache_data)
    open(gate, "w").close()
    proc.wait(timeout=120)
    reader.join()
    out, err = "".join(lines), proc.stderr.read()
    # The two files changed since the scan are left and counted as failed: a partial clean, exit 3.
    check(proc.returncode == 3, "clean exit %d: %s" % (proc.returncode, err))
    m = re.search(r"^clean targets=(\d+) processed=(\d+) cleaned=(\d+) failed=(\d+) bytes_freed=(\d+) result=(\d+)",
                  out, re.M)
    check(m is not None, "no clean line in: %s" % out[-2000:])
    if m:
        check(tuple(int(v) for v in m.groups()) == (6, 6, 4, 2, 850, 0), "clean line: %s" % m.group(0))
    left = listing(home)
    gone = {".cache/thumbnails/normal/a.png", ".cache/fontconfig/fc.cache", ".cache/mozilla/firefox/p1.default/cache2/entries/E1",
            ".local/share/xorg/Xorg.0.log.old"}
    for rel in gone:
        check(rel not in left, "%s still present" % rel)
    for rel in ["Downloads/file.iso", ".cache/pip/http/x", "Documents/keep.txt", ".local/share/xorg/Xorg.0.log",
                ".cache/mozilla/firefox/p2.default/prefs.js", ".cache/google-chrome/Default/Cache/Cache_Data.moved/f_1"]:
        check(rel in left, "%s removed" % rel)
    check(os.path.exists(os.path.join(elsewhere, "f_1")), "the file behind the swapped symlink was removed")
    for rel in RULE_FOLDERS:
        check(os.path.isdir(os.path.join(home, rel)), "rule folder %s removed" % rel)
    for rel in [".cache/thumbnails/normal", ".cache/mozilla/firefox/p1.default/cache2/entries"]:
        check(not os.path.exists(os.path.join(home, rel)), "emptied folder %s kept" % rel)


def phase_nul(sncli, base):
    """A NUL in the rules (here right after the home in a folder path) refuses them: exit 3, the
    driver returns, nothing is removed."""
    home = make_home(base)
    xml = ('<Root><Category DisplayName="K"><Folder Path="{UserHome}\0" DisplayName="c"/>'
           '</Category></Root>')
    for name, data in (("utf-8", xml.encode("utf-8")), ("utf-16", b"\xff\xfe" + xml.encode("utf-16-le"))):
        rules = os.path.join(base, "nul-%s.xml" % name)
        with open(rules, "wb") as f:
            f.write(data)
        before = listing(home)
        proc = run(sncli, home, rules, ["--clean-default-selected"])
        try:
            out, err = proc.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            check(False, "%s: the driver did not return" % name)
            continue
        check(proc.returncode == 3, "%s: exit %d, expected 3" % (name, proc.returncode))
        check(re.search(r"^row ", out, re.M) is None, "%s: rows reported" % name)
        check(listing(home) == before, "%s: files removed" % name)


def main():
    sncli, rules = sys.argv[1], sys.argv[2]
    if not os.access(sncli, os.X_OK):
        print("driver %s not built: skipped" % sncli)
        return 77
    base = tempfile.mkdtemp(prefix="brevalo-driver-")
    try:
        phase_scan(sncli, rules, os.path.join(base, "scan"))
        phase_nul(sncli, os.path.join(base, "nul"))
        if "--clean-default-selected" in subprocess.run([sncli, "--help"], capture_output=True, text=True).stdout:
            phase_clean(sncli, rules, os.path.join(base, "clean"))
        else:
            print("driver has no clean command yet: clean phase skipped")
    finally:
        shutil.rmtree(base, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
