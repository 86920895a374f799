#!/usr/bin/env python3
"""The texts pipeline (scripts/ui_texts.py) and the art generator on real and fixture trees."""
import argparse
import filecmp
import os
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPT = os.path.join(TOP, "scripts", "ui_texts.py")
RESOURCES = os.path.join(TOP, "resources")
MSGFMT = "msgfmt"

LAYOUT = """<?xml version="1.0" encoding="utf-8"?>
<SOUI title="清理大师" trCtx="dlg_clean">
  <root>
    <button name="btn_go" text="开始清理"/>
    <text name="txt_count">已选 %d 个文件</text>
    <text name="txt_ref" text="@string/title"/>
    <text name="txt_en" text="OK"/>
  </root>
</SOUI>
"""

SHARED_LAYOUT = """<?xml version="1.0" encoding="utf-8"?>
<SOUI trCtx="dlg_clean">
  <root>
    <button name="btn_close" text="关闭"/>
    <button name="btn_go" text="开始清理"/>
  </root>
</SOUI>
"""

HEADER = 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n"X-Brevalo-Fonts: Segoe UI\\n"\n\n'
NO_FACE_HEADER = 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n'
GOOD = {
    ("dlg_clean", "清理大师"): "Cleaner",
    ("dlg_clean", "开始清理"): "Start cleaning",
    ("dlg_clean", "已选 %d 个文件"): "%d files selected",
}


def po(entries, flags=None, header=HEADER):
    out = header
    for (ctx, msgid), msgstr in entries.items():
        if flags and msgid in flags:
            out += "#, %s\n" % flags[msgid]
        out += 'msgctxt "%s"\nmsgid "%s"\nmsgstr "%s"\n\n' % (ctx, msgid, msgstr)
    return out


def run(*args):
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)


class Fixture(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.res = os.path.join(self.tmp.name, "res")
        os.makedirs(os.path.join(self.res, "layout"))
        os.makedirs(os.path.join(self.res, "lang", "en"))
        with open(os.path.join(self.res, "uires.idx"), "w") as f:
            f.write('<resource><LAYOUT><file name="dlg_clean" path="layout/dlg_clean.xml"/></LAYOUT></resource>\n')
        with open(os.path.join(self.res, "layout", "dlg_clean.xml"), "w", encoding="utf-8") as f:
            f.write(LAYOUT)

    def tearDown(self):
        self.tmp.cleanup()

    def bundle(self, po_text):
        with open(os.path.join(self.res, "lang", "en", "LANG.po"), "w", encoding="utf-8") as f:
            f.write(po_text)
        return run("bundle", "--resources", self.res, "--out", os.path.join(self.tmp.name, "out"), "--msgfmt", MSGFMT)

    def test_a_complete_po_compiles_into_a_language_document(self):
        r = self.bundle(po(GOOD))
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.tmp.name, "out", "lang", "en_LANG.xml"), encoding="utf-8") as f:
            doc = f.read()
        self.assertIn('<language name="en"', doc)
        self.assertIn('<context name="dlg_clean">', doc)
        self.assertIn("<source>开始清理</source><translation>Start cleaning</translation>", doc)
        self.assertIn('<fonts><font name="default" face="Segoe UI" charset="1"/></fonts>', doc)
        with open(os.path.join(self.tmp.name, "out", "uires.idx"), encoding="utf-8") as f:
            self.assertIn('<file name="en" path="lang/en_LANG.xml"/>', f.read())

    def test_template_takes_layout_texts_with_their_context_and_printf_flag(self):
        r = run("extract", "--resources", self.res, "--templates", self.tmp.name)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.tmp.name, "LANG.pot"), encoding="utf-8") as f:
            pot = f.read()
        self.assertIn('#: layout/dlg_clean.xml:4\nmsgctxt "dlg_clean"\nmsgid "开始清理"', pot)
        self.assertIn('#, c-format\nmsgctxt "dlg_clean"\nmsgid "已选 %d 个文件"', pot)
        self.assertNotIn("@string", pot)
        self.assertNotIn('"OK"', pot)
        self.assertEqual(subprocess.run([MSGFMT, "-c", "-o", os.devnull, os.path.join(self.tmp.name, "LANG.pot")],
                                        capture_output=True).returncode, 0)

    def test_the_web_dialogs_english_texts_are_sources(self):
        with open(os.path.join(self.res, "uires.idx"), "w") as f:
            f.write('<resource><LAYOUT><file name="dlg_clean" path="layout/dlg_clean.xml"/></LAYOUT>'
                    '<LAYOUTGLOBAL><file name="xml_wkedlg" path="layout/web.xml"/></LAYOUTGLOBAL></resource>\n')
        with open(os.path.join(self.res, "layout", "web.xml"), "w", encoding="utf-8") as f:
            f.write('<SOUI title="" trCtx="wkeWindow"><root><text text="Error!"/><link text="@string/x"/>'
                    '<text text="..."/><text text="加载中..."/></root></SOUI>')
        r = run("extract", "--resources", self.res, "--templates", self.tmp.name)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.tmp.name, "LANGGLOBAL.pot"), encoding="utf-8") as f:
            shared = f.read()
        msgids = [line[len("msgid "):] for line in shared.splitlines() if line.startswith("msgid ")]
        self.assertEqual(msgids, ['""', '"Error!"', '"加载中..."'])
        with open(os.path.join(self.tmp.name, "LANG.pot"), encoding="utf-8") as f:
            self.assertNotIn('"OK"', f.read())  # other layouts' English stays out

    def test_program_template_also_holds_the_shared_texts_it_lacks(self):
        with open(os.path.join(self.res, "uires.idx"), "w") as f:
            f.write('<resource><LAYOUT><file name="dlg_clean" path="layout/dlg_clean.xml"/></LAYOUT>'
                    '<LAYOUTGLOBAL><file name="dlg_shared" path="layout/dlg_shared.xml"/></LAYOUTGLOBAL></resource>\n')
        with open(os.path.join(self.res, "layout", "dlg_shared.xml"), "w", encoding="utf-8") as f:
            f.write(SHARED_LAYOUT)
        r = run("extract", "--resources", self.res, "--templates", self.tmp.name)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.tmp.name, "LANG.pot"), encoding="utf-8") as f:
            program = f.read()
        with open(os.path.join(self.tmp.name, "LANGGLOBAL.pot"), encoding="utf-8") as f:
            shared = f.read()
        self.assertIn('#: layout/dlg_shared.xml:4\nmsgctxt "dlg_clean"\nmsgid "关闭"', program)
        self.assertIn('#: layout/dlg_shared.xml:4\nmsgctxt "dlg_clean"\nmsgid "关闭"', shared)
        # A text both packages hold keeps its program reference and appears once.
        self.assertIn('#: layout/dlg_clean.xml:4\nmsgctxt "dlg_clean"\nmsgid "开始清理"', program)
        self.assertEqual(program.count('msgid "开始清理"'), 1)
        self.assertNotIn("清理大师", shared)
        # The program PO then needs the shared text too; the shared PO does not take program texts.
        self.assertIn("layout/dlg_shared.xml:4", self.bundle(po(GOOD)).stderr)
        with_shared = dict(GOOD)
        with_shared[("dlg_clean", "关闭")] = "Close"
        self.assertEqual(self.bundle(po(with_shared)).returncode, 0)
        with open(os.path.join(self.res, "lang", "en", "LANGGLOBAL.po"), "w", encoding="utf-8") as f:
            f.write(po(with_shared))
        self.assertIn("stale entry", self.bundle(po(with_shared)).stderr)

    def test_failures_name_file_and_line(self):
        missing = dict(GOOD)
        del missing[("dlg_clean", "开始清理")]
        stale = dict(GOOD)
        stale[("dlg_clean", "旧文字")] = "Old"
        untranslated = dict(GOOD)
        untranslated[("dlg_clean", "开始清理")] = ""
        wrong_directive = dict(GOOD)
        wrong_directive[("dlg_clean", "已选 %d 个文件")] = "%s files selected"
        cases = [
            ("a text without its entry", po(missing), "layout/dlg_clean.xml:4"),
            ("a stale entry", po(stale), "LANG.po:19"),
            ("an entry without translation", po(untranslated), "LANG.po:11"),
            ("printf directives changed", po(wrong_directive), "LANG.po:15"),
            ("printf directives changed, flagged", po(wrong_directive, {"已选 %d 个文件": "c-format"}), "LANG.po:17"),
            ("a PO that does not compile", po(GOOD) + 'msgid "x\n', "LANG.po:18"),
            ("a PO without its face", po(GOOD, header=NO_FACE_HEADER), "LANG.po:1: the header needs"),
        ]
        for what, text, where in cases:
            with self.subTest(what):
                r = self.bundle(text)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(where, r.stderr)


