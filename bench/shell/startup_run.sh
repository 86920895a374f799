#!/usr/bin/env bash
# The windowed program's start-up, from exec to its main window mapped, beside `zenity --info`
# mapped the same way, in one run on a virtual display without a window manager, with each one's
# peak resident memory at that moment. The program runs from the build's program folder with
# configuration, data and cache folders of its own. Usage: bash bench/shell/startup_run.sh
# [build/release] [runs]
set -euo pipefail
build=${1:-build/release}
runs=${2:-7}
program=$build/app/shell/brevalo/OvBrevaloTessin
bench=$build/bench/shell/bench_shell_startup
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/data" "$work/cache" "$work/home"
result=$(HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache \
  xvfb-run -a -s "-screen 0 1280x800x24" "$bench" "$program" "$runs")
echo "$result" | awk '{ ms[$1] = $2; best[$1] = $3; rss[$1] = $4 } END {
  printf "exec to main window mapped: brevalo %.0f ms (best %.0f), zenity --info %.0f ms (best %.0f), median of runs\n",
    ms["brevalo"], best["brevalo"], ms["zenity"], best["zenity"]
  printf "brevalo / zenity (median): %.2f (goal <= 1.5)\n", ms["brevalo"] / ms["zenity"]
  printf "peak RSS when mapped: brevalo %.1f MiB, zenity %.1f MiB\n", rss["brevalo"] / 1024, rss["zenity"] / 1024
}'
