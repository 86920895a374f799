#!/usr/bin/env python3
"""The program's texts: templates from the layouts and menus, and language documents from PO files.

Sources are Chinese, apart from the contexts of ENGLISH_SOURCES, whose layouts are written in
English: there a text with Latin letters is a source as it stands. The texts of the layouts (LAYOUT*) and menus (SMENU*) a resource index
lists, plus those of the catalogue of texts code shows (lang/code_texts.xml), make one template
per package: "LANGGLOBAL" for resource types ending in GLOBAL, "LANG" for the others. The LANG
template also holds every LANGGLOBAL text it lacks: the program package is installed last and
answers first, so a language without a shared package still shows the shared dialogs in its own
words. Each template entry's msgctxt is the trCtx of the layout or menu root (the translation
context the kit asks with). Translations are lang/<code>/<package>.po; each PO's header line
"X-Brevalo-Fonts: FACE" names the face its script needs, written into the document's "fonts".

  extract --resources DIR                 writes lang/LANG.pot and lang/LANGGLOBAL.pot
  bundle --resources DIR --out DIR        checks every PO (msgfmt -c, an entry for each text,
                                          no stale entry, the same printf directives), compiles
                                          each into a "language" document and writes OUT/uires.idx:
                                          the resources plus LANG:<code> and LANGGLOBAL:<code>
Errors name file and line and fail the run.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import uuid
import xml.parsers.expat
from xml.sax.saxutils import escape, quoteattr

PACKAGES = ("LANG", "LANGGLOBAL")
TEXT_ATTRIBUTES = ("text", "tip", "title")
CJK = re.compile("[\u3400-\u9fff\uf900-\ufaff]")
LATIN = re.compile("[A-Za-z]")
# Translation contexts whose layouts give their texts in English (the web dialog's); the
# languages translate these English sources, and Chinese is set by the dialog's own code.
ENGLISH_SOURCES = frozenset({"wkeWindow"})
DIRECTIVE = re.compile(r"%(?:%|[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|L|q|j|z|t)?[diouxXeEfFgGaAcspn])")
GUID_SPACE = uuid.UUID("8f7a1c52-3d4e-4b8a-9c11-5b6e2f0a7d31")
FONTS_HEADER = "X-Brevalo-Fonts"
# The font name the kit's translator maps to the package's face: descriptors naming "default"
# (text in the user's language, e.g. report rows of Latin script) take it.
PACKAGE_FONT_NAME = "default"
MAX_FACE_LENGTH = 31


class Failure(Exception):
    pass


def directives(text):
    return [d for d in DIRECTIVE.findall(text) if d != "%%"]


def read_index(path):
    """[(type, name, relative path)] of a kit resource index."""
    entries, stack = [], []

    def start(tag, attrs):
        stack.append(tag)
        if tag == "file" and len(stack) == 3:
            entries.append((stack[1], attrs.get("name", ""), attrs.get("path", "")))

    parser = xml.parsers.expat.ParserCreate()
    parser.StartElementHandler = start
    parser.EndElementHandler = lambda tag: stack.pop()
    with open(path, "rb") as f:
        try:
            parser.ParseFile(f)
        except xml.parsers.expat.ExpatError as e:
            raise Failure("%s:%d: %s" % (path, e.lineno, e))
    return entries


def texts_of_document(path):
    """[(context, text, line)] of one layout or menu: text attributes and element text."""
    found, stack, context = [], [], [None]

    def start(tag, attrs):
        if not stack:
            context[0] = attrs.get("trCtx", "")
        line = parser.CurrentLineNumber
        stack.append([line, ""])
        for a in TEXT_ATTRIBUTES:
            if a in attrs:
                found.append((context[0], attrs[a], line))

    def chars(data):
        if stack:
            stack[-1][1] += data

    def end(tag):
        line, text = stack.pop()
        text = text.strip()
        if text:
            found.append((context[0], text, line))

    parser = xml.parsers.expat.ParserCreate("utf-8")
    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = chars
    with open(path, "rb") as f:
        try:
            parser.ParseFile(f)
        except xml.parsers.expat.ExpatError as e:
            raise Failure("%s:%d: %s" % (path, e.lineno, e))
    return [(c, t, l) for c, t, l in found if is_source(c, t)]


def is_source(context, text):
    """Whether a layout's or menu's text is one to translate."""
    if text.startswith("@"):
        return False
    return bool(CJK.search(text) or (context in ENGLISH_SOURCES and LATIN.search(text)))


def catalogue(path):
    """[(package, context, text, line)] of the catalogue of texts code shows."""
    found, where = [], {}

    def start(tag, attrs):
        if tag == "package":
            where["package"] = attrs.get("name", "")
        elif tag == "context":
            where["context"] = attrs.get("name", "")
        elif tag == "text":
            where["line"] = parser.CurrentLineNumber
            where["text"] = ""

    def chars(data):
        if "text" in where:
            where["text"] += data

    def end(tag):
        if tag == "text":
            if where.get("package") not in PACKAGES:
                raise Failure("%s:%d: a text outside a LANG or LANGGLOBAL package" % (path, where["line"]))
            found.append((where["package"], where.get("context", ""), where.pop("text"), where["line"]))

    parser = xml.parsers.expat.ParserCreate("utf-8")
    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = chars
    with open(path, "rb") as f:
        try:
            parser.ParseFile(f)
        except xml.parsers.expat.ExpatError as e:
            raise Failure("%s:%d: %s" % (path, e.lineno, e))
    return found


def extract(resources):
    """{package: {(context, text): [(relative file, line)]}} in first-seen order."""
    out = {p: {} for p in PACKAGES}
    for rtype, _, rel in read_index(os.path.join(resources, "uires.idx")):
        upper = rtype.upper()
        if not (upper.startswith("LAYOUT") or upper.startswith("SMENU")):
            continue
        package = "LANGGLOBAL" if upper.endswith("GLOBAL") else "LANG"
        for context, text, line in texts_of_document(os.path.join(resources, rel)):
            out[package].setdefault((context, text), []).append((rel, line))
    cat = os.path.join(resources, "lang", "code_texts.xml")
    if os.path.exists(cat):
        for package, context, text, line in catalogue(cat):
            out[package].setdefault((context, text), []).append(("lang/code_texts.xml", line))
    for key, refs in out["LANGGLOBAL"].items():
        out["LANG"].setdefault(key, list(refs))
    return out


def po_quote(s):
    return '"%s"' % s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t")


def template_text(package, entries):
    lines = ['# Texts of the %s package, extracted by scripts/ui_texts.py: do not edit.' % package,
             'msgid ""', 'msgstr ""', '"Content-Type: text/plain; charset=UTF-8\\n"', ""]
    for (context, text), refs in sorted(entries.items()):
        lines.append("#: " + " ".join("%s:%d" % r for r in refs))
        if directives(text):
            lines.append("#, c-format")
        lines += ["msgctxt " + po_quote(context), "msgid " + po_quote(text), 'msgstr ""', ""]
    return "\n".join(lines)


def unquote(s, path, line):
    s = s.strip()
    if len(s) < 2 or s[0] != '"' or s[-1] != '"':
        raise Failure("%s:%d: not a quoted string" % (path, line))
    out, i, body = [], 0, s[1:-1]
    escapes = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            out.append(escapes.get(body[i + 1], body[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_po(path):
    """([(context, msgid, msgstr, line, fuzzy)], {header field: value}) of a PO file."""
    entries, header, cur, key, fuzzy = [], {}, {}, None, False

    def flush():
        nonlocal cur, fuzzy
        if "msgid" in cur and cur["msgid"][0] != "":
            entries.append((cur.get("msgctxt", ("", 0))[0], cur["msgid"][0], cur.get("msgstr", ("", 0))[0],
                            cur["msgid"][1], fuzzy))
        elif "msgid" in cur and "msgctxt" not in cur:
            for field in cur.get("msgstr", ("", 0))[0].split("\n"):
                name, colon, value = field.partition(":")
                if colon:
                    header[name.strip()] = value.strip()
        cur, fuzzy = {}, False

    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.strip()
            if not line:
                continue
            if line.startswith("#,") and "fuzzy" in line:
                fuzzy = True
            if line.startswith("#"):
                continue
            m = re.match(r"(msgctxt|msgid|msgstr)\s+(.*)$", line)
            if m:
                if m.group(1) in ("msgctxt",) or (m.group(1) == "msgid" and "msgctxt" not in cur):
                    if "msgid" in cur:
                        flush()
                key = m.group(1)
                cur[key] = (unquote(m.group(2), path, n), n)
            elif line.startswith('"') and key:
                cur[key] = (cur[key][0] + unquote(line, path, n), cur[key][1])
            else:
                raise Failure("%s:%d: cannot read this line" % (path, n))
    flush()
    return entries, header


def package_face(path, header):
    """The face a PO's X-Brevalo-Fonts header names."""
    face = header.get(FONTS_HEADER, "")
    if not face or len(face) > MAX_FACE_LENGTH or "|" in face:
        raise Failure("%s:1: the header needs one \"%s: <face>\" line naming a face of at most %d characters" %
                      (path, FONTS_HEADER, MAX_FACE_LENGTH))
    return face


