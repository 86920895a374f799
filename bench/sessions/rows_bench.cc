// Reading a 200,000-row report through ReadReportRows (two calls and exact buffers per row)
// beside a bare loop over the row and parent-id exports into reused buffers that builds the
// same rows. Tree: make_tree.py large --files 0 --large 200000 (see run.sh).
#include <benchmark/benchmark.h>

#include <future>

#include "app/sessions/scan_session.h"
#include "bench/sessions/session_support.h"
#include "platform/text/utf.h"

namespace {

using sarnovel::sessions::CopyRowInfo;
using sarnovel::sessions::NativeReportRow;
using sarnovel::sessions::NativeScanRequest;
using sarnovel::sessions::NativeScanSession;
using sarnovel::sessions::NativeScanUpdate;
using sarnovel::sessions::ReportTexts;

// One session holding the finished scan of the tree, shared by both benchmarks.
NativeScanSession* ScannedSession() {
  // Both statics are plain pointers that are never deleted, so no destructor runs at exit and the
  // poster and wake handed to the session outlive it.
  static brevalo::bench::BenchUi* ui = new brevalo::bench::BenchUi;
  // The lambda runs once, on the first call. Both benchmarks make that call ahead of their timed
  // loops, so the scan itself is never part of a measured iteration.
  static NativeScanSession* session = [] {
    auto* s = new NativeScanSession(ui->Poster(), ui->Wake());
    const std::string tree = brevalo::bench::DataFolder("BREVALO_BENCH_ROWS_TREE");
    NativeScanRequest r;
    r.mode = SN_MODE_LARGE;
    r.roots = {sarnovel::platform::Utf8ToUtf16Lossless(tree)};
    r.user_home = r.roots[0];
    r.system_root = std::u16string(1, u'/');
    std::promise<void> done;
    // The callback captures the local promise by reference, so this frame must stay alive until
    // the last update has arrived. Updates below SN_STATE_COMPLETED are ignored. A promise can be
    // set only once, so exactly one update may reach that state.
    s->StartProductScan(r, [&](const NativeScanUpdate& u) {
      if (u.state >= SN_STATE_COMPLETED) done.set_value();
    });
    done.get_future().wait();
    s->Join();
    return s;
  }();
  return session;
}

void BM_ReadReportRows(benchmark::State& state) {
  // Checked ahead of ScannedSession, which would otherwise scan an empty root and keep that
  // session for the rest of the process.
  if (brevalo::bench::DataFolder("BREVALO_BENCH_ROWS_TREE").empty()) {
    return state.SkipWithError("BREVALO_BENCH_ROWS_TREE not set");
  }
  NativeScanSession* session = ScannedSession();
  size_t rows = 0;
  for (auto _ : state) {
    auto read = session->ReadReportRows();
    rows = read.size();
    benchmark::DoNotOptimize(read.data());
  }
  // Uses the row count of the last pass: 10 iterations over 200,000 rows report 2,000,000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_BareRowLoop(benchmark::State& state) {
  if (brevalo::bench::DataFolder("BREVALO_BENCH_ROWS_TREE").empty()) {
    return state.SkipWithError("BREVALO_BENCH_ROWS_TREE not set");
  }
  // The same scan handle that the session reads from, so both benchmarks build their rows from one
  // report.
  sn_product_scan* scan = ScannedSession()->core()->product_scan;
  size_t rows = 0;
  // The four text buffers live outside the timed loop and only ever grow, so after the longest
  // texts have been met no pass allocates for them again.
  std::vector<char16_t> buffers[4];
  for (auto& b : buffers) b.resize(4096);
  for (auto _ : state) {
    uint64_t count = 0;
    sn_product_scan_report_count(scan, &count);
    std::vector<NativeReportRow> out;
    out.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t n[4];
      sn_report_row_info info{};
      sn_status s;
      // Asks for the same row again until all four texts fit. With n = {10, 5000, 3, 1} only the
      // second buffer grows, from 4096 to 5000; the max keeps the others at their size.
      while ((s = sn_product_scan_report_row(scan, i, buffers[0].data(), buffers[0].size(), &n[0], buffers[1].data(),
                                             buffers[1].size(), &n[1], buffers[2].data(), buffers[2].size(), &n[2],
                                             buffers[3].data(), buffers[3].size(), &n[3], &info)) ==
             SN_BUFFER_TOO_SMALL) {
        for (int k = 0; k < 4; ++k) buffers[k].resize(std::max<uint64_t>(n[k], buffers[k].size()));
      }
      // A row that can't be read is left out, which is why the total below comes from out.size()
      // and not from count.
      if (s != SN_OK) continue;
      NativeReportRow row;
      if (sn_product_scan_report_row_parent_group_id(scan, i, &row.parent_group_id) != SN_OK) continue;
      // The lengths count the terminating null, so one is taken off: "a.txt" comes back as 6 and
      // gives 5 characters, an empty text as 1 and gives none.
      row.texts = ReportTexts(std::u16string(buffers[0].data(), n[0] - 1), std::u16string(buffers[1].data(), n[1] - 1),
                              std::u16string(buffers[2].data(), n[2] - 1), std::u16string(buffers[3].data(), n[3] - 1));
      CopyRowInfo(info, row);
      out.push_back(std::move(row));
    }
    rows = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}

BENCHMARK(BM_ReadReportRows)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareRowLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
