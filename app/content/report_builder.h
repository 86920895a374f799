// The report builder's thread and the claim that says a report is being built. One report at a
// time: a scan's end takes the claim, hands it to the run, which builds off the UI thread and
// hands it on with its result; applying the result lets it go. A claim let go anywhere else, on
// any exit, frees the builder with it. Switches and the shutdown cut the build off; a cut-off
// claim's late reply frees nothing. UI thread only, except what the thread itself runs, the
// claim it carries, and CutOff (below).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "app/content/ui_task_queue.h"
#include "app/sessions/ui_hand_off.h"
#include "platform/os/mutex.h"

namespace sarnovel::content {

class ReportBuilder {
 public:
  // The claim on the builder, released when it is let go (destroyed or overwritten). Move it
  // to hand it on; an empty one holds nothing.
  class Claim {
   public:
    Claim() = default;
    Claim(Claim&& other) noexcept : builder_(std::exchange(other.builder_, nullptr)), generation_(other.generation_) {}
    Claim& operator=(Claim&& other) noexcept {
      if (this != &other) {
        LetGo();
        builder_ = std::exchange(other.builder_, nullptr);
        generation_ = other.generation_;
      }
      return *this;
    }
    ~Claim() { LetGo(); }
    explicit operator bool() const { return builder_ != nullptr; }

   private:
    friend class ReportBuilder;
    Claim(ReportBuilder* builder, uint64_t generation) : builder_(builder), generation_(generation) {}
    void LetGo() {
      if (builder_) std::exchange(builder_, nullptr)->Free(generation_);
    }

    ReportBuilder* builder_ = nullptr;
    uint64_t generation_ = 0;
  };

  // How a cut-off ended: joined, refused on the builder's own thread, or a join that failed.
  enum class Join { kJoined, kSelf, kFailed };
  struct CutOffResult {
    Join join = Join::kJoined;
    // The build's claim, taken back once joined: building() stays true until it is let go.
    Claim claim;
  };

  ReportBuilder() = default;
  ReportBuilder(const ReportBuilder&) = delete;
  ReportBuilder& operator=(const ReportBuilder&) = delete;
  // A thread destroyed joinable ends the process.
  ~ReportBuilder() { CutOff(); }

  bool building() const { return claim_.load() != 0; }
  // An empty claim when a build is already under way.
  Claim TryClaim() {
    uint64_t free = 0;
    const uint64_t generation = generations_.fetch_add(1) + 1;
    if (!claim_.compare_exchange_strong(free, generation)) return {};
    return Claim(this, generation);
  }

  // Runs `work(claim)` on the builder's thread once the previous one has ended; false, with the
  // claim let go, when no thread could be started.
  template <typename Work>
  bool Run(Claim claim, Work&& work) {
    return Start([work = std::forward<Work>(work), claim = std::move(claim)]() mutable { work(std::move(claim)); });
  }
  // Frees `spent` on the builder's thread, so the UI thread need not wait for it; on the
  // caller's thread, as it lets go of it, while a report is being built or when no thread starts.
  template <typename... Spent>
  void FreeOffUiThread(Spent... spent) {
    if (building()) return;
    Start([... spent = std::move(spent)]() mutable { ((spent = Spent{}), ...); });
  }
  // The builder's thread, at the end of a build: runs `apply(claim)` as a UI task and waits until
  // it has started (a task is copied, so the claim goes with it in a box, let go with the last
  // copy); frees `spent` once the task is handed over, and then, once the task has run, what
  // `apply` handed back, the report it replaced, rather than on the UI thread between the result
  // and the page's first paint. `stopping` gives up the waits. False when the task never
  // started.
  template <typename Replaced, typename Apply, typename... Spent>
  static bool Reply(Claim claim, Apply apply, const sessions::UiTaskPoster& poster, const sessions::UiWake& wake,
                    const std::function<bool()>& stopping, Spent... spent) {
    auto replaced = std::make_shared<HandBack<Replaced>>();
    auto held = std::make_shared<Claim>(std::move(claim));
    const bool started = PostAndWait([replaced, held, apply]() { replaced->Give(apply(std::move(*held))); }, poster,
                                     wake, [&stopping] { return !stopping(); }, 10);
    ((spent = Spent{}), ...);
    // A task that started runs to its end on the UI thread.
    if (started) replaced->Take(stopping);
    return started;
  }
  // Waits for the thread's end (a build, or a release of a spent report).
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Ends the build under way: joins the thread (never from the thread itself) and takes the
  // claim back, so the build's late reply frees nothing. A switch lets the claim go at once;
  // the shutdown keeps it until its end. Called on the UI thread (a switch, a stop, the host's
  // destruction) or on the session shutdown worker (the shutdown's stop, once the shutdown has
  // begun, so no build starts beside it).
  CutOffResult CutOff() {
    CutOffResult result;
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        result.join = Join::kSelf;
        return result;
      }
      try {
        thread_.join();
      } catch (const std::system_error&) {
        result.join = Join::kFailed;
        return result;
      }
    }
    result.claim = TakeOver();
    return result;
  }
  // The claim of the build under way, taken over under a generation of its own, so the build's
  // own end or late reply frees nothing; empty when no build holds the builder.
  Claim TakeOver() {
    uint64_t held = claim_.load();
    if (held == 0) return {};
    const uint64_t generation = generations_.fetch_add(1) + 1;
    if (!claim_.compare_exchange_strong(held, generation)) return {};
    return Claim(this, generation);
  }
  bool has_thread() const { return thread_.joinable(); }
  std::thread::id thread_id() const { return thread_.get_id(); }

 private:
  // What the UI thread hands back to the builder's thread to be freed there.
  template <typename Replaced>
  class HandBack {
   public:
    void Give(Replaced replaced) {
      {
        platform::MutexLock lock(mu_);
        replaced_ = std::move(replaced);
        given_ = true;
      }
      cv_.NotifyOne();
    }
    // Waits for Give, or until `stop` says so, and frees what was given on this thread.
    void Take(const std::function<bool()>& stop) {
      platform::MutexLock lock(mu_);
      while (!given_ && !stop()) cv_.WaitFor(lock, std::chrono::milliseconds(50));
      Replaced replaced = std::move(replaced_);
      lock.Unlock();
    }

   private:
    platform::Mutex mu_;
    platform::CondVar cv_;
    bool given_ GUARDED_BY(mu_) = false;
    Replaced replaced_ GUARDED_BY(mu_);
  };

  template <typename Body>
  bool Start(Body&& body) {
    Join();
    try {
      thread_ = std::thread(std::forward<Body>(body));
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  // Any thread: frees the builder when `generation` still holds it.
  void Free(uint64_t generation) {
    uint64_t expected = generation;
    claim_.compare_exchange_strong(expected, 0);
  }

  // 0: free; else the generation of the claim that holds the builder
  std::atomic<uint64_t> claim_{0};
  std::atomic<uint64_t> generations_{0};
  std::thread thread_;
};

}  // namespace sarnovel::content
