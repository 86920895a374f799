#include "virus_worker/scan/scan_coordinator.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "virus_worker/scan/posix_file_walker.h"
#include "virus_worker/test/fakes.h"

namespace sarnovel::virus {
namespace {

using testing::FakeEngine;
using testing::ListWalker;

// Records events as "progress", "threat:<name>", "error:<text>" per path, in arrival order.
class RecordingSink : public IScanEventSink {
 public:
  void OnProgress(const std::string&, uint64_t, const std::u16string& path) override { Add(path, "progress"); }
  void OnThreat(const std::string&, const std::u16string& path, const std::string& name) override {
    Add(path, "threat:" + name);
  }
  void OnFileError(const std::string&, const std::u16string& path, const std::string& error) override {
    Add(path, "error:" + error);
  }
  std::map<std::u16string, std::vector<std::string>> events;
  std::size_t total = 0;

 private:
  void Add(const std::u16string& path, std::string what) {
    std::lock_guard lock(mutex_);
    events[path].push_back(std::move(what));
    ++total;
  }
  std::mutex mutex_;
};

TEST(ScanCoordinator, EventsPerFileAndSummary) {
  FakeEngine engine;
  ListWalker walker({u"/clean", u"/threat", u"/error", u"/throw"});
  RecordingSink sink;
  std::atomic<bool> cancel{false};
  const auto summary = ScanCoordinator::Run("r", {u"/"}, engine, walker, sink, cancel, 3);
  EXPECT_EQ(summary.files_scanned, 4u);
  EXPECT_EQ(summary.threats_found, 1u);
  EXPECT_EQ(summary.files_failed, 2u);
  EXPECT_FALSE(summary.cancelled);
  EXPECT_EQ(summary.walk_error, "");
  using V = std::vector<std::string>;
  EXPECT_EQ(sink.events[u"/clean"], V{"progress"});
  EXPECT_EQ(sink.events[u"/threat"], (V{"progress", "threat:T"}));
  EXPECT_EQ(sink.events[u"/error"], (V{"progress", "error:E"}));
  EXPECT_EQ(sink.events[u"/throw"], (V{"progress", "error:scan worker exception"}));
}

TEST(ScanCoordinator, CancelBeforeOrDuringTheRun) {
  {
    SCOPED_TRACE("already cancelled");
    FakeEngine engine;
    ListWalker walker({u"/a", u"/b"});
    RecordingSink sink;
    std::atomic<bool> cancel{true};
    const auto summary = ScanCoordinator::Run("r", {u"/"}, engine, walker, sink, cancel, 2);
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.files_scanned, 0u);
    EXPECT_EQ(sink.total, 0u);
  }
  {
    SCOPED_TRACE("cancelled while a file is being scanned");
    FakeEngine engine;
    ListWalker walker({u"/block", u"/b", u"/c", u"/d"});
    RecordingSink sink;
    std::atomic<bool> cancel{false};
    ScanSummary summary;
    std::thread run([&] { summary = ScanCoordinator::Run("r", {u"/"}, engine, walker, sink, cancel, 1); });
    engine.WaitBlocked();
    cancel.store(true);
    engine.Release();
    run.join();
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.files_scanned, 1u) << "queued paths are dropped unscanned";
    EXPECT_EQ(sink.total, 1u);
  }
}

TEST(ScanCoordinator, WalkErrorsReachTheSummary) {
  FakeEngine engine;
  PosixFileWalker walker;
  RecordingSink sink;
  std::atomic<bool> cancel{false};
  EXPECT_EQ(ScanCoordinator::Run("r", {}, engine, walker, sink, cancel, 0).walk_error, "no scan roots");
  EXPECT_EQ(ScanCoordinator::Run("r", {u"/nonexistent/vw"}, engine, walker, sink, cancel, 0).walk_error,
            "none of the scan roots exist or are accessible");
}

// One scanner stuck on a file: the walk still ends, queuing past the soft limit.
TEST(ScanCoordinator, WalkEndsWhileTheOnlyScannerIsStuck) {
  std::vector<std::u16string> files = {u"/block"};
  const std::size_t total = ScanCoordinator::kQueueSoftLimit + 16;
  for (std::size_t i = 1; i < total; ++i) files.push_back(u"/f" + std::u16string(1, char16_t(u'0' + i % 10)));
  FakeEngine engine;
  ListWalker walker(files);
  RecordingSink sink;
  std::atomic<bool> cancel{false};
  ScanSummary summary;
  std::thread run([&] { summary = ScanCoordinator::Run("r", {u"/"}, engine, walker, sink, cancel, 1); });
  engine.WaitBlocked();
  while (!walker.done_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(walker.accepted_.load(), static_cast<int>(total));
  engine.Release();
  run.join();
  EXPECT_EQ(summary.files_scanned, total);
}

TEST(ScanCoordinator, ThreadCount) {
  constexpr uint64_t GiB = 1ULL << 30;
  struct Case {
    const char* name;
    uint64_t requested, hardware, memory, expected;
  };
  const Case cases[] = {
      {"16 threads, 16 GiB", 0, 16, 16 * GiB, 8},
      {"4 threads, 3 GiB", 0, 4, 3 * GiB, 3},
      {"little memory", 0, 16, 2 * GiB + GiB / 2 - 1, 1},
      {"memory unknown", 0, 64, 0, 8},
      {"requested 2", 2, 16, 16 * GiB, 2},
      {"requested 100", 100, 16, 16 * GiB, 8},
      {"one hardware thread", 0, 1, 16 * GiB, 1},
      {"hardware unknown", 0, 0, 16 * GiB, 1},
      {"huge machine", 0, 128, 512 * GiB, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScanCoordinator::ThreadCount(c.requested, c.hardware, c.memory), c.expected);
  }
}

}  // namespace
}  // namespace sarnovel::virus
