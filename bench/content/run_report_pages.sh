#!/usr/bin/env bash
# Runs the Report pages benchmark under a virtual X server: a filter change and a check click on
# a 200,000-entry large-file report beside the model's own query and summary (goals 1.5x and
# 3x), and the junk Report page committed at 200,000 rows beside 30 rows (goal 1.2x). The
# reports are made in the program from a fixed sequence, the same on every run.
# usage: bench/content/run_report_pages.sh BUILD_DIR [ROUNDS]   (BUILD_DIR configured with BREVALO_BUILD_BENCH=ON)
set -euo pipefail
build=${1:?build folder}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs"
exec xvfb-run -a -s "-screen 0 1280x800x24" "$build/bench/content/bench_content_report_pages" "${2:-5}"
