#!/usr/bin/env bash
# Builds the data, runs the session benchmarks and prints each session-to-bare ratio.
# usage: bench/sessions/run.sh BUILD_DIR [DATA_DIR [scan|rows|report ...]]
#        BUILD_DIR configured with BREVALO_BUILD_BENCH=ON (build/release); all benchmarks by default.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build folder}
data=${2:-${TMPDIR:-/tmp}/brevalo-bench-sessions}
shift $(( $# < 2 ? $# : 2 ))
only=" $* "
wants() { [ "$only" = "  " ] || [[ "$only" == *" $1 "* ]]; }
mkdir -p "$data"

ratio() {  # ratio JSON SLOW_NAME BARE_NAME LABEL: real time of the first over the second
  python3 - "$@" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
t = {b["name"].split("/")[0]: b["real_time"] for b in doc["benchmarks"] if b.get("run_type") != "aggregate"}
a, b = t.get(sys.argv[2], 0), t.get(sys.argv[3], 0)
print("%s: %.1f vs %.1f %s, ratio %.3f" % (sys.argv[4], a, b, doc["benchmarks"][0]["time_unit"], a / b if b else 0))
PY
}

if wants scan && [ -x "$build/bench/sessions/bench_sessions_scan" ]; then
  python3 "$here/make_tree.py" large "$data/scan" --files 300000 --large 300 --folders 3000
  find "$data/scan" -type f >/dev/null  # warm the cache
  BREVALO_BENCH_SESSION_TREE="$data/scan" \
    "$build/bench/sessions/bench_sessions_scan" --benchmark_format=json --benchmark_out="$data/scan.json" >/dev/null
  ratio "$data/scan.json" BM_SessionLargeScan BM_DirectLargeScan "large-file scan, session vs direct call (goal <= 1.05)"
fi

if wants rows && [ -x "$build/bench/sessions/bench_sessions_rows" ]; then
  python3 "$here/make_tree.py" large "$data/rows" --files 0 --large 200000 --folders 2000
  BREVALO_BENCH_ROWS_TREE="$data/rows" \
    "$build/bench/sessions/bench_sessions_rows" --benchmark_format=json --benchmark_out="$data/rows.json" >/dev/null
  ratio "$data/rows.json" BM_ReadReportRows BM_BareRowLoop "200,000-row report, ReadReportRows vs bare loop (goal <= 2)"
fi

if wants report && [ -x "$build/bench/sessions/bench_sessions_report" ]; then
  # The records and names are generated in-process from fixed seeds.
  "$build/bench/sessions/bench_sessions_report" --benchmark_format=json --benchmark_out="$data/report.json" >/dev/null
  ratio "$data/report.json" BM_BuildJunkReportGroups BM_FlatMakeReportItem "junk tree of 200,000 records vs flat items (goal <= 2)"
  ratio "$data/report.json" BM_FilteredSortedByName BM_CopyAndSortByIcuKeys "name sort of 100,000 under zh-CN vs ICU sort keys (goal <= 2)"
fi
