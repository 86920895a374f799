// The report builder's thread and the flag that says a report is being built. One report at a
// time: a scan's end claims the builder, its body builds off the UI thread and posts the result
// back, and applying the result frees the builder. Switches, the shutdown and a report's release
// join it. UI thread only, except what the thread itself runs.
#pragma once

#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

namespace sarnovel::content {

class ReportBuilder {
 public:
  ReportBuilder() = default;
  ReportBuilder(const ReportBuilder&) = delete;
  ReportBuilder& operator=(const ReportBuilder&) = delete;
  // A thread destroyed joinable ends the process.
  ~ReportBuilder() { JoinQuietly(); }

  bool building() const { return building_.load(); }
  // False when a build is already under way.
  bool Claim() { return !building_.exchange(true); }
  void Release() { building_ = false; }

  // Runs `work` on the builder's thread once the previous one has ended; false when no thread
  // could be started.
  template <typename Work>
  bool Run(Work&& work) {
    Join();
    try {
      thread_ = std::thread(std::forward<Work>(work));
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  // Frees `spent` on the builder's thread, so the UI thread need not wait for it; on the
  // caller's thread, as it lets go of it, while a report is being built or when no thread starts.
  template <typename... Spent>
  void FreeOffUiThread(Spent... spent) {
    if (building()) return;
    Run([... spent = std::move(spent)]() mutable { ((spent = Spent{}), ...); });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Joins unless called on the builder's own thread or the join fails; false then.
  bool JoinQuietly() {
    if (!thread_.joinable()) return true;
    if (thread_.get_id() == std::this_thread::get_id()) return false;
    try {
      thread_.join();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  bool has_thread() const { return thread_.joinable(); }
  std::thread::id thread_id() const { return thread_.get_id(); }

 private:
  std::atomic<bool> building_{false};
  std::thread thread_;
};

}  // namespace sarnovel::content
