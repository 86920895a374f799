#!/usr/bin/env bash
# Md5HexOfFile beside md5sum on one file in the page cache (1 GiB by default).
#
#   bench/foundation/md5_bench.sh [BUILD_DIR] [WORK_DIR]
#
# MD5_BENCH_MIB (1024) sets the size, MD5_REPEAT (3) the runs per tool (best counts).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
work=${2:-${TMPDIR:-/tmp}/brevalo-md5-bench}
bench=$build/bench/foundation/bench_foundation_md5_file
[ -x "$bench" ] || { echo "configure with -DBREVALO_BUILD_BENCH=ON and build $bench first" >&2; exit 2; }
mib=${MD5_BENCH_MIB:-1024}
repeat=${MD5_REPEAT:-3}
mkdir -p "$work"
file=$work/data-$mib.bin
if [ ! -e "$file" ]; then
  head -c $((mib * 1048576)) /dev/urandom >"$file.tmp"
  mv "$file.tmp" "$file"
fi
cat "$file" >/dev/null  # into the page cache

ours=$("$bench" "$file" "$repeat")
best=0
for _ in $(seq "$repeat"); do
  t0=$(date +%s.%N)
  theirs=$(md5sum "$file" | cut -d' ' -f1)
  t1=$(date +%s.%N)
  best=$(python3 -c "import sys; print(max($best, $mib*1.048576/($t1-$t0)))")
done
echo "$ours"
printf '%s md5sum %.1f MB/s\n' "$theirs" "$best"
python3 - "$ours" "$theirs" "$best" <<'PY'
import sys
ours, theirs, md5sum = sys.argv[1].split(), sys.argv[2], float(sys.argv[3])
mbs = float(ours[2])
print(f"digests {'agree' if ours[0] == theirs else 'DIFFER'}; ratio {mbs / md5sum:.2f}x md5sum (goal 0.8x)")
sys.exit(0 if ours[0] == theirs else 1)
PY
