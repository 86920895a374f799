#!/usr/bin/env bash
# The main job: installs what is missing, builds the release configuration and prints the report
# of one scan over the folders given (the home folder when none is given), as the program's
# report model makes it (tools/snreport). The setup and build write to build/run/build.log, shown
# only when they fail, so standard output holds the report alone. Exit codes: snreport's (the build's when it fails).
# Usage: bash scripts/run.sh [--mode junk|large|dup] [folder ...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mkdir -p build/run
log=$top/build/run/build.log
status=0
{ bash scripts/install-packages.sh build && cmake --preset run && cmake --build --preset run --target snreport; } \
  >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$log" >&2
  echo "run.sh: the build failed (exit $status); its output is in $log" >&2
  exit "$status"
fi
exec ./build/run/tools/snreport "$@"
