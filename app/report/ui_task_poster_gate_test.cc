#include "app/report/ui_task_poster_gate.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace sarnovel::detail {
namespace {

// A poster that keeps what it is given, accepting or refusing as told.
struct KeptPoster {
  std::vector<sessions::UiTask> tasks;
  bool accept = true;
  bool run_inline = false;

  sessions::UiTaskPoster Poster() {
    return [this](sessions::UiTask task) {
      if (run_inline) task();
      tasks.push_back(std::move(task));
      return accept;
    };
  }
};

TEST(UiTaskPosterGateTest, RunsOnlyWhileOpenOnTheOwnerThread) {
  KeptPoster kept;
  UiTaskPosterGate gate(kept.Poster());
  int ran = 0;
  int fell_back = 0;
  auto task = [&] { ++ran; };
  auto fallback = [&] { ++fell_back; };

  EXPECT_FALSE(gate.Post(nullptr, fallback));
  EXPECT_TRUE(kept.tasks.empty());

  ASSERT_TRUE(gate.Post(task, fallback));
  kept.tasks.back()();
  EXPECT_EQ(ran, 1);
  kept.tasks.back()();  // a wrapper runs its task once at most
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(fell_back, 1);

  // Run on another thread: the fallback runs there instead.
  ASSERT_TRUE(gate.Post(task, fallback));
  std::thread([&] { kept.tasks.back()(); }).join();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(fell_back, 2);

  // Queued before the close: falls back. After it: refused, neither runs.
  ASSERT_TRUE(gate.Post(task, fallback));
  gate.Close();
  kept.tasks.back()();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(fell_back, 3);
  const size_t queued = kept.tasks.size();
  EXPECT_FALSE(gate.Post(task, fallback));
  EXPECT_EQ(kept.tasks.size(), queued);
  EXPECT_EQ(fell_back, 3);
}

TEST(UiTaskPosterGateTest, RefusedOrRunInsideThePost) {
  KeptPoster kept;
  UiTaskPosterGate gate(kept.Poster());
  int ran = 0;
  int fell_back = 0;
  kept.accept = false;
  EXPECT_FALSE(gate.Post([&] { ++ran; }, [&] { ++fell_back; }));
  EXPECT_EQ(fell_back, 0);  // the caller decides whether to fall back
  kept.tasks.back()();      // a refusing poster that runs it anyway
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(fell_back, 1);

  kept.accept = true;
  kept.run_inline = true;
  EXPECT_FALSE(gate.Post([&] { ++ran; }, [&] { ++fell_back; }));
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(fell_back, 2);

  UiTaskPosterGate empty(nullptr);
  EXPECT_FALSE(empty.Post([&] { ++ran; }, [&] { ++fell_back; }));
  EXPECT_EQ(fell_back, 2);
}

}  // namespace
}  // namespace sarnovel::detail
