#!/usr/bin/env bash
# Makes the benchmark's archive: a 150 MB main.cvd (incompressible, like a signed database) in
# a subfolder, packed by 7zz with fast compression.  Usage: make_archive.sh WORK_FOLDER
set -euo pipefail
work=$1
mkdir -p "$work/src/database"
if [ ! -s "$work/virusdb.7z" ]; then
  head -c $((150 * 1024 * 1024)) /dev/urandom >"$work/src/database/main.cvd"
  (cd "$work/src" && 7zz a -bd -mx=1 "$work/virusdb.7z" database >/dev/null)
  rm -rf "$work/src"
fi
echo "$work/virusdb.7z"
