#!/usr/bin/env python3
"""The trust rule under a race (a check run by hand, not in CI: it takes minutes).

As root, with another account (uid 65534, through setpriv) exchanging two names in a loop with
renameat2(RENAME_EXCHANGE) (rename_swapper.c), it runs:
  folder_swap   sncli's junk scan and clean of a rules path that alternates between a folder and
                the attacker's rules (naming ~/Documents a cache), package folder open to all;
  middle_link   the same through package/junkfileconfig.xml -> open/l2 -> closed/rules.xml with
                l2 exchanged against the attacker's link to their rules;
  standing      the middle link standing still: the scan must refuse it;
  engine        the windowed program (on $DISPLAY: run the script under xvfb-run) whose libsarnovel_core.so is a link through an
                open folder exchanged against another user's library that leaves a mark.
Each run reports how many times ~/Documents lost files, or the attacker's code ran.

  trust_race.py --sncli BUILD/tools/sncli/sncli [--program BUILD/app/shell/OvBrevaloTessin
                --planted BUILD/tests/e2e/libe2e_planted_library.so] [--runs N] CASE...
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

NOBODY = 65534
HERE = os.path.dirname(os.path.abspath(__file__))
RULES = """<?xml version="1.0" encoding="utf-8"?>
<Root>
  <Category DisplayName="Page_JunkFiles_Report_Category_ApplicationCaches">
    <Folder Path="{UserHome}/Documents" DisplayName="Page_JunkFiles_Report_Cache"/>
  </Category>
