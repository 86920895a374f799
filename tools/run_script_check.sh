#!/usr/bin/env bash
# scripts/run.sh as a new user runs it: with arguments it prints the report driver's report;
# without a display the program's message, the driver hint and exit code 2, nothing of the setup
# or build shown but a line a minute that it is still going; on a virtual display the main window "Brevalo" opens (a screenshot is kept in
# build/run/run_script_check.png). It builds the run preset, slow the first time, so it is run by
# hand, not by ctest.
# Usage: bash tools/run_script_check.sh
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$work/dup"
printf 'same content\n' >"$work/dup/a.txt"
printf 'same content\n' >"$work/dup/b.txt"
code=0
out=$(bash "$top/scripts/run.sh" --mode dup "$work/dup" 2>"$work/err") || code=$?
[ "$code" = 0 ] || fail "report driver: exit $code: $(cat "$work/err")"
printf '%s\n' "$out" | grep -q 'b.txt' || fail "report driver printed: $out"

code=0
out=$(env -u DISPLAY XDG_CONFIG_HOME="$work/config" bash "$top/scripts/run.sh" 2>"$work/err") || code=$?
[ "$code" = 2 ] || fail "no display: exit $code"
[ -z "$out" ] || fail "no display printed: $out"
# Only the script's own lines that the build is still going (a minute each) may name its steps.
grep -v '^run.sh: still setting up and building (' "$work/err" | grep -qiE 'ninja|cmake|building|linking|installing' &&
  fail "build output shown: $(cat "$work/err")"
grep -q '^Brevalo needs an X display (DISPLAY is not set)$' "$work/err" || fail "no display said: $(cat "$work/err")"
grep -q 'bash scripts/run.sh --mode junk' "$work/err" || fail "no driver hint: $(cat "$work/err")"

cat >"$work/open.sh" <<'INNER'
bash "$1/scripts/run.sh" >"$2/out" 2>"$2/err" &
pid=$!
timeout 60 xdotool search --sync --onlyvisible --name '^Brevalo$' >/dev/null || { kill $pid; exit 3; }
sleep 1
import -window root "$1/build/run/run_script_check.png"
kill $pid
wait $pid
exit 0
INNER
XDG_CONFIG_HOME=$work/config xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/open.sh" "$top" "$work" ||
  fail "the main window did not open: $(cat "$work/err")"
echo ok
