// In-process stand-ins for the worker's tests: an engine whose verdict comes from the path and
// that can hold a scan until the test releases it, a walker over a fixed list, and a recording
// output.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/utf.h"
#include "virus_worker/protocol/message.h"
#include "virus_worker/scan/file_walker.h"
#include "virus_worker/scan/scan_engine.h"

namespace sarnovel::virus::testing {

// "threat" in the path: a threat named "T" in the listed file, with size 7 and time 9; "error":
// an error "E"; "throw": an exception; "block": waits until Release().
class FakeEngine : public IScanEngine {
 public:
  ScanFileResult ScanFile(const std::u16string& path, const FileIdentity& listed) override {
    const std::string p = platform::Utf16ToUtf8Lossless(path);
    if (p.find("block") != std::string::npos) {
      std::unique_lock lock(mutex_);
      ++blocked_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    }
    if (p.find("throw") != std::string::npos) throw std::runtime_error("boom");
    if (p.find("threat") != std::string::npos) return {ScanFileStatus::kThreat, "T", {listed, 7, 9}};
    if (p.find("error") != std::string::npos) return {ScanFileStatus::kError, "E", {}};
    return {};
  }
  void WaitBlocked(int count = 1) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return blocked_ >= count; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int blocked_ = 0;
  bool released_ = false;
};

// Lists the files in order; the n-th (from 0) has the identity device 1, inode n + 1.
class ListWalker : public IFileWalker {
 public:
  explicit ListWalker(std::vector<std::u16string> files, std::string fail = {})
      : files_(std::move(files)), fail_(std::move(fail)) {}
  bool Walk(const std::vector<std::u16string>&, const std::atomic<bool>& cancel, const FileCallback& on_file,
            const SkipCallback&, std::string& error) override {
    error.clear();
    if (!fail_.empty()) {
      error = fail_;
      return false;
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (cancel.load()) break;
      if (!on_file(files_[i], {1, i + 1})) break;
      accepted_.fetch_add(1);
    }
    done_.store(true);
    return true;
  }
  std::atomic<int> accepted_{0};
  std::atomic<bool> done_{false};

 private:
  std::vector<std::u16string> files_;
  std::string fail_;
};

class RecordingOutput {
 public:
  void Add(const Message& m) {
    std::lock_guard lock(mutex_);
    messages_.push_back(m);
    changed_.notify_all();
  }
  // Waits until a message of `type` has been recorded.
  void WaitFor(MessageType type) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      for (const auto& m : messages_)
        if (m.Type() == type) return true;
      return false;
    });
  }
  std::vector<Message> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(messages_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Message> messages_;
};

}  // namespace sarnovel::virus::testing
