#!/usr/bin/env bash
# Scan throughput of the virus worker against ClamAV's own scanners, same tree, database,
# limits and parsers, engine load measured apart:
#   - one scanner thread: the worker and clamscan, each pinned to one CPU;
#   - many threads: the worker's automatic scanner threads and clamdscan --multiscan against a
#     clamd on a loopback socket.
# Usage: bench/virus_worker/run.sh [work-folder]   (BENCH_RUNS, BENCH_* sizes: see prepare.py)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=${1:-${TMPDIR:-/tmp}/brevalo-virus-worker-bench}
runs=${BENCH_RUNS:-3}
worker=${BREVALO_VIRUS_WORKER:-$repo/build/release/virus_worker/Sarnovel.VirusWorker.Native}

if [ ! -x "$worker" ]; then
  (cd "$repo" && cmake --preset release >/dev/null && cmake --build --preset release -j3 --target Sarnovel.VirusWorker.Native)
fi
mkdir -p "$work"
python3 "$here/prepare.py" "$work"
tree=$work/tree db=$work/database certs=$work/certs dbfile=bench.ndb
find "$tree" -type f -exec cat {} + >/dev/null  # every run starts from a warm page cache

limits=(--max-filesize=32M --max-scansize=64M --max-recursion=3 --heuristic-alerts=yes
  --scan-archive=yes --scan-elf=yes --scan-pdf=yes --scan-swf=yes --scan-hwp3=yes --scan-xmldocs=yes
  --scan-mail=yes --scan-ole2=yes --scan-html=yes --scan-pe=yes --scan-onenote=no --scan-image=no
  --scan-image-fuzzy-hash=no)

# Other load on a shared machine only ever slows a run down, so the fastest run is the estimate.
best() { sort -g | head -1; }
now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $* }"; }

