#!/usr/bin/env bash
# Spinner, scan and result motions for 10 s of frames beside plain cairo, by CPU time (the machine may be shared).
# Usage: bash bench/ui/run_motions.sh [build/release]
set -euo pipefail
build=${1:-build/release}
out=$("$build/bench/ui/bench_ui_motions" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=console | tee /dev/stderr | awk '/_median/ { sub(/_median/, "", $1); print $1, $4 }')
echo "$out" | awk '{ t[$1] = $2 } END {
  printf "spinner, scan and result motions for 10 s of frames, kit / plain cairo (median CPU): %.2f (goal <= 1.5)\n", t["BM_KitMotions"] / t["BM_PlainCairo"]
}'
