#!/usr/bin/env bash
# A large config.ini, as make_settings.py makes it (UTF-16LE as the program writes it;
# SETTINGS_BENCH_ASCII=1 for a hand-made ASCII file), for each size: the settings engine alone
# (bench_foundation_settings_file: look-ups and writes as at a start, time and memory added),
# then the windowed program's start to its main window beside a start without the file (time
# and peak resident memory when the window maps, memory added per byte of the file).
# Usage: bash bench/shell/settings_size_run.sh [build/release] [sizes in MB, "1 4"] [runs, 3]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/release}
sizes=${2:-1 4}
runs=${3:-3}
program=$build/app/shell/brevalo/OvBrevaloTessin
bench=$build/bench/shell/bench_shell_startup
engine=$build/bench/foundation/bench_foundation_settings_file
for b in "$bench" "$engine"; do
  [ -x "$b" ] || { echo "configure with -DBREVALO_BUILD_BENCH=ON and build $b first" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ascii=()
[ "${SETTINGS_BENCH_ASCII:-0}" = 1 ] && ascii=(--ascii)

# One line per size: MB, file bytes, median ms, best ms, median peak RSS in KiB.
measure() {
  local mib=$1 home=$work/run-$1
  mkdir -p "$home/config/OvBrevaloTessin" "$home/data" "$home/cache" "$home/home"
  local bytes=0
  if [ "$mib" != 0 ]; then
    python3 "$here/make_settings.py" "$home/config/OvBrevaloTessin/config.ini" "$mib" "${ascii[@]}"
    bytes=$(stat -c %s "$home/config/OvBrevaloTessin/config.ini")
    cp "$home/config/OvBrevaloTessin/config.ini" "$work/engine.ini"
    "$engine" "$work/engine.ini" >&2
  fi
  HOME=$home/home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    xvfb-run -a -s "-screen 0 1280x800x24" "$bench" "$program" "$runs" 600 |
    awk -v mib="$mib" -v bytes="$bytes" '$1 == "brevalo" { print mib, bytes, $2, $3, $4 }'
  rm -rf "$home"
}

results=$(for mib in 0 $sizes; do measure "$mib"; done)
echo "$results" | awk '
  $1 == 0 { base = $5 }
  {
    if ($1 == 0) {
      printf "no config.ini: %.0f ms to the main window (best %.0f), peak RSS %.1f MiB\n", $3, $4, $5 / 1024
    } else {
      printf "config.ini %s MB: %.0f ms to the main window (best %.0f), peak RSS %.1f MiB, %.2fx the file above the start without one\n",
        $1, $3, $4, $5 / 1024, ($5 - base) * 1024 / $2
    }
  }'
