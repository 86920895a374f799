#!/usr/bin/env python3
"""The translations as shipped: every language's PO files against the templates, the language
table and the program's sources.

Each case walks the 18 program packages (and the 8 shared ones) and names the file and entry
that fails; a missing file fails its case with its path.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RESOURCES = os.path.join(TOP, "resources")
LANG = os.path.join(RESOURCES, "lang")
sys.path.insert(0, os.path.join(TOP, "scripts"))
import ui_texts  # noqa: E402

SHARED_CODES = ("en", "es", "fr", "it", "ja", "ko", "pt", "zhTW")
# Languages that write Han characters.
HAN_WRITERS = ("tw", "ja")
# Punctuation that Japanese and Chinese write full-width.
HALF_WIDTH_MARKS = "?!:;,()"
HAN = re.compile("[\u2e80-\u2fdf\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\U00020000-\U0002fa1f]")
DIRECTIVE = re.compile(r"%(?:%|[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:I64|hh|h|ll|l|L|q|j|z|t)?[diouxXeEfFgGaAcspnS])")
# The same in every language that writes Latin script.
SAME_EVERYWHERE = {"OK", "ClamAV", "Brevalo"}
# Texts the layout joins with another one (a product name, an error detail): a language that
# puts blanks between words may add the English entry's blank at the joining end.
JOINED = {("dlg_getreadrec", "为"), ("dlg_getreadrec", "五星好评！"), ("content_host", "病毒扫描失败：")}


def program_languages():
    """{translation code: first font face} of the language table's rows that load a translation."""
    with open(os.path.join(TOP, "app", "shell", "language_tables.cc"), encoding="utf-8") as f:
        source = f.read()
    faces_constant = dict(re.findall(r'constexpr std::u16string_view (\w+) = u"([^"]*)";', source))
    rows = re.findall(r'\{\s*\d+,\s*u"[^"]*",\s*u"([^"]*)",\s*u"[^"]*",\s*u"[^"]*",\s*(u"[^"]*"|\w+),', source)
    out = {}
    for code, faces in rows:
        if not code:
            continue
        faces = faces[2:-1] if faces.startswith('u"') else faces_constant[faces]
        out[code] = faces.split("|")[0]
    return out


LANGUAGES = program_languages()


def shared_face(code):
    return LANGUAGES["tw" if code == "zhTW" else code]


class PoFile:
    """Entries of a PO file with what the pipeline does not keep: comments, flags, obsolete lines."""

    def __init__(self, path):
        self.path = path
        self.entries, self.header = ui_texts.read_po(path)
        self.backs, self.obsolete = {}, []
        comments = []
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        ctx = None
        for n, line in enumerate(lines, 1):
            if line.startswith("#~"):
                self.obsolete.append(n)
            elif line.startswith("#. back:"):
                comments.append(line[len("#. back:"):].strip())
            elif line.startswith("msgctxt "):
                ctx = ui_texts.unquote(line[8:], path, n)
            elif line.startswith("msgid ") and line != 'msgid ""':
                msgid = ui_texts.unquote(line[6:], path, n)
                self.backs[(ctx or "", msgid)] = comments
                comments, ctx = [], None
            elif not line.strip():
                comments, ctx = [], None
        self.by_key = {(c, i): (s, line, fz) for c, i, s, line, fz in self.entries}


def template(package):
    entries, _ = ui_texts.read_po(os.path.join(LANG, package + ".pot"))
    return [(c, i) for c, i, _, _, _ in entries]


def package_files():
    """[(code, package, path, face)] of every PO the program ships: 18 program, 8 shared."""
    out = [(code, "LANG", os.path.join(LANG, code, "LANG.po"), face) for code, face in sorted(LANGUAGES.items())]
    out += [(code, "LANGGLOBAL", os.path.join(LANG, code, "LANGGLOBAL.po"), shared_face(code)) for code in SHARED_CODES]
    return out


