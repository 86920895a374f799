#!/usr/bin/env bash
# Opening the caption menu with its language submenu (each row's faces tested for its native
# name), beside the same menu with fixed English labels and no coverage test, in one run, by CPU
# time (the machine may be shared). Usage: bash bench/shell/run_caption_menu.sh [build/release]
set -euo pipefail
build=${1:-build/release}
out=$("$build/bench/shell/bench_shell_caption_menu" --benchmark_repetitions=15 --benchmark_min_time=0.5 --benchmark_report_aggregates_only=true \
  --benchmark_format=console | tee /dev/stderr | awk '/_median/ { sub(/_median/, "", $1); print $1, $4 }')
echo "$out" | awk '{ t[$1] = $2 } END {
  printf "caption menu with its languages / fixed English labels (median CPU): %.2f (goal <= 2)\n", t["BM_LanguageMenu"] / t["BM_FixedEnglishMenu"]
}'
