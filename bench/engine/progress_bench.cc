// Cost of publishing one file's progress from a walk, alone and with a poller reading the
// handle as fast as it can (the windowed program polls every 50 ms; this is the worst case).
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "engine/src/scan/product_scan.h"
#include "engine/src/scan/scan_progress.h"

namespace {

using sarnovel::engine::RecordScanProgress;

void BM_RecordScanProgress(benchmark::State& state) {
  sn_product_scan scan;
  const std::u16string path = u"/home/user/.cache/some/folder/file-name.bin";
  for (auto _ : state) RecordScanProgress(&scan, path, 4096);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordScanProgress);

void BM_RecordScanProgressWithPoller(benchmark::State& state) {
  sn_product_scan scan;
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    sn_product_scan_progress progress{};
    char16_t buffer[256];
    uint64_t needed = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      sarnovel::engine::ProductScanPoll(&scan, &progress);
      sarnovel::engine::ProductScanCurrentPath(&scan, buffer, 256, &needed);
    }
  });
  const std::u16string path = u"/home/user/.cache/some/folder/file-name.bin";
  for (auto _ : state) RecordScanProgress(&scan, path, 4096);
  state.SetItemsProcessed(state.iterations());
  stop.store(true);
  poller.join();
}
BENCHMARK(BM_RecordScanProgressWithPoller)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
