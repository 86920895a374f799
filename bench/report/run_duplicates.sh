#!/usr/bin/env bash
# Builds the data, runs the duplicate-report benchmarks (CPU time; the machine may be shared) and
# prints each ratio to its baseline.
# usage: bash bench/report/run_duplicates.sh [BUILD_DIR [DATA_DIR]]   (BUILD_DIR with BREVALO_BUILD_BENCH=ON)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/release}
data=${2:-${TMPDIR:-/tmp}/brevalo-bench-report}
mkdir -p "$data"
python3 "$here/make_duplicates.py" "$data/duplicates.txt"
out=$(BREVALO_BENCH_REPORT_DUPLICATES="$data/duplicates.txt" "$build/bench/report/bench_report_duplicates" \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=console | tee /dev/stderr |
  awk '/_median/ { sub(/_median/, "", $1); print $1, $4 }')
echo "$out" | awk '{ t[$1] = $2 } END {
  printf "duplicate adapter over 50,000 groups of 200,000 files / copy and stable sort by size (median CPU): %.2f (goal <= 2)\n", t["BM_BuildDuplicateAdapter"] / t["BM_CopyAndStableSortBySize"]
  printf "of which the tree rebuild and member refill: re-sort by size / collator-key sort (no goal): %.2f\n", t["BM_SortBySize"] / t["BM_StableSortNamesByCollatorKeys"]
  printf "re-sort by name in zh-CN order / stable sort of the names by collator keys (median CPU): %.2f (goal <= 1.5)\n", t["BM_SortByNameZhCn"] / t["BM_StableSortNamesByCollatorKeys"]
  printf "of which the group set alone: its sort by name / collator-key sort (no goal): %.2f\n", t["BM_SortGroupSetByNameZhCn"] / t["BM_StableSortNamesByCollatorKeys"]
}'
