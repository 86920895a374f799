#!/usr/bin/env bash
# Runs the UI task benchmark: 1,000,000 tasks from four threads through the content host's
# queue, and the same tasks posted one message each to a plain window; prints both and the ratio.
# usage: bench/content/run.sh BUILD_DIR [ROUNDS]   (BUILD_DIR configured with BREVALO_BUILD_BENCH=ON)
set -euo pipefail
build=${1:?build folder}
exec "$build/bench/content/bench_content_ui_tasks" "${2:-5}"