def language_document(code, package, entries, face):
    by_context = {}
    for context, msgid, msgstr, _, _ in entries:
        by_context.setdefault(context, []).append((msgid, msgstr))
    guid = "{%s}" % uuid.uuid5(GUID_SPACE, package + ":" + code)
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           "<language name=%s guid=%s>" % (quoteattr(code), quoteattr(guid)),
           # charset 1 (DEFAULT_CHARSET): the face alone decides the script.
           "  <fonts><font name=%s face=%s charset=\"1\"/></fonts>" % (quoteattr(PACKAGE_FONT_NAME), quoteattr(face))]
    for context in sorted(by_context):
        out.append("  <context name=%s>" % quoteattr(context))
        for msgid, msgstr in sorted(by_context[context]):
            out.append("    <message><source>%s</source><translation>%s</translation></message>" %
                       (escape(msgid), escape(msgstr)))
        out.append("  </context>")
    out.append("</language>")
    return "\n".join(out) + "\n"


def check_po(path, package, wanted, msgfmt):
    """(entries, face) of a PO that compiles, names its face and has one entry per wanted text."""
    run = subprocess.run([msgfmt, "-c", "-o", os.devnull, path], capture_output=True, text=True)
    if run.returncode != 0:
        errors = [line for line in run.stderr.splitlines() if "warning:" not in line]
        raise Failure("\n".join(errors).strip() or "%s: msgfmt failed" % path)
    entries, header = read_po(path)
    face = package_face(path, header)
    have = {}
    for context, msgid, msgstr, line, fuzzy in entries:
        if (context, msgid) not in wanted:
            raise Failure("%s:%d: stale entry (no %s text \"%s\" in context \"%s\")" %
                          (path, line, package, msgid, context))
        if not msgstr or fuzzy:
            raise Failure("%s:%d: \"%s\" has no translation" % (path, line, msgid))
        if directives(msgid) != directives(msgstr):
            raise Failure("%s:%d: the translation changes the printf directives of \"%s\"" % (path, line, msgid))
        have[(context, msgid)] = line
    for key, refs in wanted.items():
        if key not in have:
            rel, line = refs[0]
            raise Failure("%s:%d: the text \"%s\" (context \"%s\") has no entry in %s" % (rel, line, key[1], key[0],
                                                                                          path))
    return entries, face


