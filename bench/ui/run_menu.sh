#!/usr/bin/env bash
# The caption menu with its 20-language sub-menu, built and shown, beside the kit's menu with the
# same items, by CPU time (the machine may be shared). Usage: bash bench/ui/run_menu.sh [build/release]
set -euo pipefail
build=${1:-build/release}
out=$("$build/bench/ui/bench_ui_menu" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=console | tee /dev/stderr | awk '/_median/ { sub(/_median/, "", $1); print $1, $4 }')
echo "$out" | awk '{ t[$1] = $2 } END {
  printf "caption menu built and shown / the kit menu (median CPU): %.2f (goal <= 1.2)\n", t["BM_CaptionMenu"] / t["BM_KitMenu"]
}'
