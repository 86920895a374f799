// Files removed per second by a clean pass of 50,000 selected junk rows, beside
// `find DIR -type f -delete` on an identical copy. BREVALO_BENCH_CLEAN_TREE names the template
// tree (make_tree.py clean); each iteration works on a fresh copy, made outside the timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "sarnovel_core.h"

namespace {

struct Work {
  std::string home;  // copy of the template lies in home/tree
  std::string rules;
};

// Rebuilds the work copy from nothing, so files deleted by the previous pass are back. For a
// template /t/clean the copy lies in /t/clean.work/tree and the rules in /t/clean.rules.xml, both
// beside the template.
bool Prepare(const std::string& template_tree, Work* work) {
  work->home = template_tree + ".work";
  work->rules = template_tree + ".rules.xml";
  // The unnamed stream closes at the end of this statement, so the rules are written out before a
  // scan opens them.
  std::ofstream(work->rules) << "<Root><Category DisplayName=\"Page_JunkFiles_Report_Category_SystemCaches\">"
                                "<Folder Path=\"{UserHome}/tree\"/></Category></Root>";
  // The old copy must go first: if home/tree still existed, cp would put the template inside it as
  // a subfolder. The chain stops at the first tool that fails.
  return brevalo::bench::RunTool({"rm", "-rf", work->home}) == 0 &&
         brevalo::bench::RunTool({"mkdir", "-p", work->home}) == 0 &&
         brevalo::bench::RunTool({"cp", "-a", template_tree, work->home + "/tree"}) == 0;
}

void BM_EngineClean(benchmark::State& state) {
  const std::string tree = brevalo::bench::DataFolder("BREVALO_BENCH_CLEAN_TREE");
  if (tree.empty()) {
    state.SkipWithError("BREVALO_BENCH_CLEAN_TREE is not set");
    return;
  }
  uint64_t removed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Work work;
    sn_product_scan* scan = nullptr;
    sn_product_scan_create(&scan);
    // Prepare runs inside this condition, as work.home starts empty, and it fills work.rules too,
    // so the rules line must stay below this one. A failed copy gives an empty home.
    const std::u16string home = brevalo::bench::Widen(work.home.empty() && Prepare(tree, &work) ? work.home : "");
    const std::u16string rules = brevalo::bench::Widen(work.rules);
    sn_product_scan_request request{};
    request.struct_size = sizeof request;
    request.mode = SN_MODE_JUNK;
    request.user_home = home.c_str();
    request.system_root = u"/";
    request.rules_path = rules.c_str();
    uint64_t count = 0;
    if (sn_product_scan_start(scan, &request) != SN_OK || sn_product_scan_report_count(scan, &count) != SN_OK) {
      state.SkipWithError("scan failed");
      sn_product_scan_destroy(scan);
      break;
    }
    sn_product_scan_progress progress{};
    sn_product_scan_poll(scan, &progress);
    std::vector<uint64_t> ids(progress.reported_rows);
    for (uint64_t i = 0; i < ids.size(); ++i) ids[i] = i;
    state.ResumeTiming();
    // Only this call is timed; the scan before it and the poll and destroy after it lie in paused
    // stretches.
    sn_product_scan_start_clean(scan, ids.data(), ids.size());
    state.PauseTiming();
    sn_clean_progress_detailed detailed{};
    detailed.struct_size = sizeof detailed;
    sn_product_scan_poll_clean_detailed(scan, &detailed);
    removed += detailed.cleaned;
    sn_product_scan_destroy(scan);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(removed));
}
BENCHMARK(BM_EngineClean)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FindDelete(benchmark::State& state) {
  const std::string tree = brevalo::bench::DataFolder("BREVALO_BENCH_CLEAN_TREE");
  const char* files = std::getenv("BREVALO_BENCH_CLEAN_FILES");
  if (tree.empty() || files == nullptr) {
    state.SkipWithError("BREVALO_BENCH_CLEAN_TREE or BREVALO_BENCH_CLEAN_FILES is not set");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    Work work;
    if (!Prepare(tree, &work)) {
      state.SkipWithError("copy failed");
      break;
    }
    state.ResumeTiming();
    brevalo::bench::RunTool({"find", work.home + "/tree", "-type", "f", "-delete"});
  }
  // find prints no count here, so the number of files comes from the environment: 3 iterations
  // over 50,000 files make 150,000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * std::atoll(files));
}
// Real time is needed because the deleting happens in a child process, whose CPU time is not this
// process's own.
BENCHMARK(BM_FindDelete)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
