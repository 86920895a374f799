#!/usr/bin/env bash
# Checks the formatting of the C and C++ lines this checkout changes against main (committed or
# not), so only new code is held to .clang-format. On main itself there is nothing to check.
# BREVALO_FORMAT_BASE names another base commit.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(command -v clang-format-diff-14 || command -v clang-format-diff || true)
if [ -z "$tool" ]; then
  echo "clang-format-diff is not installed (scripts/packages/format.build)" >&2
  exit 1
fi
base=${BREVALO_FORMAT_BASE:-$(git merge-base HEAD main 2>/dev/null || git rev-parse HEAD)}
changes=$(git diff -U0 --no-color "$base" -- '*.c' '*.cc' '*.h')
[ -z "$changes" ] && exit 0
report=$(printf '%s\n' "$changes" | "$tool" -p1 -binary "$(command -v clang-format-14 || command -v clang-format)")
if [ -n "$report" ]; then
  printf '%s\n' "$report"
  echo "changed lines differ from .clang-format (the diff above shows the expected form)" >&2
  exit 1
fi
