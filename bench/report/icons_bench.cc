// File icons of 10,000 files of 20 types (made in a temporary folder at start, removed at exit):
//  - LoaderFirstPass: through one loader to the last callback, requests paced 96 at a time as a
//    scrolling view makes them, beside PlainFirstPass: the same provider calls on four threads
//    and the bitmaps made on one;
//  - LoaderSecondPass: 256 unchanged files again (all the cache holds), cached and past their
//    freshness, beside PlainTwoStatx: two statx per file for the same files on one thread (a
//    loader has one job in flight at a time);
//  - HandOffsFirstPass, HandOffsSecondPass: the loader's chain with nothing loaded or committed,
//    10,000 and 256 times: a pool task hands its result through a gate to the UI thread, which
//    posts the next task. With one job in flight, every icon pays this round trip in series.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/report/file_icon_loader.h"
#include "app/report/icon_cache.h"
#include "app/report/icon_provider.h"
#include "app/report/icon_worker_pool.h"
#include "app/report/ui_task_poster_gate.h"
#include "kit/app/application.h"
#include "platform/text/utf.h"
#include "platform/win/timer.h"

namespace {

using namespace sarnovel;

constexpr int kFiles = 10000;
constexpr int kBatch = 96;
constexpr const char* kTypes[20] = {"txt", "pdf", "doc",  "odt", "xls", "ods", "zip", "tar", "mp3", "ogg",
                                    "mp4", "mkv", "html", "c",   "py",  "sh",  "iso", "deb", "ttf", "bin"};

struct Data {
  std::string root;
  std::vector<std::u16string> paths;
};

const Data& Files() {
  static Data* data = [] {
    auto* d = new Data;
    char templ[] = "/tmp/brevalo-icons-XXXXXX";
    d->root = ::mkdtemp(templ);
    for (int i = 0; i < kFiles; ++i) {
      std::string path = d->root + "/file" + std::to_string(i) + "." + kTypes[i % 20];
      int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) {
        (void)!::write(fd, "data", 4);
        ::close(fd);
      }
      d->paths.push_back(platform::Utf8ToUtf16Lossless(path));
    }
    std::atexit([] { std::system(("rm -rf " + Files().root).c_str()); });
    return d;
  }();
  return *data;
}

