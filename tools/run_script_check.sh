#!/usr/bin/env bash
# scripts/run.sh as a new user runs it: arguments and a missing display are refused with exit
# code 2 and one line, nothing of the setup or build shown; on a virtual display the main window
# "Brevalo" opens (a screenshot is kept in build/run/run_script_check.png). It builds the run
# preset, slow the first time, so it is run by hand, not by ctest.
# Usage: bash tools/run_script_check.sh
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

code=0
out=$(bash "$top/scripts/run.sh" --mode large 2>"$work/err") || code=$?
[ "$code" = 2 ] || fail "arguments: exit $code"
grep -q '^usage: ' "$work/err" || fail "arguments said: $(cat "$work/err")"

code=0
out=$(env -u DISPLAY bash "$top/scripts/run.sh" 2>"$work/err") || code=$?
[ "$code" = 2 ] || fail "no display: exit $code"
[ -z "$out" ] || fail "no display printed: $out"
grep -qiE 'ninja|cmake|building|linking|installing' "$work/err" && fail "build output shown: $(cat "$work/err")"
grep -q 'no X display' "$work/err" || fail "no display said: $(cat "$work/err")"

cat >"$work/open.sh" <<'INNER'
bash "$1/scripts/run.sh" >"$2/out" 2>"$2/err" &
pid=$!
timeout 60 xdotool search --sync --name '^Brevalo$' >/dev/null || { kill $pid; exit 3; }
sleep 1
import -window root "$1/build/run/run_script_check.png"
kill $pid
wait $pid
exit 0
INNER
XDG_CONFIG_HOME=$work/config xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/open.sh" "$top" "$work" ||
  fail "the main window did not open: $(cat "$work/err")"
echo ok
