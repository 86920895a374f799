// One read of a guarded field after its lock was dropped: the thread-safety pass rejects this file.
#include <deque>

#include "platform/os/mutex.h"

namespace {

using sarnovel::platform::Mutex;
using sarnovel::platform::MutexLock;

class Queue {
 public:
  void Push(int value) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    values_.push_back(value);
  }

  size_t Size() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    lock.Unlock();
    return values_.size();  // unguarded_read
  }

 private:
  Mutex mu_;
  std::deque<int> values_ GUARDED_BY(mu_);
};

}  // namespace

int main() {
  Queue queue;
  queue.Push(1);
  return queue.Size() == 1 ? 0 : 1;
}
