// How statuses travel to the UI thread: destruction, a window that goes away, a busy UI thread,
// a full queue, and a cancel during extraction.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/virus/testing/virus_db_downloader_test_support.h"
#include "app/virus/testing/virus_db_test_support.h"
#include "app/virus/virus_db_downloader.h"
#include "app/virus/virus_db_store.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace sarnovel::virus {
namespace {

using namespace sarnovel::virus::testing;
using Clock = std::chrono::steady_clock;
using Seq = std::vector<std::string>;

class StatusReportingTest : public DownloaderFixture {
 protected:
  // A download that takes a few seconds: the bytes must not compress, or the archive is a few
  // hundred bytes and arrives in one piece before any progress is reported.
  void AnnounceSlow(const std::string& name) {
    const std::string archive = MakeArchive(name, platform::testing::PatternBytes(200000, 7));
    online_testing::Reply slow;
    slow.file = archive;
    slow.trickle_bytes = 2048;
    slow.trickle_delay_ms = 20;
    server_->Static(Announce(archive), slow);
  }
  size_t Occurrences(const std::string& needle) const {
    const std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
    return n;
  }
  void WaitForLog(const std::string& needle, size_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Occurrences(needle) < count && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(Occurrences(needle), count) << needle;
  }
};

TEST_F(StatusReportingTest, NothingIsReportedOnceDestructionBegins) {
  AnnounceSlow("db1.7z");
  MakeDownloader();
  std::u16string error;
  ASSERT_TRUE(downloader_->Start(window_->hwnd(), error));
  bool downloading = false;
  platform::testing::PumpUntil([&] {
    for (const VirusDbStatus& s : Statuses()) {
      if (s.type == kVirusDbDownloading) downloading = true;
    }
    return downloading || !downloader_->IsRunning();
  });
  ASSERT_TRUE(downloading) << "the run ended before it reported a download";
  const size_t before = Statuses().size();
  downloader_.reset();
  // Records still queued are freed by the window without reaching anyone (ASan sees leaks).
  platform::testing::PumpPending();
  EXPECT_EQ(Statuses().size(), before);
  EXPECT_NE(Log().find("event=\"downloader.destroying\" detail=\"running=true\""), std::string::npos);
}

TEST_F(StatusReportingTest, WithTheWindowGoneStatusesReachTheCallbackDirectly) {
  Announce(MakeArchive("db1.7z", "signatures one"));
  MakeDownloader();
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::thread::id> threads;
  bool ended = false;
  on_status_ = [&](const VirusDbStatus& s) {
    std::lock_guard lock(mutex);
    threads.push_back(std::this_thread::get_id());
    ended = s.type == kVirusDbReady || s.type == kVirusDbFailed;
    cv.notify_all();
  };
  // The run goes on only once the window is gone, so nothing else is posted to it.
  std::promise<void> window_gone;
  std::shared_future<void> gone = window_gone.get_future().share();
  script_->on_lookup = [gone] { gone.wait(); };
  std::u16string error;
  ASSERT_TRUE(downloader_->Start(window_->hwnd(), error));
  platform::testing::PumpUntil([&] { return !Statuses().empty(); });
  window_.reset();
  window_gone.set_value();
  std::unique_lock lock(mutex);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return ended; }));
  lock.unlock();
  EXPECT_EQ(Sequence(), (Seq{"Checking", "Installing", "Ready"}));
  ASSERT_GE(threads.size(), 3u);
  EXPECT_EQ(threads.front(), std::this_thread::get_id()) << "Checking came through the window";
  for (size_t i = 1; i < threads.size(); ++i) EXPECT_NE(threads[i], std::this_thread::get_id());
}

