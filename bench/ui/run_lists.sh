#!/usr/bin/env bash
# The multi-column list: 1,000,000 rows beside 30, by CPU time (the machine may be shared). Usage: bash bench/ui/run_lists.sh [build/release]
set -euo pipefail
build=${1:-build/release}
out=$("$build/bench/ui/bench_ui_lists" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=console | tee /dev/stderr | awk '/_median/ { sub(/_median/, "", $1); print $1, $4 }')
echo "$out" | awk '{ t[$1] = $2 } END {
  printf "bind and first paint, 1,000,000 rows / 30 rows (median CPU): %.2f (goal <= 1.2)\n", t["BM_BindAndPaintLarge"] / t["BM_BindAndPaintSmall"]
  printf "one page scrolled of 1,000,000 rows / repaint of 30 rows (median CPU): %.2f (goal <= 1.5)\n", t["BM_ScrollPageLarge"] / t["BM_RepaintSmall"]
}'
