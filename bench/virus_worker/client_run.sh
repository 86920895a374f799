#!/usr/bin/env bash
# The virus session's scan (StartScan to the final update on the UI thread) beside the bare
# worker's (StartScan to Complete), on the tree and database of prepare.py, in one run; and the
# session's cancel latency.
# Usage: bench/virus_worker/client_run.sh [build-folder] [work-folder]   (BENCH_ROUNDS, default 3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build/release}
work=${2:-${TMPDIR:-/tmp}/brevalo-virus-worker-bench}
if [ ! -x "$build/bench/virus_worker/bench_virus_client" ] || [ ! -x "$build/virus_worker/Sarnovel.VirusWorker.Native" ]; then
  (cd "$repo" && cmake --preset release >/dev/null &&
    cmake --build "$build" -j3 --target bench_virus_client Sarnovel.VirusWorker.Native)
fi
[ -d "$work/tree" ] || python3 "$here/prepare.py" "$work"
find "$work/tree" -type f -exec cat {} + >/dev/null  # a warm page cache for every run
SARNOVEL_VIRUS_DB_FILE=bench.ndb "$build/bench/virus_worker/bench_virus_client" \
  "$build/virus_worker/Sarnovel.VirusWorker.Native" "$work/database" "$work/certs" "$work/tree" "${BENCH_ROUNDS:-3}"
