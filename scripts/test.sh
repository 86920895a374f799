#!/usr/bin/env bash
# Builds and runs every test: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer in a non-UTC zone (the X11 tests on a virtual screen), then the threaded tests under ThreadSanitizer,
# then the fuzz targets with clang and libFuzzer, so none stops building unnoticed. The
# benchmarks compile once, in the sanitizer build beside the libraries they measure (the release
# preset builds them again to measure; nothing here runs them). Every stage runs even when an
# earlier one failed (a stage whose input failed is skipped); the run ends with each stage's
# result and time, and fails when any stage did.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-packages.sh build test
jobs=$(nproc)

declare -A outcome=()
report=()
failures=()
# stage [--after STAGE]... NAME COMMAND...: runs COMMAND unless a stage it comes after did not pass.
stage() {
  local after=()
  while [ "$1" = --after ]; do
    after+=("$2")
    shift 2
  done
  local name=$1
  shift
  local start=$SECONDS result=passed
  echo "== $name"
  for need in "${after[@]}"; do
    if [ "${outcome[$need]:-}" != passed ]; then
      result="skipped ($need ${outcome[$need]:-not run})"
    fi
  done
  if [ "$result" = passed ] && ! "$@"; then
    result=FAILED
  fi
  outcome[$name]=$result
  [ "$result" = passed ] || failures+=("$name")
  report+=("$(printf '%-22s %5d s  %s' "$name" $((SECONDS - start)) "$result")")
  echo "== $name: $result after $((SECONDS - start)) s"
}

if command -v ccache >/dev/null; then
  ccache --zero-stats >/dev/null
fi

stage "format of changes" bash scripts/check_format.sh
stage "configure asan-ubsan" cmake --preset asan-ubsan -DBREVALO_BUILD_BENCH=ON
stage --after "configure asan-ubsan" "build asan-ubsan" cmake --build --preset asan-ubsan -j "$jobs" -- -k 0
stage --after "build asan-ubsan" "thread safety" python3 scripts/check_thread_safety.py build/asan-ubsan
stage --after "build asan-ubsan" "test asan-ubsan" ctest --preset asan-ubsan -j "$jobs"
# Real windows on a virtual screen, without a window manager except for the tests that start
# openbox for themselves (KitDemoUnderOpenbox, one Rescale case); the screenshots they keep are listed for the log.
# -noreset: the server otherwise resets each time its last client leaves, and a test connecting
# in that moment (right after a short-lived xrdb or xdotool) is refused.
stage --after "build asan-ubsan" "test x11" xvfb-run -a -s "-screen 0 1280x800x24 -noreset" ctest --preset x11 -j "$jobs"
if [ -d build/asan-ubsan ]; then
  find build/asan-ubsan -path '*/shots/*.png' -printf 'screenshot: %p\n' | sort
fi

stage "configure tsan" cmake --preset tsan
stage --after "configure tsan" "build tsan" cmake --build --preset tsan -j "$jobs" -- -k 0
stage --after "build tsan" "test tsan" ctest --preset tsan -j "$jobs"

stage "configure fuzz" cmake --preset fuzz
stage --after "configure fuzz" "build fuzz" cmake --build --preset fuzz -j "$jobs" -- -k 0

echo "== stage times ($jobs jobs, $SECONDS s in all)"
printf '%s\n' "${report[@]}"
if command -v ccache >/dev/null; then
  echo "== compiler cache"
  ccache --show-stats | grep -E 'Hits|Misses|Cache size' || true
fi
if [ ${#failures[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${failures[@]}"
  exit 1
fi
echo "all tests passed"
