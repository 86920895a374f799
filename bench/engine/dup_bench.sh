#!/usr/bin/env bash
# Duplicate-scan benchmark: makes the two trees once (dup_make_tree.py, fixed seeds), then runs
# dup_bench.py on each, warm and cold, beside jdupes, rmlint, rdfind and fdupes.
#
#   bench/engine/dup_bench.sh [BUILD_DIR] [WORK_DIR]
#
# Sizes (env): DUP_LARGE_FILES (20000) x DUP_LARGE_MEAN (100000 bytes, about 2 GB) and
# DUP_SMALL_FILES (200000) x DUP_SMALL_MEAN (2000 bytes); DUP_REPEAT (5) runs per tool.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
work=${2:-${TMPDIR:-/tmp}/brevalo-dup-bench}
sncli=$build/tools/sncli
[ -x "$sncli" ] || { echo "build the release preset first: $sncli is missing" >&2; exit 2; }
mkdir -p "$work"

make_tree() {  # name files mean seed
  if [ ! -e "$work/$1.done" ]; then
    rm -rf "${work:?}/$1"
    python3 "$here/dup_make_tree.py" "$work/$1" --files "$2" --mean-bytes "$3" --seed "$4"
    sync
    touch "$work/$1.done"
  fi
}
make_tree large "${DUP_LARGE_FILES:-20000}" "${DUP_LARGE_MEAN:-100000}" 1
make_tree small "${DUP_SMALL_FILES:-200000}" "${DUP_SMALL_MEAN:-2000}" 2

status=0
for tree in large small; do
  python3 "$here/dup_bench.py" "$sncli" "$work/$tree" "$work/run-$tree" --cold --repeat "${DUP_REPEAT:-5}" || status=1
done
exit $status
