// A critical section in the Windows manner: recursive, and left only by the thread that owns
// it (a leave from another thread does nothing). CAutoCriticalSection enters on construction
// and leaves at scope end unless Leave ran first.
#pragma once

#include <atomic>
#include <thread>

#include "platform/os/mutex.h"

namespace sarnovel {

class CCriticalSection {
 public:
  // The section is held across calls and left by ownership, not by scope: beyond what the
  // analysis follows, so these three are not checked.
  void Enter() NO_THREAD_SAFETY_ANALYSIS;
  bool TryEnter() NO_THREAD_SAFETY_ANALYSIS;
  // Leaves only when the calling thread owns the section.
  void Leave() NO_THREAD_SAFETY_ANALYSIS;
  bool OwnedByCurrentThread() const { return owner_.load() == std::this_thread::get_id(); }

 private:
  // The section itself: serialises its callers' code between Enter and Leave.
  platform::RecursiveMutex mutex_;
  std::atomic<std::thread::id> owner_{};
  int depth_ GUARDED_BY(mutex_) = 0;  // written only by the owner
};

class CAutoCriticalSection {
 public:
  explicit CAutoCriticalSection(CCriticalSection* section) : section_(section) {
    section_->Enter();
    locked_ = true;
  }
  ~CAutoCriticalSection() { Leave(); }
  CAutoCriticalSection(const CAutoCriticalSection&) = delete;
  CAutoCriticalSection& operator=(const CAutoCriticalSection&) = delete;
  void Leave() {
    if (locked_ && section_->OwnedByCurrentThread()) {
      section_->Leave();
      locked_ = false;
    }
  }

 private:
  CCriticalSection* section_;
  bool locked_ = false;
};

}  // namespace sarnovel
