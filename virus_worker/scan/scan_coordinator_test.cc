/*
 * Tests the coordinator from both ends: fake engines and list walkers check event order, counts,
 * cancelling and a stuck scanner, while the real walker and ClamAV engine check that a file
 * swapped after listing is not read. RecordingSink collects the events; the tests look at its
 * fields only after Run has returned, when the scanner threads are joined. Tests that must act in
 * the middle of a run put Run on a thread of its own and use the fake engine's WaitBlocked and
 * Release to hold a scanner inside a file. ThreadCount is checked separately with plain numbers.
 */
#include "virus_worker/scan/scan_coordinator.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"
#include "virus_worker/scan/clamav_engine.h"
#include "virus_worker/scan/posix_file_walker.h"
#include "virus_worker/test/fakes.h"
#include "virus_worker/test/test_database.h"

namespace sarnovel::virus {
namespace {

using testing::FakeEngine;
using testing::ListWalker;

// Records events as "progress", "threat:<name>", "error:<text>" per path, in arrival order.
class RecordingSink : public IScanEventSink {
 public:
  void OnProgress(const std::string&, uint64_t files_scanned, const std::u16string& path) override {
    Add(path, "progress");
    // Taken only after Add has returned: Add locks the same mutex, which is not recursive, so
    // holding it across the call would deadlock.
    std::lock_guard lock(mutex_);
    counts.push_back(files_scanned);
  }
  void OnThreat(const std::string&, const std::u16string& path, const std::string& name,
                const ScannedFile& file) override {
    Add(path, "threat:" + name);
    std::lock_guard lock(mutex_);
    threat_files[path] = file;
  }
  void OnFileError(const std::string&, const std::u16string& path, const std::string& error) override {
    Add(path, "error:" + error);
  }
  std::map<std::u16string, std::vector<std::string>> events;
  std::map<std::u16string, ScannedFile> threat_files;
  std::vector<uint64_t> counts;  // progress counts, in arrival order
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
  // With three scanners the order between files is open, so events are compared per path, where
  // progress comes before the outcome.
  const auto summary = ScanCoordinator::Run("r", {u"/"}, engine, walker, sink, cancel, 3);
  EXPECT_EQ(summary.files_scanned, 4u);
  EXPECT_EQ(summary.threats_found, 1u);
  // One failure is returned by the engine and one is thrown; both end up in the same count.
  EXPECT_EQ(summary.files_failed, 2u);
  EXPECT_FALSE(summary.cancelled);
  EXPECT_EQ(summary.walk_error, "");
  using V = std::vector<std::string>;
  EXPECT_EQ(sink.events[u"/clean"], V{"progress"});
  EXPECT_EQ(sink.events[u"/threat"], (V{"progress", "threat:T"}));
  EXPECT_EQ(sink.events[u"/error"], (V{"progress", "error:E"}));
  EXPECT_EQ(sink.events[u"/throw"], (V{"progress", "error:scan worker exception"}));
}

// Several scanners finish at once: the counts still arrive 1, 2, 3... A later count first
// would make the progress throttle hold back the second frame.
TEST(ScanCoordinator, ProgressCountsArriveInOrder) {
  std::vector<std::u16string> files;
  // 3000 files are well past the queue's soft limit of 1024, so the run can also pass through the
  // full-queue wait.
  for (int i = 0; i < 3000; ++i) files.push_back(u"/f" + platform::testing::U16(std::to_string(i)));
  FakeEngine engine;
  ListWalker walker(files);
  RecordingSink sink;
  std::atomic<bool> cancel{false};
  ScanCoordinator::Run("r", {u"/"}, engine, walker, sink, cancel, 4);
  // Fatal on a mismatch, because the loop below indexes counts up to the number of files.
  ASSERT_EQ(sink.counts.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (sink.counts[i] == i + 1) continue;
    ADD_FAILURE() << "the count " << sink.counts[i] << " arrived as number " << i + 1;
    // One lost place would shift many later counts, so only the first mismatch is reported.
    break;
  }
}

// The real walker with `hook` run after it has taken a file's identity and before the file is
// queued for a scanner: whatever the hook changes happens between the walk and the read.
class HookedWalker : public IFileWalker {
 public:
  explicit HookedWalker(std::function<void()> hook) : hook_(std::move(hook)) {}
  bool Walk(const std::vector<std::u16string>& roots, const std::atomic<bool>& cancel, const FileCallback& on_file,
            const SkipCallback& on_skip, std::string& error) override {
    return walker_.Walk(
        roots, cancel,
        [&](const std::u16string& path, const FileIdentity& identity) {
          // The exchange empties hook_ before the call, so the swap happens once, at the first
          // listed file. An empty hook leaves the walk unchanged.
          if (hook_) std::exchange(hook_, nullptr)();
          return on_file(path, identity);
        },
        on_skip, error);
  }

