// Loaders, workers and a UI thread at once, with files changing under them: run under
// ThreadSanitizer as well.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/report/file_icon_loader.h"
#include "app/report/icon_cache.h"
#include "app/report/testing/icon_test_support.h"
#include "app/sessions/testing/session_test_support.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"
#include "platform/win/timer.h"

namespace sarnovel {
namespace {

using platform::testing::TempTree;

// One per loader: its callbacks hold it, so it is free again once every state that held them is.
struct LoaderProbe {
  bool alive = true;  // UI thread only
  std::atomic<int> late_calls{0};
};

TEST(LoaderThreadedTest, ManyLoadersChangingFilesAndRandomShutdowns) {
  constexpr int kLoaders = 8;
  constexpr int kFiles = 500;
  constexpr int kRequests = 2000;
  platform::FakeClock clock;
  platform::SetLayerClockForTesting(&clock);
  {
    testing::KitAppScope app;
    const auto cache = std::make_shared<ReportIconCache>();
    auto provider = std::make_shared<testing::SteeredProvider>();
    provider->Set(testing::SolidPixels(48, 48, 0xFF405060), testing::SolidPixels(32, 32, 0xFF000000));
    TempTree tree;
    for (int i = 0; i < kFiles; ++i) tree.File("f" + std::to_string(i) + ".txt", 1 + static_cast<size_t>(i % 7));
    sessions::testing::UiHarness ui;
    ui.SetRandomDrainDelay(20261214, 3);

    std::vector<std::unique_ptr<ReportFileIconLoader>> loaders(kLoaders);  // UI thread only
    std::vector<std::shared_ptr<LoaderProbe>> probes(kLoaders);
    std::vector<std::shared_ptr<LoaderProbe>> all_probes;
    auto make = [&](int i) {
      probes[static_cast<size_t>(i)] = std::make_shared<LoaderProbe>();
      all_probes.push_back(probes[static_cast<size_t>(i)]);
      loaders[static_cast<size_t>(i)] = std::make_unique<ReportFileIconLoader>(ui.Poster(), provider, cache);
    };
    auto destroy = [&](int i) {
      loaders[static_cast<size_t>(i)].reset();
      if (probes[static_cast<size_t>(i)]) probes[static_cast<size_t>(i)]->alive = false;
      probes[static_cast<size_t>(i)].reset();
    };
    ui.RunOnUi([&] {
      for (int i = 0; i < kLoaders; ++i) make(i);
    });

    std::mt19937 random(42);
    std::atomic<int> callbacks{0};
    for (int done = 0; done < kRequests; done += 10) {
      ui.RunOnUi([&] {
        for (int k = 0; k < 10; ++k) {
          const int l = static_cast<int>(random() % kLoaders);
          const int f = static_cast<int>(random() % kFiles);
          if (!loaders[static_cast<size_t>(l)]) continue;
          std::shared_ptr<LoaderProbe> probe = probes[static_cast<size_t>(l)];
          const std::string path = tree.Path("f" + std::to_string(f) + ".txt");
          loaders[static_cast<size_t>(l)]->Request(platform::Utf8ToUtf16Lossless(path),
                                                   {static_cast<uint64_t>(l), random() % 300}, [probe, &callbacks] {
                                                     if (!probe->alive) probe->late_calls++;
                                                     callbacks++;
                                                   });
        }
        if (random() % 25 == 0) {
          const int l = static_cast<int>(random() % kLoaders);
          destroy(l);
          make(l);
        }
      });
      // Files rewritten, deleted and made again while they load.
      for (int k = 0; k < 3; ++k) {
        const std::string path = tree.Path("f" + std::to_string(random() % kFiles) + ".txt");
        switch (random() % 3) {
          case 0:
            ::unlink(path.c_str());
            break;
          case 1:
            tree.Write(path.substr(tree.root().size() + 1), std::string(random() % 50, 'y'));
            break;
          default:
            ::truncate(path.c_str(), static_cast<off_t>(random() % 40));
            break;
        }
      }
      if (done % 100 == 0) clock.Advance(700);
    }
    ui.RunOnUi([&] {
      for (int i = 0; i < kLoaders; ++i) destroy(i);
    });
    // Every state, job and task lets go of the callbacks once its last task has run.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // A worker lets go of its key's revision entry after the callbacks, so both are waited for.
    auto held = [&] {
      for (const auto& p : all_probes) {
        if (p.use_count() > 1) return true;  // this list's own reference is the one left
      }
      return cache->TrackedKeyCount() != 0;
    };
    while (held() && std::chrono::steady_clock::now() < give_up) {
      ui.Flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(held());
    ui.Flush();
    for (const auto& p : all_probes) EXPECT_EQ(p->late_calls.load(), 0);
    EXPECT_GT(callbacks.load(), 0);
    EXPECT_EQ(cache->TrackedKeyCount(), 0u);
  }
  platform::SetLayerClockForTesting(nullptr);
}

}  // namespace
}  // namespace sarnovel
