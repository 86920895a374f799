#!/usr/bin/env bash
# The main job: installs what is missing, builds the release configuration and opens the windowed
# program, OvBrevaloTessin, on the X display named by DISPLAY. The setup and build write to
# build/run/build.log, shown only when they fail. Without a display it says so and exits 2
# (`xvfb-run -a bash scripts/run.sh` gives it a virtual one). Exit codes: the program's (the
# build's when it fails).
# Usage: bash scripts/run.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
if [ "$#" -ne 0 ]; then
  echo "usage: bash scripts/run.sh (no arguments; the report tools are build/run/tools/*)" >&2
  exit 2
fi
mkdir -p build/run
log=$top/build/run/build.log
status=0
{ bash scripts/install-packages.sh build && cmake --preset run &&
  cmake --build --preset run --target OvBrevaloTessin snreport sncli snvirus; } >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$log" >&2
  echo "run.sh: the build failed (exit $status); its output is in $log" >&2
  exit "$status"
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no X display (DISPLAY is empty); run it inside a desktop session or under xvfb-run -a" >&2
  exit 2
fi
exec ./build/run/app/shell/OvBrevaloTessin
