#!/usr/bin/env bash
# Screenshots of the real program under Xvfb: every page and state the end-to-end runs reach
# (Start, Scanning, Report, Cleaning, Clean complete and Nothing found of the four modules, the
# sort menus, the close question, the caption menu with its language sub-menu, the tray menu), in
# English, German, Japanese, Thai and Hindi at 100 % and 150 %, into one folder with index.html.
# A tool for looking at the program, not a test: CI does not run it. It drives the program with
# the end-to-end harness (tests/e2e) and needs a built program (default: the asan-ubsan build).
# Usage: bash scripts/gallery.sh [-o FOLDER] [-b BUILD_DIR] [-j RUNS_AT_ONCE] [-l en,de,...] [-s 100,150]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/build/gallery
build=$top/build/asan-ubsan
jobs=2
languages=en,de,ja,th,hi
scales=100,150
while getopts "o:b:j:l:s:" option; do
  case $option in
    o) out=$OPTARG ;;
    b) build=$OPTARG ;;
    j) jobs=$OPTARG ;;
    l) languages=$OPTARG ;;
    s) scales=$OPTARG ;;
    *) sed -n 2,8p "$0" >&2; exit 2 ;;
  esac
done
program=$build/app/shell/brevalo/OvBrevaloTessin
if [ ! -x "$program" ]; then
  echo "gallery.sh: no program at $program; build it first (cmake --build --preset asan-ubsan --target OvBrevaloTessin)" >&2
  exit 2
fi
for tool in Xvfb xdotool xrdb trayer import convert xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "gallery.sh: $tool is missing (bash scripts/install-packages.sh test)" >&2; exit 2; }
done
# Only an earlier gallery is replaced.
if [ -d "$out" ] && [ -n "$(ls -A "$out")" ] && [ ! -e "$out/index.html" ]; then
  echo "gallery.sh: $out holds something other than a gallery; name another folder" >&2
  exit 2
fi
rm -rf "$out"
mkdir -p "$out"
exec python3 -B "$top/scripts/gallery.py" --program "$program" --out "$out" --jobs "$jobs" \
  --languages "$languages" --scales "$scales"
