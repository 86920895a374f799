// Runs one large-file scan of the roots given and prints its row count, so a script can time it
// beside the disk-usage tools on the same tree (large_bench.py).
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "engine/src/scan/scan_harness.h"
#include "sarnovel_core.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROOT...\n", argv[0]);
    return 2;
  }
  sarnovel::engine::testing::ScanRequestTexts request;
  request.mode = SN_MODE_LARGE;
  for (int i = 1; i < argc; ++i) request.roots.push_back(brevalo::bench::Widen(argv[i]));
  request.user_home = u"/nonexistent-home";
  sn_product_scan* scan = nullptr;
  if (sn_product_scan_create(&scan) != SN_OK) return 1;
  const sn_status status = sarnovel::engine::testing::StartScan(scan, request);
  uint64_t rows = 0;
  sn_product_scan_report_count(scan, &rows);
  sn_product_scan_destroy(scan);
  std::printf("%llu\n", static_cast<unsigned long long>(rows));
  return status == SN_OK ? 0 : 1;
}