def bundle(resources, out, msgfmt):
    texts = extract(resources)
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(out)
    index = read_index(os.path.join(resources, "uires.idx"))
    groups = {}
    for rtype, name, rel in index:
        dest = os.path.join(out, rel)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copyfile(os.path.join(resources, rel), dest)
        groups.setdefault(rtype, []).append((name, rel))
    lang_root = os.path.join(resources, "lang")
    for code in sorted(os.listdir(lang_root)):
        folder = os.path.join(lang_root, code)
        if not os.path.isdir(folder):
            continue
        for package in PACKAGES:
            po = os.path.join(folder, package + ".po")
            if not os.path.exists(po):
                continue
            entries, face = check_po(po, package, texts[package], msgfmt)
            rel = "lang/%s_%s.xml" % (code, package)
            os.makedirs(os.path.join(out, "lang"), exist_ok=True)
            with open(os.path.join(out, rel), "w", encoding="utf-8", newline="\n") as f:
                f.write(language_document(code, package, entries, face))
            groups.setdefault(package, []).append((code, rel))
    lines = ["<resource>"]
    for rtype, files in groups.items():
        lines.append("  <%s>" % rtype)
        lines += ["    <file name=%s path=%s/>" % (quoteattr(n), quoteattr(r)) for n, r in files]
        lines.append("  </%s>" % rtype)
    lines.append("</resource>")
    with open(os.path.join(out, "uires.idx"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("command", choices=["extract", "bundle"])
    ap.add_argument("--resources", required=True)
    ap.add_argument("--out", help="bundle: the folder to write (replaced)")
    ap.add_argument("--templates", help="extract: where the templates go (default: RESOURCES/lang)")
    ap.add_argument("--msgfmt", default="msgfmt")
    a = ap.parse_args()
    try:
        if a.command == "extract":
            texts = extract(a.resources)
            folder = a.templates or os.path.join(a.resources, "lang")
            os.makedirs(folder, exist_ok=True)
            for package in PACKAGES:
                with open(os.path.join(folder, package + ".pot"), "w", encoding="utf-8", newline="\n") as f:
                    f.write(template_text(package, texts[package]))
        else:
            if not a.out:
                ap.error("bundle needs --out")
            bundle(a.resources, a.out, a.msgfmt)
    except Failure as e:
        print("ui_texts: error: %s" % e, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
