#!/usr/bin/env bash
# Builds and runs every test: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer in a non-UTC zone (the X11 tests on a virtual screen), then the threaded tests under ThreadSanitizer,
# then the fuzz targets with clang and libFuzzer and the release configuration (benchmarks
# included), so neither stops building unnoticed. Prints how long each stage took.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-packages.sh build test
jobs=$(nproc)

stages=()
stage() {
  local name=$1
  shift
  local start=$SECONDS
  echo "== $name"
  "$@"
  stages+=("$(printf '%-22s %5d s' "$name" $((SECONDS - start)))")
}

if command -v ccache >/dev/null; then
  ccache --zero-stats >/dev/null
fi

stage "format of changes" bash scripts/check_format.sh
stage "configure asan-ubsan" cmake --preset asan-ubsan
stage "build asan-ubsan" cmake --build --preset asan-ubsan -j "$jobs"
stage "test asan-ubsan" ctest --preset asan-ubsan -j "$jobs"
# Real windows on a virtual screen, without a window manager except for the tests that start
# openbox for themselves (KitDemoUnderOpenbox); the screenshots they keep are listed for the log.
# -noreset: the server otherwise resets each time its last client leaves, and a test connecting
# in that moment (right after a short-lived xrdb or xdotool) is refused.
stage "test x11" xvfb-run -a -s "-screen 0 1280x800x24 -noreset" ctest --preset x11 -j "$jobs"
find build/asan-ubsan -path '*/shots/*.png' -printf 'screenshot: %p\n' | sort

stage "configure tsan" cmake --preset tsan
stage "build tsan" cmake --build --preset tsan -j "$jobs"
stage "test tsan" ctest --preset tsan -j "$jobs"

stage "configure fuzz" cmake --preset fuzz
stage "build fuzz" cmake --build --preset fuzz -j "$jobs"

stage "configure release" cmake --preset release
stage "build release" cmake --build --preset release -j "$jobs"

echo "== stage times ($jobs jobs)"
printf '%s\n' "${stages[@]}"
if command -v ccache >/dev/null; then
  echo "== compiler cache"
  ccache --show-stats | grep -E 'Hits|Misses|Cache size' || true
fi
echo "all tests passed"
