#!/usr/bin/env python3
"""Every annotated lock (a platform::Mutex or RecursiveMutex) in the production files of app/, kit/,
platform/, engine/ and virus_worker/ says what it guards, in one of two ways:

  - something in the block that declares it (its class, struct, function or file) names it in
    GUARDED_BY, PT_GUARDED_BY, REQUIRES or REQUIRES_SHARED: the fields it guards, the helpers run
    under it;
  - it serialises something outside the object (a file, stderr, the X connection): the comment on
    its declaration (on its line or the lines right above it) says "serialises" and what.

  check_lock_names.py            the tree; prints each lock that does neither and exits 1 if any
  check_lock_names.py FILE...    just these files
  check_lock_names.py --count    the tree's locks, how many are named, commented and neither

A name counts when it is an annotation argument's last identifier (`mu_`, `impl_->mu_`,
`state.mu`), so locks of one name in separate blocks of a file are told apart by their block."""
import os
import re
import sys

import check_thread_safety  # the one rule for which files are production code

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ("app", "kit", "platform", "engine", "virus_worker")
DECLARATION = re.compile(r"^\s*(?:(?:mutable|static|inline|thread_local)\s+)*(?:::)?(?:sarnovel::)?(?:platform::)?"
                         r"(?:Recursive)?Mutex\s+([A-Za-z_]\w*)\s*(?:[;{]|ACQUIRED_)")
NAMING = re.compile(r"\b(?:PT_GUARDED_BY|GUARDED_BY|REQUIRES_SHARED|REQUIRES)\s*\(([^()]*)\)")
SERIALISES = re.compile(r"\bserialis", re.IGNORECASE)


def is_production(rel):
    return check_thread_safety.is_production(rel, FOLDERS)


def production_files():
    return check_thread_safety.production_files(FOLDERS)


def code_only(text):
    """`text` with comments, string and character literals blanked (newlines kept), so braces and
    names are the code's own."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:end]))
            i = end
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):  # 1'000 is a digit separator
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            end = min(j + 1, n)
            out.append(c + " " * (end - i - 2) + (c if end - i >= 2 else ""))
            i = end
        else:
            out.append(c)
            i += 1
    return "".join(out)


def enclosing_block(code, offset):
    """(start, end) of the innermost brace block around `offset`; the whole text at file scope."""
    depth, start = 0, 0
    for i in range(offset - 1, -1, -1):
        if code[i] == "}":
            depth += 1
        elif code[i] == "{":
            if depth == 0:
                start = i
                break
            depth -= 1
    else:
        return 0, len(code)
    depth = 0
    for i in range(offset, len(code)):
        if code[i] == "{":
            depth += 1
        elif code[i] == "}":
            if depth == 0:
                return start, i + 1
            depth -= 1
    return start, len(code)


def named_in(code, name):
    for m in NAMING.finditer(code):
        for argument in m.group(1).split(","):
            words = re.findall(r"[A-Za-z_]\w*", argument)
            if words and words[-1] == name:
                return True
    return False


def declaration_comment(lines, index):
    """The comment on the declaration at `lines[index]`: after it on its line, or the comment
    lines right above it."""
    parts = []
    if "//" in lines[index]:
        parts.append(lines[index].split("//", 1)[1])
    i = index - 1
    while i >= 0 and lines[i].strip().startswith("//"):
        parts.append(lines[i].strip()[2:])
        i -= 1
    return " ".join(parts)


def locks(path):
    """(line, name, how) for each lock declared in `path`; how is "named", "commented" or None."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return []
    code = code_only(text)
    lines = text.splitlines()
    found, offset = [], 0
    for number, line in enumerate(code.splitlines(keepends=True), 1):
        m = DECLARATION.match(line)
        if m:
            name = m.group(1)
            start, end = enclosing_block(code, offset + m.start(1))
            if named_in(code[start:end], name):
                how = "named"
            elif SERIALISES.search(declaration_comment(lines, number - 1)):
                how = "commented"
            else:
                how = None
            found.append((number, name, how))
        offset += len(line)
    return found


def main(argv):
    count = "--count" in argv[1:]
    files = [a for a in argv[1:] if a != "--count"] or list(production_files())
    totals = {"named": 0, "commented": 0, None: 0}
    for path in files:
        for number, name, how in locks(path):
            totals[how] += 1
            if how is None:
                print(f"{os.path.relpath(path, TOP)}:{number}: lock '{name}' names nothing it guards: GUARDED_BY "
                      f"its fields, or say in a comment on it what outside the object it serialises", file=sys.stderr)
    all_locks = sum(totals.values())
    if count or totals[None]:
        print(f"lock names: {all_locks} locks, {totals['named']} named, {totals['commented']} commented, "
              f"{totals[None]} neither")
    return 1 if totals[None] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
