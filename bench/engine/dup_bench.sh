#!/usr/bin/env bash
# Duplicate-scan benchmark: makes the three trees once (dup_make_tree.py, fixed seeds), then runs
# dup_bench.py on each, warm and cold, beside `find -printf`, jdupes, rmlint, rdfind and fdupes
# (on the million-file tree beside find and jdupes only: the others take minutes there).
#
#   bench/engine/dup_bench.sh [BUILD_DIR] [WORK_DIR]
#
# Sizes (env): DUP_LARGE_FILES (20000) x DUP_LARGE_MEAN (100000 bytes, about 2 GB),
# DUP_SMALL_FILES (200000) x DUP_SMALL_MEAN (2000 bytes) and DUP_MILLION_FILES (1000000) x
# DUP_MILLION_MEAN (16 bytes: tiny files, plus the generator's 20 KB pairs equal but for the
# middle); DUP_REPEAT (5) runs per tool, DUP_MILLION_REPEAT (DUP_REPEAT) on the million-file
# tree, where one run of jdupes takes about half a minute; DUP_CPUS (2,3) the CPUs every run is pinned to
# (empty: not pinned); DUP_TREES (large small million) which trees to run; DUP_TOOLS the tools
# beside Brevalo (comma-separated). DUP_RESCAN_AGAINST=OLD_SNCLI measures only the cached rescan,
# this build against an earlier one and `find -printf`, interleaved (see dup_bench.py);
# DUP_FIRST_AGAINST=OLD_SNCLI likewise the first scan beside jdupes, warm and cold
# (DUP_DROP_CACHES=1: cold runs drop the whole page cache, dentries and inodes; needs root).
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
make_tree million "${DUP_MILLION_FILES:-1000000}" "${DUP_MILLION_MEAN:-16}" 3

status=0
for tree in ${DUP_TREES:-large small million}; do
  if [ -n "${DUP_RESCAN_AGAINST:-}" ]; then
    python3 "$here/dup_bench.py" "$sncli" "$work/$tree" "$work/run-$tree" --repeat "${DUP_REPEAT:-5}" \
      --cpus "${DUP_CPUS-2,3}" --rescan-against "$DUP_RESCAN_AGAINST" || status=1
    continue
  fi
  if [ -n "${DUP_FIRST_AGAINST:-}" ]; then
    python3 "$here/dup_bench.py" "$sncli" "$work/$tree" "$work/run-$tree" --repeat "${DUP_REPEAT:-5}" \
      --cpus "${DUP_CPUS-2,3}" --first-against "$DUP_FIRST_AGAINST" --cold ${DUP_DROP_CACHES:+--drop-caches} ||
      status=1
    continue
  fi
  tools=${DUP_TOOLS:-find,jdupes,rmlint,rdfind,fdupes}
  repeat=${DUP_REPEAT:-5}
  if [ "$tree" = million ]; then
    tools=${DUP_TOOLS:-find,jdupes}
    repeat=${DUP_MILLION_REPEAT:-$repeat}
  fi
  python3 "$here/dup_bench.py" "$sncli" "$work/$tree" "$work/run-$tree" --cold --repeat "$repeat" \
    --tools "$tools" --cpus "${DUP_CPUS-2,3}" || status=1
done
exit $status
