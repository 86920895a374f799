/*
 * Runs real loops on the test's thread and checks the order of events through a trace string. A
 * message posted before Run, or from an idle handler, reaches the TestWindow handler, which starts
 * inner loops, posts follow-up messages or quits a loop from inside the dispatch. Handlers,
 * filters and idle handlers refer to local variables, so these must outlive the Run that uses
 * them. Each test has to arrange its own quit, because Run blocks on an empty queue.
 */
#include "platform/win/message_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/win/test_window.h"

namespace sarnovel::platform {
namespace {

using testing::TestWindow;

constexpr UINT kStartInner = WM_APP + 1;
constexpr UINT kNote = WM_APP + 2;

class RecordingFilter : public MessageFilter {
 public:
  RecordingFilter(std::string name, std::string* trace, bool consume)
      : name_(std::move(name)), trace_(trace), consume_(consume) {}
  bool PreTranslateMessage(MSG* msg) override {
    // Other messages pass unrecorded, so the traces hold kNote traffic and not the messages that
    // start or end a loop.
    if (msg->message != kNote) return false;
    *trace_ += name_ + ";";
    return consume_;
  }

 private:
  std::string name_;
  std::string* trace_;
  bool consume_;
};

TEST(MessageLoopTest, WmQuitEndsNestedLoopsInnermostFirst) {
  TestWindow window;
  MessageLoop outer, inner;
  std::string trace;
  window.SetHandler([&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != kStartInner) return std::nullopt;
    // The quit is pending before inner.Run starts, so the inner loop takes it first and has to
    // hand it on: outer sees the same code 3 after this handler returns.
    PostQuitMessage(3);
    trace += "inner=" + std::to_string(inner.Run()) + ";";
    return 0;
  });
  PostMessageW(window.hwnd(), kStartInner, 0, 0);
  trace += "outer=" + std::to_string(outer.Run()) + ";";
  EXPECT_EQ(trace, "inner=3;outer=3;");
  EXPECT_FALSE(outer.IsRunning());
  MSG msg;
  // PM_NOREMOVE still reports a pending quit as WM_QUIT, so FALSE here shows that the outer loop
  // took the last one.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "WM_QUIT is reposted once per loop below";
}

TEST(MessageLoopTest, QuittingAnOuterLoopWaitsForTheInnerLoop) {
  TestWindow window;
  MessageLoop outer, inner;
  std::string trace;
  window.SetHandler([&](HWND, UINT msg, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (msg == kStartInner) {
      outer.Quit(1);  // like ending a dialog below the one about to open
      // outer is still inside this dispatch, so the inner loop is the one that pumps kNote. That
      // quits inner with 2, and outer can end with 1 once this handler has returned.
      PostMessageW(window.hwnd(), kNote, 0, 0);
      trace += "inner=" + std::to_string(inner.Run()) + ";";
      return 0;
    }
    if (msg == kNote && w == 0) {
      trace += "note;";
      inner.Quit(2);
      return 0;
    }
    return std::nullopt;
  });
  PostMessageW(window.hwnd(), kStartInner, 0, 0);
  trace += "outer=" + std::to_string(outer.Run()) + ";";
  EXPECT_EQ(trace, "note;inner=2;outer=1;");
}

TEST(MessageLoopTest, FiltersRunNewestFirstAndCanConsume) {
  TestWindow window;
  MessageLoop loop;
  std::string trace;
  RecordingFilter old_filter("old", &trace, false);
  RecordingFilter new_filter("new", &trace, false);
  RecordingFilter eater("eater", &trace, true);
  loop.AddMessageFilter(&old_filter);
  loop.AddMessageFilter(&new_filter);
  window.SetHandler([&](HWND hwnd, UINT msg, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (msg == kNote) {
      trace += "dispatch" + std::to_string(w) + ";";
      if (w == 0) {
        // The eater joins while note 0 is being dispatched, so it is asked first for note 1 and
        // consumes it: the trace gains "eater;" but no "new;", "old;" or "dispatch1;". WM_APP + 3
        // comes next in posting order, removes the eater and posts note 2, which takes the full
        // path again and quits.
        loop.AddMessageFilter(&eater);
        PostMessageW(hwnd, kNote, 1, 0);
        PostMessageW(hwnd, WM_APP + 3, 0, 0);
      }
      if (w == 2) loop.Quit();
      return 0;
    }
    if (msg == WM_APP + 3) {
      EXPECT_TRUE(loop.RemoveMessageFilter(&eater));
      PostMessageW(hwnd, kNote, 2, 0);
      return 0;
    }
    return std::nullopt;
  });
  PostMessageW(window.hwnd(), kNote, 0, 0);
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(trace, "new;old;dispatch0;eater;new;old;dispatch2;");
}

TEST(MessageLoopTest, CallMsgFilterAsksEveryRunningLoopInnermostFirst) {
  TestWindow window;
  MessageLoop outer, inner;
  std::string trace;
  RecordingFilter outer_filter("outer", &trace, false);
  RecordingFilter inner_filter("inner", &trace, false);
  outer.AddMessageFilter(&outer_filter);
  inner.AddMessageFilter(&inner_filter);
  // Starts as TRUE so that the FALSE expected at the end must come from CallMsgFilterW.
  BOOL consumed = TRUE;
  window.SetHandler([&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == kStartInner) {
      PostMessageW(window.hwnd(), WM_APP + 5, 0, 0);
      inner.Run();
      outer.Quit();
    } else if (msg == WM_APP + 5) {
      // The probe is never queued; it reaches the filters through CallMsgFilterW alone. The call
      // is made while inner runs, because a loop that is not running is not asked.
      MSG probe{window.hwnd(), kNote, 0, 0, 0, {}};
      consumed = CallMsgFilterW(&probe, MSGF_MENU);
      inner.Quit();
    }
    return std::nullopt;
  });
  PostMessageW(window.hwnd(), kStartInner, 0, 0);
  outer.Run();
  EXPECT_EQ(trace, "inner;outer;");
  EXPECT_FALSE(consumed);
}

TEST(MessageLoopTest, QuitFromAnotherThreadWakesABlockedLoop) {
  MessageLoop loop;
  std::thread later([&] {
    // Gives Run time to block on its empty queue, so that the quit has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop.Quit(9);
  });
  EXPECT_EQ(loop.Run(), 9);
  later.join();
}

class CountingIdle : public IdleHandler {
 public:
  void OnIdle() override { ++calls; }
  int calls = 0;
};

TEST(MessageLoopTest, IdleHandlersRunWhenTheQueueIsEmpty) {
  MessageLoop loop;
  CountingIdle idle;
  loop.AddIdleHandler(&idle);
  TestWindow window;
  window.SetHandler([&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == kNote) loop.Quit();
    return std::nullopt;
  });
  struct PostOnIdle : IdleHandler {
    HWND target;
    bool posted = false;
    void OnIdle() override {
      // The kNote that quits the loop comes from here, so Run would not return if idle handlers
      // were not called.
      if (!posted) PostMessageW(target, kNote, 0, 0);
      posted = true;
    }
  } poster;
  poster.target = window.hwnd();
  loop.AddIdleHandler(&poster);
  loop.Run();
  EXPECT_GE(idle.calls, 1);
  EXPECT_TRUE(loop.RemoveIdleHandler(&idle));
  EXPECT_FALSE(loop.RemoveIdleHandler(&idle));
}

}  // namespace
}  // namespace sarnovel::platform