 private:
  PosixFileWalker walker_;
  std::function<void()> hook_;
};

// Another account swaps a folder of the tree between the walk and the read: the scanner reads
// only the file the walk listed, so the copy holding a threat is never reported in its name; the
// file is reported as not scanned. Left alone, a threat is reported with the file it was read from.
TEST(ScanCoordinator, OnlyTheFileTheWalkListedIsRead) {
  namespace fs = std::filesystem;
  platform::testing::TempTree tree;
  const fs::path dir{tree.root()};
  testing::WriteTestDatabase(dir);
  ::setenv(kDatabaseFileVariable, testing::kDatabaseFile, 1);
  // Built once and shared by all rows; only the folders and the sink are new for each.
  ClamAvEngine engine;
  std::string error;
  ASSERT_TRUE(engine.Initialize(platform::testing::U16(dir / "database"), platform::testing::U16(dir / "certs"), error))
      << error;
  ::unsetenv(kDatabaseFileVariable);
  const std::string infected = std::string("copy ") + testing::kThreatMarker;
  const std::string clean(infected.size(), 'c');  // same size: only the identity tells them apart
  const struct {
    const char* name;
    std::function<void(const fs::path& d, const fs::path& copies)> swap;
    bool threat_in_place;
  } rows[] = {
      {"folder swapped for a link to the copies",
       [](const fs::path& d, const fs::path& copies) {
         // The listed file lives on under D.orig, so its inode cannot be reused by the copy that
         // now answers to the old path.
         fs::rename(d, d.string() + ".orig");
         fs::create_directory_symlink(copies, d);
       },
       false},
      {"folder exchanged for a real folder of copies",
       [](const fs::path& d, const fs::path& copies) {
         fs::rename(d, d.string() + ".orig");
         // Here no link is involved: the path leads through real folders to a regular file, and
         // only the inode differs.
         fs::rename(copies, d);
       },
       false},
      {"file replaced by a copy", [](const fs::path& d, const fs::path& copies) { fs::rename(copies / "f", d / "f"); },
       false},
      {"nothing changed", nullptr, true},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A numbered folder per row keeps one row's renames away from the next.
    const fs::path root = dir / ("t" + std::to_string(n++));
    const fs::path d = root / "pub" / "D";
    const fs::path copies = root / "copies";
    fs::create_directories(d);
    fs::create_directories(copies);
    testing::WriteFile(d / "f", row.threat_in_place ? infected : clean);
    testing::WriteFile(copies / "f", infected);
    // The lambda holds references to d and copies, which is enough because the walker calls it
    // only inside Run, within this iteration.
    HookedWalker walker(row.swap ? std::function<void()>([&] { row.swap(d, copies); }) : nullptr);
    RecordingSink sink;
    std::atomic<bool> cancel{false};
    const std::u16string path = platform::testing::U16(d / "f");
    // Only pub is given as a root, so the infected file in copies is not listed under its own
    // path. A single scanner is enough, as the hook already fixes the order of swap and read.
    const auto summary =
        ScanCoordinator::Run("r", {platform::testing::U16(root / "pub")}, engine, walker, sink, cancel, 1);
    if (row.threat_in_place) {
      EXPECT_EQ(summary.threats_found, 1u);
      EXPECT_EQ(sink.events[path],
                (std::vector<std::string>{"progress", std::string("threat:") + testing::kThreatNameReported}));
      struct stat st {};
      ASSERT_EQ(::lstat((d / "f").c_str(), &st), 0);
      // The identity and size sent with the threat must describe the file on disk, since a removal
      // relies on them.
      EXPECT_EQ(sink.threat_files[path].identity, IdentityOf(st));
      EXPECT_EQ(sink.threat_files[path].size, infected.size());
    } else {
      EXPECT_EQ(summary.threats_found, 0u);
      // A refused file still counts as scanned: ScanOne sends its progress before it looks at the
      // status, which is why the events start with "progress".
      EXPECT_EQ(summary.files_failed, 1u);
      EXPECT_EQ(sink.events[path],
                (std::vector<std::string>{"progress", std::string("error:") + kNotTheListedFileText}));
    }
    EXPECT_EQ(sink.total, 2u) << "one file, two events";
  }
}

TEST(ScanCoordinator, CancelBeforeOrDuringTheRun) {
  {
    SCOPED_TRACE("already cancelled");
    FakeEngine engine;
    ListWalker walker({u"/a", u"/b"});
    RecordingSink sink;
    // Enqueue refuses the first path before it reaches the queue, so the scanners find nothing and
    // no event is sent.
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
    // Cancelling before the scanner is inside /block could drop that file too and make the count 0
    // instead of 1.
    engine.WaitBlocked();
    cancel.store(true);
    engine.Release();
    run.join();
    EXPECT_TRUE(summary.cancelled);
    // After the release /block is still reported; the scanner then sees the cancel and leaves the
    // other paths alone.
    EXPECT_EQ(summary.files_scanned, 1u) << "queued paths are dropped unscanned";
    EXPECT_EQ(sink.total, 1u);
  }
}

TEST(ScanCoordinator, WalkErrorsReachTheSummary) {
  FakeEngine engine;
  PosixFileWalker walker;
  RecordingSink sink;
  std::atomic<bool> cancel{false};
  // A worker count of 0 takes the thread count from this machine, which does not matter here
  // because no file is listed.
  EXPECT_EQ(ScanCoordinator::Run("r", {}, engine, walker, sink, cancel, 0).walk_error, "no scan roots");
  EXPECT_EQ(ScanCoordinator::Run("r", {u"/nonexistent/vw"}, engine, walker, sink, cancel, 0).walk_error,
            "none of the scan roots exist or are accessible");
}

// One scanner stuck on a file: the walk still ends, queuing past the soft limit.
TEST(ScanCoordinator, WalkEndsWhileTheOnlyScannerIsStuck) {
  std::vector<std::u16string> files = {u"/block"};
  // 1040 files. Once the scanner holds /block, 1024 of the others fit without waiting and the last
  // 15 wait out 50 ms each, so the walk needs about 0.75 s.
  const std::size_t total = ScanCoordinator::kQueueSoftLimit + 16;
  // The names repeat, from /f1 to /f9 and then /f0 again; the queue does not merge equal paths, so
  // each entry counts.
  for (std::size_t i = 1; i < total; ++i) files.push_back(u"/f" + std::u16string(1, char16_t(u'0' + i % 10)));
  FakeEngine engine;
  ListWalker walker(files);
  RecordingSink sink;
  std::atomic<bool> cancel{false};
  ScanSummary summary;
  std::thread run([&] { summary = ScanCoordinator::Run("r", {u"/"}, engine, walker, sink, cancel, 1); });
  engine.WaitBlocked();
  while (!walker.done_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Checked before the release, which proves that every path was accepted while the scanner was
  // stuck.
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
  // First row: 14 GiB over the reserve would allow 56 threads, clamped to 32; the cap is 8 and 15
  // are wanted, so 8. Second row: memory allows 4, the cap is 4 and 3 are wanted, so 3. "little
  // memory" is one byte short of room for a second thread, and unknown memory allows 8.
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
