#!/usr/bin/env bash
# Builds the data, runs the report-group benchmarks and prints each ratio to its baseline.
# usage: bench/report/run_groups.sh BUILD_DIR [DATA_DIR]   (BUILD_DIR with BREVALO_BUILD_BENCH=ON)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build folder}
data=${2:-${TMPDIR:-/tmp}/brevalo-bench-report}
mkdir -p "$data"
python3 "$here/make_groups.py" "$data/groups.txt"
BREVALO_BENCH_REPORT_GROUPS="$data/groups.txt" "$build/bench/report/bench_report_groups" \
  --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true --benchmark_format=json --benchmark_out="$data/groups.json" >/dev/null
python3 - "$data/groups.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
median = {b["run_name"]: (b["real_time"], b["time_unit"]) for b in doc["benchmarks"]
          if b.get("aggregate_name") == "median"}
for slow, base, label in [
    ("BM_CopyAndBuildTreeModel", "BM_DeepCopyGroups",
     "ReportTreeModel over 200,000 items in 2,000 groups vs deep copy (goal <= 1.5)"),
    ("BM_BuildTreeModelOnly", "BM_DeepCopyGroups", "of which the build alone (no goal)"),
    ("BM_SetAllCheckedAndCheckedRowIds", "BM_PlainCheckWalk",
     "SetAllChecked + CheckedRowIds vs plain recursive walk (goal <= 2)"),
]:
    (a, unit), (b, _) = median[slow], median[base]
    print("%s: %.2f vs %.2f %s (medians of 10, interleaved), ratio %.3f" % (label, a, b, unit, a / b))
PY
