#!/usr/bin/env bash
# A 256 MiB resource downloaded over HTTPS loopback and verified through ResourceService,
# side by side with `curl --cacert CA -o FILE URL && md5sum FILE` from the same server;
# prints both rates, their ratio (goal: service/curl >= 0.9) and the service's peak RSS.
# Each side runs three times, alternating; the best counts.
# usage: bench/online/resource_run.sh BUILD_DIR [DATA_DIR [SIZE_MIB]]
#        BUILD_DIR configured with BREVALO_BUILD_BENCH=ON (build/release), with the targets
#        bench_online_resource and brevalo_loopback_server built.
set -euo pipefail
build=${1:?build folder}
data=${2:-${TMPDIR:-/tmp}/brevalo-bench-online}
mib=${3:-256}
key=bench-key-of-28-printable-ch
mkdir -p "$data/res" "$data/res-out"
if [ "$(stat -c %s "$data/res/virusdb.7z" 2>/dev/null || echo 0)" != $((mib * 1048576)) ]; then
  head -c $((mib * 1048576)) /dev/urandom >"$data/res/virusdb.7z"
fi
rm -f "$data/res-port"
"$build/app/online/brevalo_loopback_server" --tls --ca-out "$data/res-ca.pem" --root "$data/res" \
  --port-file "$data/res-port" --resource-key "$key" --resource-file virusdb.7z >/dev/null &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$data/res-out"' EXIT
for _ in $(seq 200); do [ -s "$data/res-port" ] && break; sleep 0.05; done
base="https://127.0.0.1:$(cat "$data/res-port")/svc/"
url="https://127.0.0.1:$(cat "$data/res-port")/virusdb.7z"

best_service=0
best_curl=0
rss=0
for round in 1 2 3; do
  rm -f "$data/res-out/virusdb.7z"
  read -r _ _ rate rss_now < <("$build/bench/online/bench_online_resource" "$base" "$key" "$data/res-ca.pem" "$data/res-out")
  best_service=$(python3 -c "print(max($best_service, $rate))")
  rss=$rss_now
  start=$(date +%s.%N)
  curl -sS --cacert "$data/res-ca.pem" -o "$data/res-out/curl.bin" "$url" && md5sum "$data/res-out/curl.bin" >/dev/null
  end=$(date +%s.%N)
  best_curl=$(python3 -c "print(max($best_curl, $mib * 1048576 / ($end - $start) / 1e6))")
  echo "round $round: service $(printf %.1f "$best_service") MB/s best, curl+md5sum $(printf %.1f "$best_curl") MB/s best"
done
python3 -c "print('verified %d MiB resource over HTTPS: ResourceService %.1f MB/s, curl+md5sum %.1f MB/s, service/(curl+md5sum) = %.2f (goal >= 0.9); service peak RSS %d KiB' % ($mib, $best_service, $best_curl, $best_service / $best_curl, $rss))"
