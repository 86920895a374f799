#include "platform/win/termination_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/win/message_queue.h"
#include "platform/win/test_window.h"
#include "platform/win/window.h"

namespace sarnovel::platform {
namespace {

using testing::PumpPending;
using testing::PumpUntil;
using testing::TestWindow;

constexpr UINT kSignalRunTasks = WM_APP + 9;

// The UI thread's queue, run on its wake message; `in_task` is true while a task runs.
struct UiThread {
  UiThread() : queue(window.hwnd(), kSignalRunTasks) {
    window.SetHandler([this](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (msg != kSignalRunTasks) return std::nullopt;
      in_task = true;
      queue.RunPending();
      in_task = false;
      return 0;
    });
  }
  TestWindow window;
  UiTaskQueue queue;
  bool in_task = false;
};

sighandler_t CurrentHandler(int number) {
  struct sigaction now {};
  ::sigaction(number, nullptr, &now);
  return now.sa_handler;
}

TEST(TerminationSignalsTest, EachSignalFromAnyThreadRunsAsATaskOfTheUiThread) {
  UiThread ui;
  TerminationSignals signals;
  const DWORD ui_thread = GetCurrentThreadId();
  struct Seen {
    int number;
    bool on_ui_thread;
    bool as_task;
  };
  std::vector<Seen> seen;
  ASSERT_TRUE(signals.Start(ui.queue, [&](int number) {
    seen.push_back({number, GetCurrentThreadId() == ui_thread, ui.in_task});
  }));
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    const size_t before = seen.size();
    // The sender lives on until the signal is taken up: the handler runs on its thread. Sent to
    // the thread itself: a signal the kernel hands to another thread between two system calls is
    // held by ThreadSanitizer's runtime, at times until the test's deadline.
    std::atomic<bool> taken{false};
    std::thread sender([number, &taken] {
      ::pthread_kill(::pthread_self(), number);
      while (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    PumpUntil([&] { return seen.size() > before; });
    taken = true;
    sender.join();
    ASSERT_EQ(seen.size(), before + 1) << "signal " << number;
    EXPECT_EQ(seen.back().number, number);
    EXPECT_TRUE(seen.back().on_ui_thread) << "signal " << number;
    EXPECT_TRUE(seen.back().as_task) << "signal " << number << " ran outside the queue's task";
  }
  // Several at once: each is taken up, none ends the process.
  ::kill(::getpid(), SIGTERM);
  ::kill(::getpid(), SIGHUP);
  PumpUntil([&] { return seen.size() >= 5; });
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[3].number, SIGTERM);
  EXPECT_EQ(seen[4].number, SIGHUP);
}

TEST(TerminationSignalsTest, StopBringsTheDefaultsBackAndDropsWhatWasNotRun) {
  UiThread ui;
  int calls = 0;
  {
    TerminationSignals signals;
    ASSERT_TRUE(signals.Start(ui.queue, [&](int) { ++calls; }));
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) EXPECT_NE(CurrentHandler(number), SIG_DFL);
    ::kill(::getpid(), SIGTERM);
    // The pipe read (the task posted) by a peek that dispatches nothing: the task not run yet.
    MSG msg;
    while (ui.queue.PendingCount() == 0) PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    signals.Stop();
    EXPECT_FALSE(signals.started());
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) EXPECT_EQ(CurrentHandler(number), SIG_DFL) << number;
    signals.Stop();  // again: nothing
  }
  PumpPending();
  EXPECT_EQ(calls, 0) << "a task posted before the stop still reached the callback";
}

TEST(TerminationSignalsTest, OneInstanceAtATime) {
  UiThread ui;
  TerminationSignals first, second;
  int first_calls = 0, second_calls = 0;
  ASSERT_TRUE(first.Start(ui.queue, [&](int) { ++first_calls; }));
  EXPECT_FALSE(second.Start(ui.queue, [&](int) { ++second_calls; }));
  EXPECT_FALSE(second.started());
  EXPECT_FALSE(first.Start(ui.queue, [&](int) { ++second_calls; })) << "started twice";
  ::kill(::getpid(), SIGINT);
  PumpUntil([&] { return first_calls > 0; });
  EXPECT_EQ(first_calls, 1);
  EXPECT_EQ(second_calls, 0);
  first.Stop();
  EXPECT_TRUE(second.Start(ui.queue, [&](int) { ++second_calls; })) << "free again once the first stopped";
  ::kill(::getpid(), SIGHUP);
  PumpUntil([&] { return second_calls > 0; });
  EXPECT_EQ(second_calls, 1);
  EXPECT_EQ(first_calls, 1);
}

}  // namespace
}  // namespace sarnovel::platform
