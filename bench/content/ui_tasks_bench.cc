// 1,000,000 small tasks posted from four threads and run on the UI thread: through the content
// host's PostUiTask (drained four per WM_CONTENT_UI_TASKS), and, as the yardstick, each task
// posted as its own message to a plain window whose procedure runs it. Prints the best of
// ROUNDS rounds of each and their ratio (the goal is at most 1.2).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/content/content_host.h"
#include "app/content/content_host_impl.h"
#include "kit/app/application.h"
#include "kit/host/shostwnd.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace {

namespace pw = sarnovel::platform;
using sarnovel::content::SarnovelContentHost;

constexpr int kThreads = 4;
constexpr int kTasks = 1'000'000;
constexpr pw::UINT kRunOne = pw::WM_APP + 1;

class BenchWindow : public SOUI::SHostWnd {
 public:
  explicit BenchWindow(SarnovelContentHost* host) : host_(host) {}

 protected:
  bool ProcessWindowMessage(pw::HWND hwnd, pw::UINT msg, pw::WPARAM wparam, pw::LPARAM lparam,
                            pw::LRESULT& result) override {
    if (msg == sarnovel::content::WM_CONTENT_UI_TASKS) {
      host_->DrainUiTasks();
      result = 0;
      return true;
    }
    return SOUI::SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }

 private:
  SarnovelContentHost* host_;
};

pw::LRESULT PlainProc(pw::HWND hwnd, pw::UINT msg, pw::WPARAM wparam, pw::LPARAM lparam) {
  if (msg == kRunOne) {
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  return pw::DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Runs this thread's messages until `done` holds.
void PumpUntil(const std::atomic<int>& ran) {
  pw::MSG m;
  while (ran.load(std::memory_order_relaxed) < kTasks && pw::GetMessageW(&m, nullptr, 0, 0) > 0) {
    pw::DispatchMessageW(&m);
  }
}

template <typename Post>
double Round(Post post) {
  std::atomic<int> ran{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < kTasks / kThreads; ++i) {
        std::function<void()> task = [&ran] { ran.fetch_add(1, std::memory_order_relaxed); };
        while (!post(task)) std::this_thread::yield();  // a full message queue: try again
      }
    });
  }
  PumpUntil(ran);
  for (auto& p : producers) p.join();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  SOUI::SComMgr com;
  auto render = com.CreateRender_Skia();
  SOUI::SApplication app(render.get(), nullptr, u"ContentUiTasksBench");

  auto impl = std::make_unique<sarnovel::content::SarnovelContentHostImpl>(sarnovel::SystemEnvironment());
  auto* queue = impl.get();  // the facade hands out no task queue; the bench measures it directly
  SarnovelContentHost host(std::move(impl));
  BenchWindow window(&host);
  if (!window.Create(nullptr, 0, 0, 200, 200)) return 1;
  host.Attach(&window, window.GetRoot());  // false without the navigation, but bound and open

  pw::WNDCLASSEXW wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = u"ContentUiTasksBenchPlain";
  pw::RegisterClassExW(&wc);
  const pw::HWND plain = pw::CreateWindowExW(0, wc.lpszClassName, u"", pw::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr);

  double queue_best = 1e300;
  double plain_best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    queue_best = std::min(queue_best, Round([&](const std::function<void()>& task) { return queue->PostUiTask(task); }));
    plain_best = std::min(plain_best, Round([&](const std::function<void()>& task) {
                            auto boxed = std::make_unique<std::function<void()>>(task);
                            if (!pw::PostMessageW(plain, kRunOne, 0, reinterpret_cast<pw::LPARAM>(boxed.get())))
                              return false;
                            boxed.release();
                            return true;
                          }));
  }
  std::printf("PostUiTask and drain: %.1f ms\none message per task: %.1f ms\nratio %.3f (goal <= 1.2)\n", queue_best,
              plain_best, queue_best / plain_best);
  pw::DestroyWindow(plain);
  host.Destroy();
  return 0;
}
