#!/usr/bin/env bash
# A whole virus-database run installing a 150 MB archive from a loopback HTTPS stand-in of the
# resource service, beside `curl --cacert CA -o FILE URL` and `7zz x FILE` in the same run.
# Usage: bench/virus_db/download_run.sh [build-folder] [work-folder]   (BENCH_ROUNDS, default 3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build/release}
work=${2:-${TMPDIR:-/var/tmp}/brevalo-virus-db-bench}
if [ ! -x "$build/bench/virus_db/bench_virus_db_download" ]; then
  (cd "$repo" && cmake --preset release >/dev/null && cmake --build "$build" -j3 --target bench_virus_db_download)
fi
archive=$(bash "$here/make_archive.sh" "$work")
"$build/bench/virus_db/bench_virus_db_download" "$archive" "$work" "${BENCH_ROUNDS:-3}"
