#!/usr/bin/env bash
# Makes the 200,000-file junk tree (once) and runs the junk-flow benchmark on it: the scan's
# final snapshot to the Report page's first paint, and the rebuild after a partial clean, each
# beside the same report read and built alone on one thread (goal: both ratios at most 1.3).
# The benchmark runs pinned to two CPUs (CPUS, a taskset list; the last two by default), so
# both sides get the same cores whatever else the machine runs.
# usage: [CPUS=2,3] bench/content/run_flows.sh BUILD_DIR [ROUNDS]   (BUILD_DIR configured with BREVALO_BUILD_BENCH=ON)
set -euo pipefail
build=${1:?build folder}
rounds=${2:-7}
last=$(($(nproc) - 1))
cpus=${CPUS:-$((last > 0 ? last - 1 : 0)),$last}
here=$(cd "$(dirname "$0")" && pwd)
# The partial clean removes files: every run starts from a fresh tree.
data=$(mktemp -d "${TMPDIR:-/tmp}/brevalo-junk-flow.XXXXXX")
trap 'rm -rf "$data"' EXIT
python3 "$here/make_junk_tree.py" "$data"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs, pinned to $cpus"
taskset -c "$cpus" "$build/bench/content/bench_content_flows" "$data" "$rounds"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
