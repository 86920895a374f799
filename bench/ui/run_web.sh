#!/usr/bin/env bash
# Runs the web engine benchmark from a release build and prints the engine/kit ratio (goal <= 1.5).
set -euo pipefail
bin=${1:-build/release/bench/ui/bench_ui_web}
out=$("$bin" --benchmark_format=csv 2>/dev/null)
echo "$out"
engine=$(echo "$out" | awk -F, '/BM_EngineLoadAndFirstPaint/ {print $4}')
kit=$(echo "$out" | awk -F, '/BM_KitDirectLayoutAndPaint/ {print $4}')
awk -v e="$engine" -v k="$kit" 'BEGIN { printf "engine/kit ratio: %.2f (goal <= 1.50)\n", e / k }'
