#!/usr/bin/env bash
# Kit drawing beside plain cairo/pango. Usage: bash bench/kit/run.sh [build/release]
set -euo pipefail
build=${1:-build/release}
bin=$build/bench/kit/bench_kit_draw
"$bin" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=console |
  tee /dev/stderr | awk '/_median/ { t[$1] = $2 } END {
    if (t["BM_Kit_median"] && t["BM_PlainCairo_median"])
      printf "kit / plain cairo (median): %.2f\n", t["BM_Kit_median"] / t["BM_PlainCairo_median"] }'
