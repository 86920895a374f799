// Every access to the guarded fields holds their lock: the thread-safety pass accepts this file.
#include <deque>

#include "platform/os/mutex.h"

namespace {

using sarnovel::platform::CondVar;
using sarnovel::platform::Mutex;
using sarnovel::platform::MutexLock;

class Queue {
 public:
  void Push(int value) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    values_.push_back(value);
    ready_.NotifyOne();
  }

  int Pop() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    // The analysis treats a lambda as a separate function, so the predicate needs its own REQUIRES
    // to read values_.
    ready_.Wait(lock, [this]() REQUIRES(mu_) { return !values_.empty(); });
    const int value = TakeLocked();
    // Report excludes mu_, so the lock is dropped for the call and retaken before popped_ changes.
    // The value is already a local copy, so other threads may alter the queue meanwhile.
    lock.Unlock();
    Report(value);
    lock.Lock();
    ++popped_;
    return value;
  }

 private:
  int TakeLocked() REQUIRES(mu_) {
    const int value = values_.front();
    values_.pop_front();
    return value;
  }
  void Report(int) EXCLUDES(mu_) {}

  Mutex mu_;
  CondVar ready_;
  std::deque<int> values_ GUARDED_BY(mu_);
  int popped_ GUARDED_BY(mu_) = 0;
};

}  // namespace

int main() {
  Queue queue;
  queue.Push(1);
  return queue.Pop() == 1 ? 0 : 1;
}
