// Runs one large-file scan of the roots given and prints its row count, so a script can time it
// beside the disk-usage tools on the same tree (large_bench.sh).
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "sarnovel_core.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROOT...\n", argv[0]);
    return 2;
  }
  std::vector<std::u16string> roots;
  for (int i = 1; i < argc; ++i) roots.push_back(brevalo::bench::Widen(argv[i]));
  std::vector<const char16_t*> root_ptrs;
  for (const auto& root : roots) root_ptrs.push_back(root.c_str());
  const std::u16string home = brevalo::bench::Widen("/nonexistent-home");
  sn_product_scan_request request{};
  request.struct_size = sizeof request;
  request.mode = SN_MODE_LARGE;
  request.roots = root_ptrs.data();
  request.root_count = root_ptrs.size();
  request.user_home = home.c_str();
  request.system_root = u"/";
  sn_product_scan* scan = nullptr;
  if (sn_product_scan_create(&scan) != SN_OK) return 1;
  const sn_status status = sn_product_scan_start(scan, &request);
  uint64_t rows = 0;
  sn_product_scan_report_count(scan, &rows);
  sn_product_scan_destroy(scan);
  std::printf("%llu\n", static_cast<unsigned long long>(rows));
  return status == SN_OK ? 0 : 1;
}
