// A standard mutex as a member and as a static: the analysis cannot see what either guards, so
// the thread-safety pass rejects both declarations although the file compiles cleanly.
#include <deque>
#include <mutex>

namespace {

class Queue {
 public:
  void Push(int value) {
    std::lock_guard<std::mutex> lock(mu_);  // plain_lock
    values_.push_back(value);
  }

 private:
  std::mutex mu_;  // plain_member
  std::deque<int> values_;
};

int Next() {
  static std::mutex mu;  // plain_static
  static int next = 0;
  std::lock_guard<std::mutex> lock(mu);  // plain_static_lock
  return ++next;
}

}  // namespace

int main() {
  Queue queue;
  queue.Push(Next());
  return 0;
}
