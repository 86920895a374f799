#!/usr/bin/env bash
# Kit drawing, host painting and animations beside plain cairo/pango; list views large beside small;
# presenting on X11 beside a bare XPutImage when a display is there. Usage: bash bench/kit/run.sh [build/release]
set -euo pipefail
build=${1:-build/release}
run() {
  "$build/bench/kit/$1" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=console |
    tee /dev/stderr | awk '/_median/ { sub(/_median/, "", $1); print $1, $2 }'
}
draw=$(run bench_kit_draw)
host=$(run bench_kit_host)
echo "$draw" | awk '{ t[$1] = $2 } END {
  printf "texts and nine-slices, kit / plain cairo (median): %.2f (goal <= 1.25)\n", t["BM_Kit"] / t["BM_PlainCairo"]
}' 
echo "$host" | awk '{ t[$1] = $2 } END {
  printf "200-widget layout and paint, kit / plain cairo (median): %.2f (goal <= 2)\n", t["BM_KitLayoutAndPaint"] / t["BM_PlainCairo"]
  printf "repaint after one Invalidate / full paint (median): %.3f (goal <= 0.2)\n", t["BM_KitRepaintOne"] / t["BM_KitLayoutAndPaint"]
}'
view=$(run bench_kit_view)
echo "$view" | awk '{ t[$1] = $2 } END {
  printf "bind and first paint, 1,000,000 rows / 30 rows (median): %.2f (goal <= 1.2)\n", t["BM_BindAndPaintLarge"] / t["BM_BindAndPaintSmall"]
  printf "one page scrolled of 1,000,000 rows / repaint of 30 rows (median): %.2f (goal <= 1.5)\n", t["BM_ScrollPageLarge"] / t["BM_RepaintSmall"]
}'
anim=$("$build/bench/kit/bench_kit_anim" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=console | tee /dev/stderr | awk '/_median/ { sub(/_median/, "", $1); print $1, $4 }')
echo "$anim" | awk '{ t[$1] = $2 } END {
  printf "ten 64-frame animations for 10 s of frames, kit / plain cairo (median CPU): %.2f (goal <= 1.5)\n", t["BM_KitAnimations"] / t["BM_PlainCairo"]
}'
# Presenting on X11 (only with a display: xvfb-run -a -s "-screen 0 1280x800x24" bash bench/kit/run.sh).
if [ -n "${DISPLAY:-}" ]; then
  bare=$("$build/bench/kit/bench_x11_putimage" | awk '{ print $2 }')
  present=$(run bench_kit_present)
  echo "$present" | awk -v bare="$bare" '{ t[$1] = $2 } END {
    printf "full 1000x620 present, kit (shared memory) / bare XPutImage (median): %.2f (goal <= 1.2)\n", t["BM_KitPresent"] / bare
    printf "full 1000x620 present, kit (XPutImage) / bare XPutImage (median): %.2f\n", t["BM_KitPresentPutImage"] / bare
  }'
fi
# Press to first changed pixel from outside the process (XTest press, pixels polled): kit_demo's
# caption menu button beside a plain Xlib program that repaints on press (display only; kit_demo
# comes from a build with the kit's test support, DEMO names it, default the same build's).
demo=${DEMO:-$build/kit/x11/kit_demo}
if [ -n "${DISPLAY:-}" ] && [ -x "$build/bench/kit/bench_press_latency" ] && [ -x "$demo" ]; then
  kit=$("$build/bench/kit/bench_press_latency" 40 btn_menu "$demo" | tail -2)
  plain=$("$build/bench/kit/bench_press_latency" 40 button "$build/bench/kit/bench_press_plain" | tail -2)
  printf 'press to first changed pixel, kit: %s ms median, %s ms p95 (goal <= 30, <= 50)\n' \
    "$(echo "$kit" | awk '/median/ { print $2 }')" "$(echo "$kit" | awk '/p95/ { print $2 }')"
  printf 'press to first changed pixel, plain Xlib: %s ms median, %s ms p95\n' \
    "$(echo "$plain" | awk '/median/ { print $2 }')" "$(echo "$plain" | awk '/p95/ { print $2 }')"
fi
