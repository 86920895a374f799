#!/usr/bin/env bash
# scripts/run.sh as a new user runs it, on a small tree: standard output holds the report that
# snreport prints and nothing of the setup or the build; a missing folder is named and the exit
# code is 2. It builds the run preset, slow the first time, so it is run by hand, not by ctest.
# Usage: bash tools/run_script_check.sh
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$work/tree/sub"
truncate -s 11M "$work/tree/sub/eleven.iso"
truncate -s 12M "$work/tree/twelve.img"
echo small >"$work/tree/small.txt"

out=$(bash "$top/scripts/run.sh" --mode large "$work/tree" 2>"$work/err") || fail "run.sh: $(cat "$work/err")"
[ -s "$work/err" ] && fail "standard error: $(cat "$work/err")"
report=$("$top/build/run/tools/snreport" --mode large "$work/tree") || fail "snreport"
[ "$out" = "$report" ] || fail "not snreport's report: $out"
# Largest first, the size texts and types of the report model, the small file left out.
[ "$(grep -c . <<<"$out")" = 3 ] || fail "lines: $out"
grep -q '^final: state=2 result=0 files=3 rows=2$' <<<"$out" || fail "final line: $out"
[ "$(sed -n 2p <<<"$out" | grep -o '[^ ]*$')" = "$work/tree/twelve.img" ] || fail "first row: $out"
[ "$(sed -n 3p <<<"$out" | grep -o '[^ ]*$')" = "$work/tree/sub/eleven.iso" ] || fail "second row: $out"
grep -qiE 'ninja|cmake|building|linking|installing|^-- ' <<<"$out" && fail "build output shown: $out"

code=0
out=$(bash "$top/scripts/run.sh" --mode large "$work/none" 2>"$work/err") || code=$?
[ "$code" = 2 ] || fail "missing folder: exit $code"
[ -z "$out" ] || fail "missing folder printed: $out"
[ "$(cat "$work/err")" = "snreport: $work/none: no such file or directory
snreport: no folder left to scan" ] || fail "missing folder said: $(cat "$work/err")"
echo ok