class RealTree(unittest.TestCase):
    def test_committed_templates_are_what_extraction_gives(self):
        with tempfile.TemporaryDirectory() as tmp:
            r = run("extract", "--resources", RESOURCES, "--templates", tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            for package in ("LANG", "LANGGLOBAL"):
                self.assertTrue(filecmp.cmp(os.path.join(tmp, package + ".pot"),
                                            os.path.join(RESOURCES, "lang", package + ".pot"), shallow=False),
                                package + ".pot is stale: run scripts/ui_texts.py extract --resources resources")

    def test_every_po_passes_msgfmt_check(self):
        lang = os.path.join(RESOURCES, "lang")
        found = 0
        for code in sorted(os.listdir(lang)):
            folder = os.path.join(lang, code)
            if not os.path.isdir(folder):
                continue
            for name in sorted(os.listdir(folder)):
                if name.endswith(".po"):
                    found += 1
                    r = subprocess.run([MSGFMT, "-c", "-o", os.devnull, os.path.join(folder, name)],
                                       capture_output=True, text=True)
                    self.assertEqual(r.returncode, 0, r.stderr)
        self.assertGreater(found, 0)

    def test_the_real_tree_bundles(self):
        with tempfile.TemporaryDirectory() as tmp:
            r = run("bundle", "--resources", RESOURCES, "--out", os.path.join(tmp, "out"), "--msgfmt", MSGFMT)
            self.assertEqual(r.returncode, 0, r.stderr)

    def test_regenerating_the_art_reproduces_the_committed_files(self):
        art = os.path.join(RESOURCES, "art")
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run([sys.executable, os.path.join(art, "make_art.py"), "--out", tmp], check=True)
            made = sorted(os.listdir(tmp))
            committed = sorted(n for n in os.listdir(art) if n.endswith(".svg"))
            self.assertEqual(made, committed)
            for name in made:
                self.assertTrue(filecmp.cmp(os.path.join(tmp, name), os.path.join(art, name), shallow=False), name)


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--msgfmt", default="msgfmt")
    a, rest = ap.parse_known_args()
    MSGFMT = a.msgfmt
    unittest.main(argv=[sys.argv[0], *rest])
