#!/usr/bin/env bash
# Installing a 150 MB virus-database archive (extract, prepare, activate) beside `7zz x` of the
# same archive followed by sync, in one run.
# Usage: bench/virus_db/run.sh [build-folder] [work-folder]   (BENCH_ROUNDS, default 3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build/release}
work=${2:-${TMPDIR:-/var/tmp}/brevalo-virus-db-bench}
if [ ! -x "$build/bench/virus_db/bench_virus_db_install" ]; then
  (cd "$repo" && cmake --preset release >/dev/null && cmake --build "$build" -j3 --target bench_virus_db_install)
fi
archive=$(bash "$here/make_archive.sh" "$work")
"$build/bench/virus_db/bench_virus_db_install" "$archive" "$work" "${BENCH_ROUNDS:-3}"
