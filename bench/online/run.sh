#!/usr/bin/env bash
# One HTTPS GET of a 1 GiB file through AsyncHttpClient, side by side with
# `curl --cacert CA -o FILE URL` from the same loopback server; prints both rates and their
# ratio (goal: client/curl >= 0.95). Each side runs three times, alternating; the best counts.
# usage: bench/online/run.sh BUILD_DIR [DATA_DIR [SIZE_MIB]]
#        BUILD_DIR configured with BREVALO_BUILD_BENCH=ON, e.g. build/release after
#        `cmake --preset release && cmake --build build/release --target bench_online_download brevalo_loopback_server`.
set -euo pipefail
build=${1:?build folder}
data=${2:-${TMPDIR:-/tmp}/brevalo-bench-online}
mib=${3:-1024}
server_bin="$build/app/online/brevalo_loopback_server"
bench_bin="$build/bench/online/bench_online_download"
mkdir -p "$data/www"
# The data: one file of random bytes (incompressible, like a signature archive).
if [ "$(stat -c %s "$data/www/blob.bin" 2>/dev/null || echo 0)" != $((mib * 1048576)) ]; then
  head -c $((mib * 1048576)) /dev/urandom >"$data/www/blob.bin"
fi
rm -f "$data/port"
"$server_bin" --tls --ca-out "$data/ca.pem" --root "$data/www" --port-file "$data/port" >/dev/null &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -f "$data/out.client" "$data/out.curl"' EXIT
for _ in $(seq 100); do [ -s "$data/port" ] && break; sleep 0.05; done
url="https://127.0.0.1:$(cat "$data/port")/blob.bin"

best_client=0
best_curl=0
for round in 1 2 3; do
  rate=$("$bench_bin" "$url" "$data/out.client" "$data/ca.pem" | awk '{print $3}')
  cmp -s "$data/out.client" "$data/www/blob.bin" || { echo "client download differs" >&2; exit 1; }
  best_client=$(python3 -c "print(max($best_client, $rate))")
  rate=$(curl -sS --cacert "$data/ca.pem" -o "$data/out.curl" -w '%{speed_download}' "$url" |
    python3 -c "import sys; print(float(sys.stdin.read()) / 1e6)")
  best_curl=$(python3 -c "print(max($best_curl, $rate))")
  echo "round $round: client $(printf %.1f "$best_client") MB/s best, curl $(printf %.1f "$best_curl") MB/s best"
done
python3 -c "print('HTTPS GET of %d MiB: AsyncHttpClient %.1f MB/s, curl %.1f MB/s, client/curl = %.2f (goal >= 0.95)' % ($mib, $best_client, $best_curl, $best_client / $best_curl))"
