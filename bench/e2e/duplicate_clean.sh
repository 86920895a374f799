#!/usr/bin/env bash
# The duplicate clean through the window beside `sncli --clean-rows` on trees of 4,000 and
# 100,000 duplicate files (made by make_duplicates.py, removed afterwards).
# Usage: bash bench/e2e/duplicate_clean.sh [build/release] [rounds] [sizes...]; the build needs
# OvBrevaloTessin and sncli.
set -euo pipefail
build=${1:-build/release}
rounds=${2:-5}
shift $(($# < 2 ? $# : 2))
sizes=("${@:-4000}")
[ $# -gt 0 ] || sizes=(4000 100000)
here=$(dirname "$0")
for files in "${sizes[@]}"; do
  tree=$(mktemp -d "${TMPDIR:-/tmp}/brevalo-bench-duplicates-XXXXXX")
  trap 'rm -rf "$tree"' EXIT
  python3 -B "$here/make_duplicates.py" "$tree" "$files"
  python3 -B "$here/duplicate_clean.py" "$build" "$tree" "$files" "$rounds"
  rm -rf "$tree"
  trap - EXIT
done
