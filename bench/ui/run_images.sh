#!/usr/bin/env bash
# The image control's decode and circle cut of a 2000 by 2000 PNG (made by the benchmark) to
# 512 by 512 beside a plain gdk-pixbuf and cairo program, and the time to destroy an image
# control during a stalled transfer.
# Usage: bash bench/ui/run_images.sh [build/release]
set -euo pipefail
build=${1:-build/release}
"$build/bench/ui/bench_ui_images" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=console | tee /dev/stderr | awk '/_median/ { sub(/_median$/, "", $1); sub(/\/.*/, "", $1); t[$1] = $2 } END {
  printf "control / plain decode and circle (median): %.2f (goal <= 1.2)\n",
         t["BM_ControlDecodeAndCircle"] / t["BM_PlainDecodeAndCircle"]
  printf "destroying a control during a stalled transfer (median): %.1f ms\n", t["BM_DestroyDuringStalledTransfer"]
}'