// A UI thread draining posted tasks, as the content host's does.
class BenchUi {
 public:
  BenchUi() : thread_([this] { Run(); }) {}
  ~BenchUi() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  sessions::UiTaskPoster Poster() {
    return [this](sessions::UiTask task) {
      if (!task) return false;
      {
        std::lock_guard lock(mu_);
        tasks_.push_back(std::move(task));
      }
      cv_.notify_all();
      return true;
    };
  }
  void RunOnUi(std::function<void()> fn) {
    std::mutex m;
    std::condition_variable c;
    bool done = false;
    Poster()([&] {
      fn();
      std::lock_guard lock(m);
      done = true;
      c.notify_all();
    });
    std::unique_lock lock(m);
    c.wait(lock, [&] { return done; });
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      if (stop_) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<sessions::UiTask> tasks_;
  bool stop_ = false;
  std::thread thread_;
};

struct Kit {
  Kit() {
    SOUI::SComMgr com;
    render = com.CreateRender_Skia();
    app = std::make_unique<SOUI::SApplication>(render.get(), nullptr, u"IconBenchHost");
  }
  SOUI::CAutoRefPtr<SOUI::IRenderFactory> render;
  std::unique_ptr<SOUI::SApplication> app;
};

Kit& TheKit() {
  static Kit* kit = new Kit;
  return *kit;
}

platform::FakeClock& Clock() {
  static platform::FakeClock* clock = [] {
    auto* c = new platform::FakeClock();
    platform::SetLayerClockForTesting(c);
    return c;
  }();
  return *clock;
}

// Every file through one loader, `kBatch` requests at a time, each batch to its last callback.
void RunLoader(BenchUi& ui, ReportFileIconLoader& loader, int count = kFiles) {
  const Data& data = Files();
  for (int start = 0; start < count; start += kBatch) {
    const int end = std::min(count, start + kBatch);
    std::mutex m;
    std::condition_variable c;
    std::vector<char> called(static_cast<size_t>(end - start), 0);
    int left = end - start;
    ui.RunOnUi([&] {
      for (int i = start; i < end; ++i) {
        const size_t slot = static_cast<size_t>(i - start);
        bool queued = loader.Request(data.paths[static_cast<size_t>(i)], {1, static_cast<uint64_t>(i)}, [&, slot] {
          std::lock_guard lock(m);
          // Only the batch's last callback wakes the waiting thread: waking it per icon would
          // load the UI thread with work that is not the loader's.
          if (!called[slot]) {
            called[slot] = 1;
            if (--left == 0) c.notify_all();
          }
        });
        if (!queued) {
          std::lock_guard lock(m);
          called[slot] = 1;
          --left;
        }
      }
    });
    std::unique_lock lock(m);
    c.wait(lock, [&] { return left == 0; });
    lock.unlock();
    ui.RunOnUi([&] {
      for (int i = start; i < end; ++i) loader.Forget({1, static_cast<uint64_t>(i)});
    });
  }
}

void LoaderFirstPass(benchmark::State& state) {
  TheKit();
  Clock();
  Files();
  BenchUi ui;
  for (auto _ : state) {
    state.PauseTiming();
    Clock().Advance(3000);
    std::unique_ptr<ReportFileIconLoader> loader;
    ui.RunOnUi([&] {
      loader = std::make_unique<ReportFileIconLoader>(ui.Poster(), SystemFileIconProvider(),
                                                      std::make_shared<ReportIconCache>());
    });
    state.ResumeTiming();
    RunLoader(ui, *loader);
    state.PauseTiming();
    ui.RunOnUi([&] { loader.reset(); });
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void PlainFirstPass(benchmark::State& state) {
  TheKit();
  const Data& data = Files();
  FileIconProvider& provider = *SystemFileIconProvider();
  for (auto _ : state) {
    std::vector<std::shared_ptr<const RawIconPixels>> pixels(static_cast<size_t>(kFiles));
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = next++; i < kFiles; i = next++) {
          auto p = provider.LoadShellItemImage(data.paths[static_cast<size_t>(i)], 48);
          if (!p) p = provider.LoadSmallFileIcon(data.paths[static_cast<size_t>(i)]);
          pixels[static_cast<size_t>(i)] = std::move(p);
        }
      });
    }
    for (auto& t : threads) t.join();
    for (const auto& p : pixels) {
      if (!p) continue;
      auto bitmap = TheKit().render->CreateBitmap();
      benchmark::DoNotOptimize(bitmap->Init(p->width, p->height, p->pixels.data()));
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void LoaderSecondPass(benchmark::State& state) {
  TheKit();
  Clock();
  Files();
  BenchUi ui;
  std::unique_ptr<ReportFileIconLoader> loader;
  ui.RunOnUi([&] {
    loader = std::make_unique<ReportFileIconLoader>(ui.Poster(), SystemFileIconProvider(),
                                                    std::make_shared<ReportIconCache>());
  });
  RunLoader(ui, *loader, static_cast<int>(kMaxCachedIcons));
  for (auto _ : state) {
    state.PauseTiming();
    Clock().Advance(3000);
    state.ResumeTiming();
    RunLoader(ui, *loader, static_cast<int>(kMaxCachedIcons));
  }
  ui.RunOnUi([&] { loader.reset(); });
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kMaxCachedIcons));
}

void PlainTwoStatx(benchmark::State& state) {
  const Data& data = Files();
  for (auto _ : state) {
    for (size_t i = 0; i < kMaxCachedIcons; ++i) {
      const std::string path = platform::Utf16ToUtf8Lossless(data.paths[i]);
      for (int k = 0; k < 2; ++k) {
        struct statx stx;
        benchmark::DoNotOptimize(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kMaxCachedIcons));
}

// `count` round trips worker -> UI thread -> worker through the process-wide pool and a gate.
void RunHandOffs(BenchUi& ui, int count) {
  std::shared_ptr<detail::UiTaskPosterGate> gate;
  ui.RunOnUi([&] { gate = std::make_shared<detail::UiTaskPosterGate>(ui.Poster()); });
  std::mutex m;
  std::condition_variable c;
  bool done = false;
  int left = count;
  std::function<void()> finish = [&] {
    std::lock_guard lock(m);
    done = true;
    c.notify_all();
  };
  std::function<void()> next = [&] {  // on the UI thread
    const bool posted = left-- > 0 && ReportIconWorkerPool::Instance().Post([&](bool) {
      if (!gate->Post(next, finish)) finish();
    });
    if (!posted) finish();
  };
  ui.RunOnUi(next);
  std::unique_lock lock(m);
  c.wait(lock, [&] { return done; });
  lock.unlock();
  ui.RunOnUi([&] { gate->Close(); });
}

void HandOffsFirstPass(benchmark::State& state) {
  BenchUi ui;
  for (auto _ : state) RunHandOffs(ui, kFiles);
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void HandOffsSecondPass(benchmark::State& state) {
  BenchUi ui;
  for (auto _ : state) RunHandOffs(ui, static_cast<int>(kMaxCachedIcons));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kMaxCachedIcons));
}

BENCHMARK(LoaderFirstPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainFirstPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoaderSecondPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainTwoStatx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HandOffsFirstPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HandOffsSecondPass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
