// A large-file scan through a scan session (worker, poller, UI hand-off) beside the same engine
// call made directly. Tree: make_tree.py large (see run.sh).
#include <benchmark/benchmark.h>

#include <future>

#include "app/sessions/scan_session.h"
#include "bench/sessions/session_support.h"
#include "platform/text/utf.h"

namespace {

using sarnovel::sessions::NativeScanRequest;
using sarnovel::sessions::NativeScanSession;
using sarnovel::sessions::NativeScanUpdate;

// Both benchmarks build their input here, so they scan the same root in the same mode. The tree
// also serves as the user's home.
NativeScanRequest Request(const std::string& tree) {
  NativeScanRequest r;
  r.mode = SN_MODE_LARGE;
  r.roots = {sarnovel::platform::Utf8ToUtf16Lossless(tree)};
  r.user_home = r.roots[0];
  r.system_root = std::u16string(1, u'/');
  return r;
}

void BM_SessionLargeScan(benchmark::State& state) {
  const std::string tree = brevalo::bench::DataFolder("BREVALO_BENCH_SESSION_TREE");
  if (tree.empty()) return state.SkipWithError("BREVALO_BENCH_SESSION_TREE not set");
  brevalo::bench::BenchUi ui;
  // One session serves all iterations, so its construction stays outside the timing.
  NativeScanSession session(ui.Poster(), ui.Wake());
  uint64_t rows = 0;
  for (auto _ : state) {
    // A promise can be fulfilled only once, so each scan gets a new one.
    std::promise<NativeScanUpdate> done;
    auto final_update = done.get_future();
    session.StartProductScan(Request(tree), [&](const NativeScanUpdate& u) {
      if (u.state >= SN_STATE_COMPLETED) done.set_value(u);
    });
    const NativeScanUpdate u = final_update.get();
    // Join comes before the promise leaves scope and before the next iteration starts another scan
    // on this session.
    session.Join();
    // The callback accepts any state from SN_STATE_COMPLETED upwards; this test tells a completed
    // scan from the other endings.
    if (u.state != SN_STATE_COMPLETED) return state.SkipWithError("scan failed");
    rows = u.report_rows;
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_DirectLargeScan(benchmark::State& state) {
  const std::string tree = brevalo::bench::DataFolder("BREVALO_BENCH_SESSION_TREE");
  if (tree.empty()) return state.SkipWithError("BREVALO_BENCH_SESSION_TREE not set");
  sn_product_scan* scan = nullptr;
  sn_product_scan_create(&scan);
  const NativeScanRequest r = Request(tree);
  // The request holds bare pointers into the strings of r, so r must stay alive and unchanged
  // until the loop is over.
  const char16_t* roots[] = {r.roots[0].c_str()};
  sn_product_scan_request req{};
  req.struct_size = sizeof req;
  req.mode = SN_MODE_LARGE;
  req.roots = roots;
  req.root_count = 1;
  req.user_home = r.user_home.c_str();
  req.system_root = r.system_root.c_str();
  for (auto _ : state) {
    if (sn_product_scan_start(scan, &req) != SN_OK) return state.SkipWithError("scan failed");
  }
  sn_product_scan_destroy(scan);
}

// Wall-clock time is needed because this thread mostly waits in the session case, and its CPU time
// would leave out work done on other threads.
BENCHMARK(BM_SessionLargeScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DirectLargeScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
