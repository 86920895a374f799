// Test support: a UI thread like the content host's (a window on its own thread draining the
// platform's UI task queue on WM_APP+61), recorders of delivered snapshots and fixture trees.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/sessions/scan_session.h"
#include "app/sessions/ui_hand_off.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"
#include "platform/win/ui_task_queue.h"
#include "platform/win/win_types.h"

namespace sarnovel::sessions::testing {

// Tasks posted to the UI thread, kept until the test drains them on its own thread.
class PostedTasks {
 public:
  UiTaskPoster Poster() {
    return [this](UiTask task) {
      std::lock_guard lock(mu_);
      tasks_.push_back(std::move(task));
      return true;
    };
  }
  // Runs the tasks posted so far; answers how many.
  int Drain() {
    std::vector<UiTask> tasks;
    {
      std::lock_guard lock(mu_);
      tasks.swap(tasks_);
    }
    for (auto& t : tasks) t();
    return static_cast<int>(tasks.size());
  }

 private:
  std::mutex mu_;
  std::vector<UiTask> tasks_;
};

class UiHarness {
 public:
  UiHarness();
  ~UiHarness();
  UiHarness(const UiHarness&) = delete;
  UiHarness& operator=(const UiHarness&) = delete;

  UiTaskPoster Poster();
  UiWake Wake();

  // While blocked, the UI thread waits inside its drain and runs no task.
  void Block();
  void Unblock();
  // Called on the UI thread before each drain (a random pause, say).
  void SetDrainDelay(std::function<void()> delay);
  // A drain delay of 0 .. below_ms-1 ms drawn from a generator seeded with `seed`, so a run of
  // a test meets the same delays each time.
  void SetRandomDrainDelay(uint32_t seed, int below_ms);
  // Posts are refused while set, as by a host that is shutting down.
  void SetRefusing(bool refusing);
  // Waits until every task queued so far has run.
  void Flush();
  // Runs `fn` on the UI thread and waits for it.
  void RunOnUi(std::function<void()> fn);
  bool IsUiThread() const { return std::this_thread::get_id() == ui_thread_id_; }
  uint64_t wakes() const { return wakes_.load(); }
  // Tasks offered through Poster so far (refused ones not counted).
  uint64_t posts() const { return posts_.load(); }

 private:
  void Drain();

  std::mutex mu_;
  std::condition_variable cv_;
  std::unique_ptr<platform::UiTaskQueue> queue_;  // made once the window exists
  std::function<void()> delay_;
  bool blocked_ = false;
  bool refusing_ = false;
  std::atomic<uint64_t> wakes_{0};
  std::atomic<uint64_t> posts_{0};
  std::atomic<bool> stop_{false};
  std::thread::id ui_thread_id_;
  platform::HWND hwnd_ = nullptr;
  std::thread thread_;
};

// Collects snapshots on the UI thread; readers on the test thread take copies.
template <typename Update>
class Recorder {
 public:
  std::function<void(const Update&)> Callback() {
    return [this](const Update& u) {
      std::lock_guard lock(mu_);
      updates_.push_back(u);
      cv_.notify_all();
    };
  }
  std::vector<Update> updates() const {
    std::lock_guard lock(mu_);
    return updates_;
  }
  // Waits (up to a minute) for a snapshot in state 2, 3 or 4; false on time-out.
  bool WaitForTerminal() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const auto& u : updates_) {
        if (u.state >= 2) return true;
      }
      return false;
    });
  }
  bool WaitFor(const std::function<bool(const Update&)>& pred) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const auto& u : updates_) {
        if (pred(u)) return true;
      }
      return false;
    });
  }
  size_t TerminalCount() const {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const auto& u : updates_) n += u.state >= 2;
    return n;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Update> updates_;
};

// A fixture whose per-user folders lie in a temporary tree: the data folder <tree>/data and the
// home <tree>/home, made at the start.
class FolderTreeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Threads for the sessions a test makes: a start is refused while `allow_` says no, and each
  // worker runs `worker_entry_` right before it enters the engine. Changed only while no
  // session thread runs.
  SessionThreads Threads() {
    return {[this] { return !allow_ || allow_(); },
            [this] {
              if (worker_entry_) worker_entry_();
            }};
  }
  void SetAllow(std::function<bool()> allow) { allow_ = std::move(allow); }
  void SetWorkerEntry(std::function<void()> entry) { worker_entry_ = std::move(entry); }

  platform::testing::TempTree tree_;
  std::optional<platform::testing::ScopedFolders> folders_;  // from SetUp to TearDown
  std::string home_;
  std::function<bool()> allow_;
  std::function<void()> worker_entry_;
};

// Product-scan requests for a home folder, with "/" as the system root: a junk scan by the rules
// file `rules_path`, and a large-file or duplicate scan (`mode`) of the one folder `root`.
NativeScanRequest JunkScanRequest(const std::string& home, const std::string& rules_path);
NativeScanRequest RootScanRequest(uint32_t mode, const std::string& home, const std::string& root);

// POSIX extended regular expression match of the whole text; the groups go to *groups.
bool MatchesEre(const std::string& text, const std::string& pattern, std::vector<std::string>* groups = nullptr);

std::u16string U16(const std::string& utf8);
std::string U8(const std::u16string& text);

// A sparse file of `size` bytes.
void WriteSparseFile(const std::string& path, uint64_t size);
// Writes `bytes` to `path`, making the folders on the way.
void WriteFileWithFolders(const std::string& path, const std::string& bytes);
// Every regular file below `root`, relative, sorted.
std::vector<std::string> ListFiles(const std::string& root);
// The same as "path size" lines; links are listed as "path ->", never followed.
std::vector<std::string> ListFilesWithSizes(const std::string& root);

// A junk rules file with one category "Cat" holding one folder rule per entry of `folders`
// (relative to the home, swept whole).
std::string WriteJunkRules(const std::string& path, const std::vector<std::string>& folders);

}  // namespace sarnovel::sessions::testing
