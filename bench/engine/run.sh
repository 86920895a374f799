#!/usr/bin/env bash
# Builds the data, runs the engine benchmarks and prints each engine-to-tool ratio.
# usage: bench/engine/run.sh BUILD_DIR [DATA_DIR]   (BUILD_DIR configured with BREVALO_BUILD_BENCH=ON,
#        e.g. build/release after `cmake --preset release && cmake --build --preset release -j3`)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build folder}
data=${2:-${TMPDIR:-/tmp}/brevalo-bench-engine}
mkdir -p "$data"

ratio() {  # ratio JSON ENGINE_NAME TOOL_NAME LABEL
  python3 - "$@" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
rate = {b["name"].split("/")[0]: b.get("items_per_second", 0) for b in doc["benchmarks"]}
engine, tool = rate.get(sys.argv[2], 0), rate.get(sys.argv[3], 0)
print("%s: engine %.0f/s, tool %.0f/s, engine/tool = %.2f" % (sys.argv[4], engine, tool, engine / tool if tool else 0))
PY
}

if [ -x "$build/bench/engine/bench_engine_walk" ]; then
  python3 "$here/make_tree.py" walk "$data/walk" --files 200000 --folders 4000
  find "$data/walk" -type f >/dev/null  # warm the cache
  BREVALO_BENCH_WALK_TREE="$data/walk" BREVALO_BENCH_WALK_FILES=200000 \
    "$build/bench/engine/bench_engine_walk" --benchmark_format=json --benchmark_out="$data/walk.json" >/dev/null
  ratio "$data/walk.json" BM_EngineWalk BM_FindTypeF "walk, 200000 files in 4000 folders (files/s)"
fi
