#!/usr/bin/env bash
# Kit drawing and host painting beside plain cairo/pango; list views large beside small. Usage: bash bench/kit/run.sh [build/release]
set -euo pipefail
build=${1:-build/release}
run() {
  "$build/bench/kit/$1" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=console |
    tee /dev/stderr | awk '/_median/ { sub(/_median/, "", $1); print $1, $2 }'
}
draw=$(run bench_kit_draw)
host=$(run bench_kit_host)
echo "$draw" | awk '{ t[$1] = $2 } END {
  printf "texts and nine-slices, kit / plain cairo (median): %.2f (goal <= 1.25)\n", t["BM_Kit"] / t["BM_PlainCairo"]
}' 
echo "$host" | awk '{ t[$1] = $2 } END {
  printf "200-widget layout and paint, kit / plain cairo (median): %.2f (goal <= 2)\n", t["BM_KitLayoutAndPaint"] / t["BM_PlainCairo"]
  printf "repaint after one Invalidate / full paint (median): %.3f (goal <= 0.2)\n", t["BM_KitRepaintOne"] / t["BM_KitLayoutAndPaint"]
}'
view=$(run bench_kit_view)
echo "$view" | awk '{ t[$1] = $2 } END {
  printf "bind and first paint, 1,000,000 rows / 30 rows (median): %.2f (goal <= 1.2)\n", t["BM_BindAndPaintLarge"] / t["BM_BindAndPaintSmall"]
  printf "one page scrolled of 1,000,000 rows / repaint of 30 rows (median): %.2f (goal <= 1.5)\n", t["BM_ScrollPageLarge"] / t["BM_RepaintSmall"]
}'