TEST_F(StatusReportingTest, ABusyUiThreadCollectsOneDownloadingRecordAtMost) {
  Announce(MakeArchive("big.7z", platform::testing::PatternBytes(4 << 20, 1)));
  MakeDownloader();
  script_->edit_entry = nullptr;
  std::u16string error;
  ASSERT_TRUE(downloader_->Start(window_->hwnd(), error));
  // The UI thread pumps nothing until the whole run is over.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (downloader_->IsRunning() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(downloader_->IsRunning());
  EXPECT_NE(Occurrences("download.progress"), 0u);
  PumpUntilFinalStatus();
  EXPECT_EQ(Sequence(), (Seq{"Checking", "Installing", "Ready"}));
  int downloading = 0;
  for (const VirusDbStatus& s : Statuses()) {
    if (s.type != kVirusDbDownloading) continue;
    ++downloading;
    // The record was posted with the first report and updated since: it holds at least the
    // progress of the last tenth logged.
    const std::string log = Log();
    const size_t at = log.rfind("event=\"download.progress\" detail=\"current=");
    ASSERT_NE(at, std::string::npos);
    const int64_t last_logged = std::stoll(log.substr(log.find("current=", at) + 8));
    EXPECT_GT(last_logged, 0);
    EXPECT_GE(s.current, last_logged) << "the waiting record carries the newer progress";
  }
  EXPECT_EQ(downloading, 1);
}

TEST_F(StatusReportingTest, AFinalStatusRefusedByAFullQueueIsRetriedForHalfASecond) {
  Announce(MakeArchive("db1.7z", "signatures one"));
  ASSERT_TRUE(RunToEnd());
  struct Row {
    const char* name;
    std::chrono::milliseconds drain_after;
    bool arrives;
  } rows[] = {{"drained in time", std::chrono::milliseconds(100), true},
              {"not drained", std::chrono::milliseconds(1500), false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ClearStatuses();
    const size_t skipped = Occurrences("download.skipped");
    const size_t lost = Occurrences("event=\"status.post_failed\" detail=\"win32=1816\"");
    platform::SetPostedMessageLimitForTesting(2);
    std::u16string error;
    ASSERT_TRUE(downloader_->Start(window_->hwnd(), error));  // Checking takes one place
    ASSERT_TRUE(platform::PostMessageW(window_->hwnd(), platform::WM_NULL, 0, 0));
    WaitForLog("download.skipped", skipped + 1);
    std::this_thread::sleep_for(row.drain_after);
    if (row.arrives) {
      PumpUntilFinalStatus();
      EXPECT_EQ(Sequence(), (Seq{"Checking", "Ready"}));
      EXPECT_EQ(Occurrences("event=\"status.post_failed\" detail=\"win32=1816\""), lost);
    } else {
      platform::testing::PumpPending();
      EXPECT_EQ(Sequence(), (Seq{"Checking"}));
      EXPECT_EQ(Occurrences("event=\"status.post_failed\" detail=\"win32=1816\""), lost + 1);
    }
    platform::SetPostedMessageLimitForTesting(0);
    while (downloader_->IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST_F(StatusReportingTest, CancelDuringExtractionStopsTheTool) {
  Announce(MakeArchive("db1.7z", "signatures one"));
  tree_.Folder("program/VirusWorker");
  const std::string tool = program_ + "/VirusWorker/7zz";
  WriteAll(tool, "#!/bin/sh\nexec sleep 30\n");
  ::chmod(tool.c_str(), 0755);
  MakeDownloader();
  Clock::time_point cancelled_at;
  on_status_ = [&](const VirusDbStatus& s) {
    if (s.type != kVirusDbInstalling) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the tool is running by now
    cancelled_at = Clock::now();
    downloader_->Cancel();
  };
  ASSERT_TRUE(RunToEnd());
  const auto latency = Clock::now() - cancelled_at;
  EXPECT_EQ(Sequence(), (Seq{"Checking", "Installing", "Failed: 病毒库解压已取消"}));
  // About one poll of the tool plus its end; the bound only guards against waiting it out.
  EXPECT_LT(latency, std::chrono::milliseconds(3000));
  EXPECT_EQ(ResolveActiveVirusDbDirIn(W(Root()), u""), u"");
  EXPECT_NE(Log().find("event=\"cancel.requested\" detail=\"running=true\""), std::string::npos);
}

}  // namespace
}  // namespace sarnovel::virus
