#!/usr/bin/env bash
# Runs the file-icon benchmarks (they make their 10,000 files themselves) interleaved at random,
# and prints each ratio to its baseline, best and median of the repetitions.
# usage: bench/report/run_icons.sh BUILD_DIR [REPETITIONS]   (BUILD_DIR with BREVALO_BUILD_BENCH=ON)
set -euo pipefail
build=${1:?build folder}
reps=${2:-5}
out=$(mktemp "${TMPDIR:-/tmp}/brevalo-bench-icons-XXXXXX.json")
trap 'rm -f "$out"' EXIT
"$build/bench/report/bench_report_icons" --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true --benchmark_format=json --benchmark_out="$out" >/dev/null
python3 - "$out" <<'PY'
import json, statistics, sys
doc = json.load(open(sys.argv[1]))
runs = {}
for b in doc["benchmarks"]:
    if b.get("run_type") == "iteration":
        runs.setdefault(b["run_name"], []).append(b["real_time"])
print("load:", doc["context"].get("load_avg"))
for slow, base, label in [
    ("LoaderFirstPass/real_time", "PlainFirstPass/real_time",
     "10,000 icons through one loader vs provider calls on four threads (goal <= 1.3)"),
    ("LoaderSecondPass/real_time", "PlainTwoStatx/real_time",
     "256 unchanged files again vs two statx per file (goal <= 2)"),
    ("HandOffsFirstPass/real_time", "PlainFirstPass/real_time",
     "10,000 worker-UI round trips alone vs the first pass's baseline (no goal)"),
    ("HandOffsSecondPass/real_time", "PlainTwoStatx/real_time",
     "256 worker-UI round trips alone vs the second pass's baseline (no goal)"),
]:
    if slow not in runs or base not in runs:
        continue
    best = min(runs[slow]) / min(runs[base])
    median = statistics.median(runs[slow]) / statistics.median(runs[base])
    print(f"{label}: best {best:.2f}, median {median:.2f}")
PY
