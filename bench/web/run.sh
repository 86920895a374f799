#!/usr/bin/env bash
# The web engine's load of generated 1 MB and 10 MB pages to "document ready" beside libxml2's
# HTML parse of the same bytes, from a release build. Each figure is the best of 3 runs.
# usage: bench/web/run.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
build=${1:-build/release}
bin=$build/bench/web/bench_web_load
here=$(cd "$(dirname "$0")" && pwd)
pages=$(mktemp -d)
trap 'rm -rf "$pages"' EXIT
python3 "$here/make_pages.py" "$pages" 1 10
best() {  # mode page field -> smallest value over 3 runs
  for _ in 1 2 3; do "$bin" "$1" "$2" | awk -v f="$3" '$1 == f {print $2}'; done | sort -g | head -1
}
for mb in 1 10; do
  page=$pages/page_${mb}mb.html
  bytes=$(stat -c %s "$page")
  e_ms=$(best engine "$page" ms)
  x_ms=$(best libxml2 "$page" ms)
  e_kb=$(best engine "$page" peak_kb)
  x_kb=$(best libxml2 "$page" peak_kb)
  awk -v mb="$mb" -v b="$bytes" -v em="$e_ms" -v xm="$x_ms" -v ek="$e_kb" -v xk="$x_kb" 'BEGIN {
    printf "%s MB page (%d bytes): engine %.1f ms, libxml2 parse %.1f ms, ratio %.2f (goal <= 3.00)\n", mb, b, em, xm, em / xm
    printf "  peak memory: engine %.1f MB = %.1f x page (goal <= 10), libxml2 %.1f MB = %.1f x page\n",
      ek / 1024, ek * 1024 / b, xk / 1024, xk * 1024 / b }'
done