def read_tsv(name):
    with open(os.path.join(LANG, name), encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    return rows[0], rows[1:]


def blanks(text):
    return text[:len(text) - len(text.lstrip())], text[len(text.rstrip()):]


class Translations(unittest.TestCase):
    maxDiff = None  # every failing entry is listed

    def setUp(self):
        self.files = {}

    def po(self, path):
        """The parsed file, or the case's failure naming the missing file."""
        if not os.path.exists(path):
            self.fail("%s is missing" % os.path.relpath(path, TOP))
        if path not in self.files:
            self.files[path] = PoFile(path)
        return self.files[path]

    def english(self):
        po = PoFile(os.path.join(LANG, "en", "LANG.po"))
        return {k: v[0] for k, v in po.by_key.items()}

    def test_the_language_table_names_eighteen_program_packages(self):
        self.assertEqual(sorted(LANGUAGES), sorted(["tw", "en", "de", "es", "fr", "it", "ja", "ko", "nl", "pt", "pl",
                                                    "ru", "tr", "th", "vi", "id", "ms", "hi"]))

    def test_every_entry_is_translated_and_read_back(self):
        templates = {p: template(p) for p in ui_texts.PACKAGES}
        for code, package, path, face in package_files():
            with self.subTest(file="%s/%s.po" % (code, package)):
                po = self.po(path)
                self.assertEqual(po.header.get(ui_texts.FONTS_HEADER), face, "%s: the face of its script" % path)
                self.assertEqual(po.obsolete, [], "%s: obsolete entries at these lines" % path)
                wanted = templates[package]
                self.assertEqual(sorted(set(wanted) - set(po.by_key)), [], "%s: template texts without an entry" % path)
                self.assertEqual(sorted(set(po.by_key) - set(wanted)), [], "%s: entries of no template text" % path)
                for key in wanted:
                    msgstr, line, fuzzy = po.by_key[key]
                    where = "%s:%d" % (path, line)
                    self.assertTrue(msgstr.strip(), "%s: no translation" % where)
                    self.assertFalse(fuzzy, "%s: fuzzy" % where)
                    backs = po.backs.get(key, [])
                    self.assertEqual(len(backs), 1, "%s: needs one '#. back:' line" % where)
                    self.assertTrue(backs[0], "%s: an empty back-translation" % where)

    def test_directives_and_blanks_are_the_sources(self):
        english = self.english()
        for code, package, path, _ in package_files():
            with self.subTest(file="%s/%s.po" % (code, package)):
                for (ctx, msgid), (msgstr, line, _) in self.po(path).by_key.items():
                    where = "%s:%d" % (path, line)
                    self.assertEqual(DIRECTIVE.findall(msgstr), DIRECTIVE.findall(msgid), where)
                    allowed = [blanks(msgid)]
                    if (ctx, msgid) in JOINED and code != "en":
                        allowed.append(blanks(english[(ctx, msgid)]))
                    elif (ctx, msgid) in JOINED:
                        allowed.append(blanks(msgstr))
                    self.assertIn(blanks(msgstr), allowed, "%s: blanks at the ends of %r" % (where, msgstr))
                    if msgid == "版本号：v":
                        self.assertTrue(msgstr.endswith("v"), "%s: the version number follows the v" % where)
        self.assertEqual(english[("text", "版本号：v")], "Version: v")

    def test_no_leftover_source_or_english(self):
        english = self.english()
        _, rows = read_tsv("same_as_english.tsv")
        listed = {(r[0], r[1]) for r in rows}
        for row in rows:
            self.assertEqual(len(row), 3, row)
            self.assertTrue(row[2].strip(), "same_as_english.tsv: %s %s needs its reason" % (row[0], row[1]))
        for code, package, path, _ in package_files():
            if code == "en":
                continue
            with self.subTest(file="%s/%s.po" % (code, package)):
                han, english_left = [], []
                for (ctx, msgid), (msgstr, line, _) in self.po(path).by_key.items():
                    where = "%s:%d %r" % (path, line, msgstr)
                    if code not in HAN_WRITERS and code != "zhTW" and HAN.search(msgstr):
                        han.append(where)
                    same = msgstr == english.get((ctx, msgid))
                    if same and msgstr not in SAME_EVERYWHERE and (code, msgid) not in listed:
                        english_left.append(where)
                self.assertEqual(han, [], "Han characters outside Traditional Chinese and Japanese")
                self.assertEqual(english_left, [], "the English entry (or list it in same_as_english.tsv with its reason)")

    def test_every_source_text_is_in_the_catalogue_or_listed_untranslated(self):
        catalogue = {msgid for p in ui_texts.PACKAGES for _, msgid in template(p)}
        header, rows = read_tsv("untranslated.tsv")
        self.assertEqual(header, ["source", "reason"])
        untranslated = {}
        for row in rows:
            self.assertEqual(len(row), 2, row)
            self.assertTrue(row[1].strip(), "untranslated.tsv: %r needs its reason" % row[0])
            untranslated[row[0]] = row[1]
        found = {}
        for text, where in layout_texts() + code_literals():
            if ui_texts.CJK.search(text) and text not in catalogue and text not in untranslated:
                found.setdefault(text, where)
        self.assertEqual(found, {}, "texts neither in the catalogue nor in resources/lang/untranslated.tsv")
        # The list holds nothing the catalogue translates.
        self.assertEqual(sorted(set(untranslated) & catalogue), [])

    def test_han_writers_use_full_width_punctuation(self):
        # Japanese and Chinese sentences take the full-width marks ("？", "：", "（%d）"); a half-width
        # one stays only inside Latin text such as an address ("https://...").
        for code, package, path, _ in package_files():
            if code not in HAN_WRITERS and code != "zhTW":
                continue
            with self.subTest(file="%s/%s.po" % (code, package)):
                half = []
                for (_, msgid), (msgstr, line, _) in self.po(path).by_key.items():
                    for at, mark in enumerate(msgstr):
                        if mark not in HALF_WIDTH_MARKS:
                            continue
                        around = msgstr[at - 1:at] + msgstr[at + 1:at + 2]
                        if len(around) < 2 or not all(c.isascii() and not c.isspace() for c in around):
                            half.append("%s:%d %r" % (path, line, msgstr))
                            break
                self.assertEqual(half, [], "half-width punctuation in Japanese or Chinese text")

    def test_pofilter_report_goes_into_the_log(self):
        pofilter = shutil.which("pofilter")
        self.assertIsNotNone(pofilter, "pofilter missing: scripts/install-packages.sh test (translate-toolkit)")
        checks = ["-t", "printf", "-t", "doublespacing", "-t", "startwhitespace", "-t", "endwhitespace", "-t",
                  "endpunc", "-t", "unchanged"]
        with tempfile.TemporaryDirectory() as tmp:
            for code, package, path, _ in package_files():
                if not os.path.exists(path):
                    print("pofilter: %s is missing" % os.path.relpath(path, TOP))
                    continue
                out = os.path.join(tmp, "%s_%s.po" % (code, package))
                run = subprocess.run([pofilter, "--progress=none", *checks, path, out], capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stderr)
                report = []
                if os.path.exists(out):  # written only when a check finds something
                    with open(out, encoding="utf-8") as f:
                        report = [entry for entry in f.read().split("\n\n") if "(pofilter)" in entry]
                print("pofilter %s/%s.po: %d entries to review" % (code, package, len(report)))
                for entry in report:
                    print("  " + entry.replace("\n", "\n  "))


def layout_texts():
    """[(text, where)] of every layout, menu and string value of the resources."""
    out = []
    for root, _, names in os.walk(RESOURCES):
        rel_root = os.path.relpath(root, RESOURCES)
        if rel_root.split(os.sep)[0] in ("lang", "art"):
            continue
        for name in names:
            if not name.endswith(".xml"):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, RESOURCES)
            out += [(t, "%s:%d" % (rel, line)) for _, t, line in ui_texts.texts_of_document(path)]
            with open(path, encoding="utf-8") as f:
                for n, line in enumerate(f, 1):
                    out += [(v, "%s:%d" % (rel, n)) for v in re.findall(r'\bvalue="([^"]*)"', line)]
    return out


LITERAL = re.compile(r'u"((?:[^"\\]|\\.)*)"')
# Adjacent literals are one text to the compiler, also across lines.
LITERAL_RUN = re.compile(r'u"(?:[^"\\\n]|\\.)*"(?:\s*u"(?:[^"\\\n]|\\.)*")*')


def code_literals():
    """[(text, where)] of the Chinese wide literals of the program's own sources (tests left out)."""
    out = []
    for root, dirs, names in os.walk(os.path.join(TOP, "app")):
        dirs[:] = [d for d in dirs if d not in ("testing", "testdata") and not d.endswith("_standin")]
        for name in names:
            if not name.endswith((".cc", ".h")) or name.endswith("_test.cc"):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8") as f:
                lines = ["\n" if line.lstrip().startswith("//") else line for line in f]
            source = "".join(lines)
            for run in LITERAL_RUN.finditer(source):
                text = "".join(m.group(1) for m in LITERAL.finditer(run.group(0))).replace('\\"', '"')
                line = source.count("\n", 0, run.start()) + 1
                out.append((text, "%s:%d" % (os.path.relpath(path, TOP), line)))
    return out


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    a, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