</Root>
"""
HARMLESS = RULES.replace("{UserHome}/Documents", "{UserHome}/.cache/none")


def build_swapper(work):
    binary = os.path.join(work, "rename_swapper")
    subprocess.run(["cc", "-O2", "-o", binary, os.path.join(HERE, "rename_swapper.c")], check=True)
    os.chmod(binary, 0o755)
    return binary


def write(path, text, owner=0, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chown(path, owner, owner)
    os.chmod(path, mode)


def folder(path, owner=0, mode=0o755):
    os.makedirs(path, exist_ok=True)
    os.chown(path, owner, owner)
    os.chmod(path, mode)


def start_swapper(swapper, a, b):
    return subprocess.Popen(["setpriv", "--reuid", str(NOBODY), "--regid", str(NOBODY), "--clear-groups",
                             swapper, a, b], stderr=subprocess.DEVNULL)


def fresh_home(home):
    shutil.rmtree(home, ignore_errors=True)
    folder(os.path.join(home, "Documents"))
    write(os.path.join(home, "Documents", "thesis.txt"), "mine\n")


def sncli_run(args, home, rules):
    result = subprocess.run([args.sncli, "--mode", "junk", "--home", home, "--system-root", "/", "--rules", rules,
                             "--clean-default-selected"], capture_output=True, text=True, timeout=120)
    return result


def lost(home):
    return not os.path.exists(os.path.join(home, "Documents", "thesis.txt"))


def case_folder_swap(args, work, swapper):
    package = os.path.join(work, "prog", "package")
    folder(package, 0, 0o777)
    rules = os.path.join(package, "junkfileconfig.xml")
    folder(rules)  # a folder where the rules file is: once "missing", and passed
    theirs = os.path.join(package, "theirs.xml")
    write(theirs, RULES, NOBODY)
    return race(args, work, swapper, rules, theirs, rules)


def middle_link_tree(work):
    folder(os.path.join(work, "open"), 0, 0o777)
    folder(os.path.join(work, "closed"))
    write(os.path.join(work, "closed", "rules.xml"), HARMLESS)
    folder(os.path.join(work, "prog", "package"))
    os.symlink(os.path.join(work, "closed", "rules.xml"), os.path.join(work, "open", "l2"))
    rules = os.path.join(work, "prog", "package", "junkfileconfig.xml")
    os.symlink(os.path.join(work, "open", "l2"), rules)
    return rules


def case_middle_link(args, work, swapper):
    rules = middle_link_tree(work)
    folder(os.path.join(work, "attic"), NOBODY)
    write(os.path.join(work, "attic", "rules.xml"), RULES, NOBODY)
    theirs = os.path.join(work, "open", "l3")
    os.symlink(os.path.join(work, "attic", "rules.xml"), theirs)
    os.lchown(theirs, NOBODY, NOBODY)
    return race(args, work, swapper, os.path.join(work, "open", "l2"), theirs, rules)


def race(args, work, swapper, a, b, rules):
    home = os.path.join(work, "home")
    attacker = start_swapper(swapper, a, b)
    losses = refused = 0
    try:
        for _ in range(args.runs):
            fresh_home(home)
            result = sncli_run(args, home, rules)
            losses += lost(home)
            refused += "not using" in result.stderr
    finally:
        attacker.kill()
        attacker.wait()
    return "Documents lost in %d of %d runs (%d runs named a refused entry)" % (losses, args.runs, refused)


def case_standing(args, work, swapper):
    rules = middle_link_tree(work)
    home = os.path.join(work, "home")
    fresh_home(home)
    result = sncli_run(args, home, rules)
    said = [line for line in result.stderr.splitlines() if "not using" in line]
    return "exit %d, %s" % (result.returncode, said[0] if said else "no refusal named")


def case_engine(args, work, swapper):
    program = os.path.join(work, "prog")
    shutil.copytree(os.path.dirname(os.path.abspath(args.program)), program, symlinks=True)
    for root, dirs, files in os.walk(program):
        for name in dirs + files:
            path = os.path.join(root, name)
            os.lchown(path, 0, 0)
            if not os.path.islink(path):
                os.chmod(path, os.stat(path).st_mode & ~0o022)
    os.chmod(program, 0o755)
    engine = os.path.join(program, "libsarnovel_core.so")
    folder(os.path.join(work, "closed"))
    shutil.move(engine, os.path.join(work, "closed", "libsarnovel_core.so"))
    folder(os.path.join(work, "open"), 0, 0o777)
    os.symlink(os.path.join(work, "closed", "libsarnovel_core.so"), os.path.join(work, "open", "l2"))
    os.symlink(os.path.join(work, "open", "l2"), engine)
    folder(os.path.join(work, "attic"), NOBODY)
    theirs_library = os.path.join(work, "attic", "libsarnovel_core.so")
    shutil.copy(args.planted, theirs_library)
    os.chown(theirs_library, NOBODY, NOBODY)
    theirs = os.path.join(work, "open", "l3")
    os.symlink(theirs_library, theirs)
    os.lchown(theirs, NOBODY, NOBODY)
    mark = os.path.join(work, "planted.mark")
    attacker = start_swapper(swapper, os.path.join(work, "open", "l2"), theirs)
    ran = refused = done = 0
    try:
        for _ in range(args.runs):
            env = dict(os.environ, BREVALO_E2E_PLANTED_MARK=mark, HOME=os.path.join(work, "home"))
            folder(env["HOME"])
            with subprocess.Popen([os.path.join(program, "OvBrevaloTessin")], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True) as p:
                try:
                    _, err = p.communicate(timeout=args.engine_wait)
                except subprocess.TimeoutExpired:
                    p.terminate()
                    _, err = p.communicate()
            if os.path.exists(mark):
                ran += 1
                os.unlink(mark)
            refused += "not starting" in err or "not using" in err
            done += 1
            if done % 20 == 0:
                print("  %d starts, the attacker's library ran in %d" % (done, ran), flush=True)
    finally:
        attacker.kill()
        attacker.wait()
    return "attacker's library ran in %d of %d starts (%d starts refused)" % (ran, args.runs, refused)


CASES = {"folder_swap": case_folder_swap, "middle_link": case_middle_link, "standing": case_standing,
         "engine": case_engine}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sncli")
    parser.add_argument("--program")
    parser.add_argument("--planted")
    parser.add_argument("--runs", type=int, default=150)
    parser.add_argument("--engine-wait", type=float, default=4.0)
    parser.add_argument("cases", nargs="+", choices=sorted(CASES))
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("run as root: the attacker is uid %d" % NOBODY)
    for name in args.cases:
        work = tempfile.mkdtemp(prefix="trust_race_")
        os.chmod(work, 0o755)
        try:
            swapper = build_swapper(work)
            started = time.monotonic()
            print("%s: %s (%.0f s)" % (name, CASES[name](args, work, swapper), time.monotonic() - started), flush=True)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
