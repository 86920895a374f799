#!/usr/bin/env bash
# Builds the data, runs the engine benchmarks and prints each engine-to-tool ratio.
# usage: bench/engine/run.sh BUILD_DIR [DATA_DIR [walk|junk|clean ...]]
#        BUILD_DIR configured with BREVALO_BUILD_BENCH=ON, e.g. build/release after
#        `cmake --preset release && cmake --build --preset release -j3`; all benchmarks by default.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build folder}
data=${2:-${TMPDIR:-/tmp}/brevalo-bench-engine}
shift $(( $# < 2 ? $# : 2 ))
only=" $* "
wants() { [ "$only" = "  " ] || [[ "$only" == *" $1 "* ]]; }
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

if wants walk && [ -x "$build/bench/engine/bench_engine_walk" ]; then
  python3 "$here/make_tree.py" walk "$data/walk" --files 200000 --folders 4000
  find "$data/walk" -type f >/dev/null  # warm the cache
  BREVALO_BENCH_WALK_TREE="$data/walk" BREVALO_BENCH_WALK_FILES=200000 \
    "$build/bench/engine/bench_engine_walk" --benchmark_format=json --benchmark_out="$data/walk.json" >/dev/null
  ratio "$data/walk.json" BM_EngineWalk BM_FindTypeF "engine walk, 200000 files in 4000 folders (files/s)"
  ratio "$data/walk.json" BM_WorkerWalk BM_FindTypeF "worker walk, 200000 files in 4000 folders (files/s)"
fi

if wants junk && [ -x "$build/bench/engine/bench_engine_junk" ]; then
  python3 "$here/make_tree.py" junk "$data/junk/home" --files 100000
  find "$data/junk/home" -type f >/dev/null
  BREVALO_BENCH_JUNK_HOME="$data/junk/home" BREVALO_BENCH_JUNK_FOLDERS="$data/junk/junk-folders.txt" \
    BREVALO_BENCH_RULES="$here/../../resources/package/junkfileconfig.xml" \
    "$build/bench/engine/bench_engine_junk" --benchmark_format=json --benchmark_out="$data/junk.json" >/dev/null
  ratio "$data/junk.json" BM_JunkScan BM_BareWalkOfJunkFolders "junk scan, 100000 cache files (rows/s vs files/s of a bare walk)"
  python3 - "$data/junk.json" <<'PY'
import json, sys
t = {b["name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
print("junk scan time / bare walk time = %.2f" % (t["BM_JunkScan"] / t["BM_BareWalkOfJunkFolders"]))
PY
fi

if wants clean && [ -x "$build/bench/engine/bench_engine_clean" ]; then
  python3 "$here/make_tree.py" clean "$data/clean" --files 50000
  BREVALO_BENCH_CLEAN_TREE="$data/clean" BREVALO_BENCH_CLEAN_FILES=50000 \
    "$build/bench/engine/bench_engine_clean" --benchmark_format=json --benchmark_out="$data/clean.json" >/dev/null
  ratio "$data/clean.json" BM_EngineClean BM_FindDelete "clean, 50000 selected files (files removed/s)"
  rm -rf "$data/clean.work"
fi
