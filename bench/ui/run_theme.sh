#!/usr/bin/env bash
# Global resources and English packages loaded beside the same documents parsed by pugixml, and
# the decoding of every image once beside that load (the skins decode on first draw, not in it).
# Usage: bash bench/ui/run_theme.sh [build/release]
set -euo pipefail
build=${1:-build/release}
"$build/bench/ui/bench_ui_theme" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=console | tee /dev/stderr | awk '/_median/ { sub(/_median/, "", $1); t[$1] = $2 } END {
  printf "global resources + English packages / plain pugixml parse (median): %.2f (goal <= 2)\n",
         t["BM_ManagerLoadAndEnglish"] / t["BM_PlainPugixml"]
  printf "decoding every image once / the load, which no longer decodes them (median): %.2f\n",
         t["BM_DecodeImages"] / t["BM_ManagerLoadAndEnglish"]
  printf "English packages alone / plain pugixml parse of all the documents (median): %.2f\n",
         t["BM_EnglishOnly"] / t["BM_PlainPugixml"]
}'
