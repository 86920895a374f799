#!/usr/bin/env bash
# Builds the data, runs the report-row benchmarks (CPU time; the machine may be shared) and
# prints each ratio to its baseline.
# usage: bash bench/report/run_rows.sh [BUILD_DIR [DATA_DIR]]   (BUILD_DIR with BREVALO_BUILD_BENCH=ON)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/release}
data=${2:-${TMPDIR:-/tmp}/brevalo-bench-report}
mkdir -p "$data"
python3 "$here/make_rows.py" "$data/rows.txt"
out=$(BREVALO_BENCH_REPORT_ROWS="$data/rows.txt" "$build/bench/report/bench_report_rows" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=console | tee /dev/stderr |
  awk '/_median/ { sub(/_median/, "", $1); print $1, $4 }')
echo "$out" | awk '{ t[$1] = $2 } END {
  printf "junk report, bind and first paint, 202,000 rows / 30 rows (median CPU): %.2f (goal <= 1.2)\n", t["BM_JunkBindAndPaintLarge"] / t["BM_JunkBindAndPaintSmall"]
  printf "junk report, one wheel page of 202,000 rows / repaint of 30 rows (median CPU): %.2f (goal <= 1.5)\n", t["BM_JunkWheelPageLarge"] / t["BM_JunkRepaintSmall"]
  printf "large-file list, bind and first paint, 200,000 / 30 entries (median CPU): %.2f (goal <= 1.2)\n", t["BM_LargeBindAndPaintLarge"] / t["BM_LargeBindAndPaintSmall"]
  printf "large-file list, one wheel page of 200,000 / repaint of 30 (median CPU): %.2f (goal <= 1.5)\n", t["BM_LargeWheelPageLarge"] / t["BM_LargeRepaintSmall"]
}'
