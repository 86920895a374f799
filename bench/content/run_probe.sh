#!/usr/bin/env bash
# Makes a 50,000-file junk tree and runs the probe benchmark on it: the same junk scan with the
# UI probe off and on, alternating, best of ROUNDS each (goal: on within 1.1 times off).
# usage: bench/content/run_probe.sh BUILD_DIR [ROUNDS]   (BUILD_DIR configured with BREVALO_BUILD_BENCH=ON)
set -euo pipefail
build=${1:?build folder}
rounds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
data=$(mktemp -d "${TMPDIR:-/tmp}/brevalo-probe.XXXXXX")
trap 'rm -rf "$data"' EXIT
python3 "$here/make_junk_tree.py" "$data" --files 50000
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs"
"$build/bench/content/bench_content_probe" "$data" "$rounds"