mkdir -p "$work/empty" "$work/clamd-db"
cp "$db/$dbfile" "$work/clamd-db/"
# The coordinator's automatic scanner-thread count on this machine (same rule as the worker).
worker_threads=$(python3 - <<'PY'
import os
h = len(os.sched_getaffinity(0))
r = h - 1 if h > 1 else 1
c = min(h // 2, 32) if h > 8 else 4
a = 0
for line in open("/proc/meminfo"):
    if line.startswith("MemAvailable:"):
        a = int(line.split()[1]) * 1024
m = 8 if a == 0 else (max(1, min(32, (a - 2**31) // 2**28)) if a > 2**31 else 1)
print(max(1, min(m, c, r)))
PY
)
# Two clamd instances: one with the worker's thread count, one with clamd's default (10).
start_clamd() {  # name threads
  local conf=$work/clamd-$1.conf port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  {
    echo "TCPSocket $port"; echo "TCPAddr 127.0.0.1"; echo "Foreground yes"
    echo "DatabaseDirectory $work/clamd-db"; echo "PidFile $work/clamd-$1.pid"; echo "LogFile $work/clamd-$1.log"
    echo "User root"; echo "MaxThreads $2"
    echo "MaxFileSize 32M"; echo "MaxScanSize 64M"; echo "MaxRecursion 3"; echo "HeuristicAlerts yes"
    for opt in ScanArchive ScanELF ScanPDF ScanSWF ScanHWP3 ScanXMLDOCS ScanMail ScanOLE2 ScanHTML ScanPE; do
      echo "$opt yes"
    done
    echo "ScanOneNote no"; echo "ScanImage no"; echo "ScanImageFuzzyHash no"
  } >"$conf"
  clamd --config-file="$conf" >/dev/null 2>&1 &
  echo $!
}
s=$(now)
clamd_eq=$(start_clamd eq "$worker_threads")
trap 'kill $clamd_eq ${clamd_def:-} 2>/dev/null || true' EXIT
clamdscan --config-file="$work/clamd-eq.conf" --ping 120:1 >/dev/null 2>&1
cd_load=$(calc "$(now) - $s")
clamd_def=$(start_clamd def 10)
clamdscan --config-file="$work/clamd-def.conf" --ping 120:1 >/dev/null 2>&1

# The machine may be shared: each round runs all the scanners back to back, and the fastest
# runs are compared.
w1="" wn="" cs_loads="" cs_totals="" cd_totals="" cd10_totals=""
for round in $(seq "$runs"); do
  echo "== round $round"
  w1+=$(taskset -c 0 python3 "$here/worker_scan.py" "$worker" "$db" "$certs" "$tree" "$dbfile")$'\n'
  s=$(now); taskset -c 0 clamscan --database="$db/$dbfile" "${limits[@]}" -r --no-summary "$work/empty" >/dev/null; e=$(now)
  cs_loads+=$(calc "$e - $s")$'\n'
  s=$(now); taskset -c 0 clamscan --database="$db/$dbfile" "${limits[@]}" -r --infected "$tree" >"$work/clamscan.out" || true; e=$(now)
  cs_totals+=$(calc "$e - $s")$'\n'
  wn+=$(python3 "$here/worker_scan.py" "$worker" "$db" "$certs" "$tree" "$dbfile")$'\n'
  s=$(now); clamdscan --config-file="$work/clamd-eq.conf" --multiscan --infected "$tree" >"$work/clamdscan.out" || true; e=$(now)
  cd_totals+=$(calc "$e - $s")$'\n'
  s=$(now); clamdscan --config-file="$work/clamd-def.conf" --multiscan --infected "$tree" >/dev/null || true; e=$(now)
  cd10_totals+=$(calc "$e - $s")$'\n'
done
kill "$clamd_eq" "$clamd_def"; wait "$clamd_eq" "$clamd_def" 2>/dev/null || true; trap - EXIT
w1=$(printf '%s' "$w1" | sed '/^$/d'); wn=$(printf '%s' "$wn" | sed '/^$/d')
echo "worker, 1 thread (load scan files threats):"; echo "$w1"
echo "worker, automatic threads:"; echo "$wn"
files=$(echo "$w1" | awk 'NR==1 {print $3}')
cs_load=$(printf '%s' "$cs_loads" | best)
cs_total=$(printf '%s' "$cs_totals" | best)
cd_total=$(printf '%s' "$cd_totals" | best)
cd10_total=$(printf '%s' "$cd10_totals" | best)
cs_files=$(awk -F': ' '/^Scanned files/ {print $2}' "$work/clamscan.out")
echo "clamscan threats $(grep -c ' FOUND$' "$work/clamscan.out" || true), clamdscan threats $(grep -c ' FOUND$' "$work/clamdscan.out" || true), worker threats $(echo "$w1" | awk 'NR==1 {print $4}')"
w1_load=$(echo "$w1" | awk '{print $1}' | best); w1_scan=$(echo "$w1" | awk '{print $2}' | best)
wn_load=$(echo "$wn" | awk '{print $1}' | best); wn_scan=$(echo "$wn" | awk '{print $2}' | best)
cs_scan=$(calc "$cs_total - $cs_load")
echo
echo "files in tree: $files (clamscan counted $cs_files)"
printf '%-40s %10s %10s %12s\n' "scanner" "load s" "scan s" "files/s"
row() { printf '%-40s %10.3f %10.3f %12.1f\n' "$1" "$2" "$3" "$(calc "$files / $3")"; }
row "worker, 1 scanner thread" "$w1_load" "$w1_scan"
row "clamscan (1 CPU)" "$cs_load" "$cs_scan"
row "worker, $worker_threads scanner threads" "$wn_load" "$wn_scan"
row "clamdscan -m (clamd $worker_threads threads)" "$cd_load" "$cd_total"
row "clamdscan -m (clamd 10 threads)" "$cd_load" "$cd10_total"
echo
printf 'ratio worker(1) / clamscan          files/s: %.2f (goal >= 1)\n' "$(calc "$cs_scan / $w1_scan")"
printf 'ratio worker(auto, %s thr) / clamdscan -m, clamd %s thr: %.2f (goal >= 1)\n' "$worker_threads" "$worker_threads" "$(calc "$cd_total / $wn_scan")"
printf 'ratio worker(auto, %s thr) / clamdscan -m, clamd 10 thr: %.2f\n' "$worker_threads" "$(calc "$cd10_total / $wn_scan")"
