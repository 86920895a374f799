// Junk scan of a generated home with the shipped rules: rows per second, beside a bare walk of
// the same folders. BREVALO_BENCH_JUNK_HOME names the home, BREVALO_BENCH_JUNK_FOLDERS the file
// that lists the swept folders, BREVALO_BENCH_RULES the rules file (make_tree.py junk).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "sarnovel_core.h"

namespace {

void BM_JunkScan(benchmark::State& state) {
  const std::string home = brevalo::bench::DataFolder("BREVALO_BENCH_JUNK_HOME");
  const std::string rules = brevalo::bench::DataFolder("BREVALO_BENCH_RULES");
  if (home.empty() || rules.empty()) {
    state.SkipWithError("BREVALO_BENCH_JUNK_HOME or BREVALO_BENCH_RULES is not set");
    return;
  }
  // The request holds raw pointers into these two strings, so they must outlive the loop.
  const std::u16string home16 = brevalo::bench::Widen(home);
  const std::u16string rules16 = brevalo::bench::Widen(rules);
  sn_product_scan* scan = nullptr;
  // One handle serves the whole run, so creating and destroying it stay outside the timing.
  sn_product_scan_create(&scan);
  uint64_t rows = 0;
  for (auto _ : state) {
    sn_product_scan_request request{};
    request.struct_size = sizeof request;
    request.mode = SN_MODE_JUNK;
    request.user_home = home16.c_str();
    request.system_root = u"/";
    request.rules_path = rules16.c_str();
    if (sn_product_scan_start(scan, &request) != SN_OK) {
      state.SkipWithError("junk scan failed");
      // Leaves the loop rather than the function, so the handle is still destroyed below.
      break;
    }
    sn_product_scan_progress progress{};
    sn_product_scan_poll(scan, &progress);
    // Rows add up over the iterations because the rate divides the total by the total time: 4
    // scans of 1,000 rows count as 4,000 items.
    rows += progress.reported_rows;
  }
  sn_product_scan_destroy(scan);
  state.SetItemsProcessed(static_cast<int64_t>(rows));
}
BENCHMARK(BM_JunkScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void CountFile(void* context, const char16_t*, int64_t, uint64_t, const char16_t*) {
  // The context must be the address of a uint64_t; the walk below passes &files.
  ++*static_cast<uint64_t*>(context);
}

void BM_BareWalkOfJunkFolders(benchmark::State& state) {
  // An unset variable gives an empty path, the stream fails to open and the loop reads no line, so
  // this case ends at the same check as an empty list.
  std::ifstream list(brevalo::bench::DataFolder("BREVALO_BENCH_JUNK_FOLDERS"));
  std::vector<std::u16string> folders;
  for (std::string line; std::getline(list, line);) folders.push_back(brevalo::bench::Widen(line));
  if (folders.empty()) {
    state.SkipWithError("BREVALO_BENCH_JUNK_FOLDERS names no folders");
    return;
  }
  uint64_t files = 0;
  for (auto _ : state) {
    for (const auto& folder : folders) sn_enumerate_files(folder.c_str(), u"*", 1, CountFile, &files, nullptr);
  }
  state.SetItemsProcessed(static_cast<int64_t>(files));
}
BENCHMARK(BM_BareWalkOfJunkFolders)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
