#!/usr/bin/env bash
# 1,000,000 posted mouse moves through the application's loop, its host carrying the tool-tip
# manager, beside the same loop and host without a tool tip.
# Usage: bash bench/ui/run_dialogs.sh [build/release]
set -euo pipefail
build=${1:-build/release}
"$build/bench/ui/bench_ui_dialogs" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=console | tee /dev/stderr | awk '/_median/ { sub(/\/iterations:[0-9]+_median/, "", $1); t[$1] = $2; c[$1] = $4 } END {
  printf "loop with the tool-tip manager / without a tool tip (median): %.2f wall, %.2f CPU (goal <= 1.1)\n",
         t["BM_LoopWithToolTipManager"] / t["BM_LoopWithoutToolTip"],
         c["BM_LoopWithToolTipManager"] / c["BM_LoopWithoutToolTip"]
}'
