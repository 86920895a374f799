#!/usr/bin/env bash
# The large-file scan through the window beside `sncli --mode large` on the same tree (made by
# make_tree.py once, kept for the next run). Usage: bash bench/e2e/run.sh [build/release] [tree]
# [rounds]; the build needs OvBrevaloTessin and sncli.
set -euo pipefail
build=${1:-build/release}
tree=${2:-${TMPDIR:-/tmp}/brevalo-bench-e2e-tree}
rounds=${3:-5}
here=$(dirname "$0")
[ -d "$tree" ] || python3 -B "$here/make_tree.py" "$tree"
python3 -B "$here/large_scan.py" "$build" "$tree" "$rounds"
