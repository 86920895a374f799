/*
 * Checks local hooking by sending a probe message to a test window and comparing the order in
 * which the handlers and the window's procedure log themselves. The fixture remembers the window's
 * procedure before any hook, so the tests can see when subclassing starts and ends. One test needs
 * no window and checks which message numbers are queued for remote delivery.
 */
#include "app/foundation/hooks/hook_window.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/test_window.h"

namespace sarnovel {
namespace {

namespace pw = platform;
using pw::testing::TestWindow;

constexpr pw::UINT kWindowProbe = pw::WM_USER + 11;
// Differs from the 0 and 1 the handlers return, so a match shows that the result came from the
// window's procedure.
constexpr pw::LRESULT kWindowProcResult = 8;

class HookWindowLocalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.SetHandler([this](pw::HWND, pw::UINT m, pw::WPARAM, pw::LPARAM) -> std::optional<pw::LRESULT> {
      if (m != kWindowProbe) return std::nullopt;
      log_.push_back("proc");
      return kWindowProcResult;
    });
    original_ = pw::GetWindowLongPtrW(window_.hwnd(), pw::GWLP_WNDPROC);
  }
  // Only the probe is logged, so other messages cannot disturb the log, but the chosen result is
  // returned for every message.
  HookHandler Record(std::string name, pw::LRESULT result) {
    return [this, name, result](pw::HWND, pw::UINT m, pw::WPARAM, pw::LPARAM) -> pw::LRESULT {
      if (m == kWindowProbe) log_.push_back(name);
      return result;
    };
  }
  pw::LRESULT Probe() { return pw::SendMessageW(window_.hwnd(), kWindowProbe, 0, 0); }
  pw::LONG_PTR Proc() const { return pw::GetWindowLongPtrW(window_.hwnd(), pw::GWLP_WNDPROC); }

  TestWindow window_;
  std::vector<std::string> log_;
  pw::LONG_PTR original_ = 0;
};

TEST_F(HookWindowLocalTest, PreAndPostHandlerRules) {
  struct Row {
    const char* name;
    pw::LRESULT pre0, pre1, post0, post1;
    std::vector<std::string> log;
  } rows[] = {
      {"all go on", 1, 1, 1, 1, {"pre0", "pre1", "proc", "post0", "post1"}},
      {"a pre-handler 0 skips later pre-handlers, not the procedure", 0, 1, 1, 1, {"pre0", "proc", "post0", "post1"}},
      {"a post-handler 0 skips later post-handlers", 1, 1, 0, 1, {"pre0", "pre1", "proc", "post0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::array<CHookWindow, 2> hooks;
    // Hooked in reverse, so the expected order can only come from the addresses: hooks[0] lies
    // below hooks[1] in the array.
    ASSERT_EQ(0, hooks[1].Hook(window_.hwnd(), Record("pre1", row.pre1), Record("post1", row.post1)));
    ASSERT_EQ(0, hooks[0].Hook(window_.hwnd(), Record("pre0", row.pre0), Record("post0", row.post0)));
    log_.clear();
    // The result stays 8 even in the row whose pre-handler returns 0.
    EXPECT_EQ(kWindowProcResult, Probe());
    EXPECT_EQ(row.log, log_);
    EXPECT_EQ(0, hooks[0].Unhook());
    EXPECT_NE(original_, Proc());  // the second still hooks it
    // Unhooking while another object remains leaves window() set; the last unhook clears it.
    EXPECT_EQ(window_.hwnd(), hooks[0].window());
    EXPECT_EQ(0, hooks[1].Unhook());
    EXPECT_EQ(original_, Proc());
    EXPECT_EQ(nullptr, hooks[1].window());
  }
}

TEST_F(HookWindowLocalTest, HandlersHookAndUnhookFromInside) {
  std::array<CHookWindow, 2> hooks;  // handlers run in address order: outer first
  CHookWindow& outer = hooks[0];
  CHookWindow& inner = hooks[1];
  bool inner_hooked = false;
  ASSERT_EQ(0, outer.Hook(
                   window_.hwnd(),
                   [&](pw::HWND w, pw::UINT m, pw::WPARAM, pw::LPARAM) -> pw::LRESULT {
                     if (m != kWindowProbe) return 1;
                     log_.push_back("outer");
                     if (!inner_hooked) {
                       inner_hooked = true;
                       EXPECT_EQ(0, inner.Hook(w, Record("inner", 1), nullptr));
                     } else {
                       // Both are removed during the second message, yet inner still runs for it,
                       // because the message works on copies of the tables taken before its first
                       // handler.
                       EXPECT_EQ(0, inner.Unhook());
                       EXPECT_EQ(0, outer.Unhook());
                     }
                     return 1;
                   },
                   nullptr));
  // The first message runs on the tables as they were: the new hook sees the next one.
  EXPECT_EQ(kWindowProcResult, Probe());
  EXPECT_EQ((std::vector<std::string>{"outer", "proc"}), log_);
  log_.clear();
  EXPECT_EQ(kWindowProcResult, Probe());
  EXPECT_EQ((std::vector<std::string>{"outer", "inner", "proc"}), log_);
  // The last unhook, made inside the handler, has already restored the procedure.
  EXPECT_EQ(original_, Proc());
  log_.clear();
  EXPECT_EQ(kWindowProcResult, Probe());
  EXPECT_EQ(std::vector<std::string>{"proc"}, log_);
}

TEST_F(HookWindowLocalTest, InvalidWindows) {
  CHookWindow hook;
  EXPECT_EQ(-1, hook.Hook(reinterpret_cast<pw::HWND>(0x4321), Record("pre", 1), nullptr));
  // The failed hook stored no window, so there is nothing valid to unhook.
  EXPECT_EQ(-1, hook.Unhook());
  EXPECT_EQ(nullptr, hook.window());
  EXPECT_EQ(original_, Proc());
  {
    TestWindow doomed;
    ASSERT_EQ(0, hook.Hook(doomed.hwnd(), Record("pre", 1), nullptr));
  }
  EXPECT_EQ(-1, hook.Unhook());  // the window died while hooked
}

TEST(HookWindowTest, OnlyDestroyCloseAndQuitAreQueued) {
  // Running past 31 also covers numbers too large for a shift of the 32-bit mask.
  for (pw::UINT m = 0; m < 40; ++m) {
    SCOPED_TRACE(m);
    const bool queued = m == pw::WM_DESTROY || m == pw::WM_CLOSE || m == pw::WM_QUIT;
    EXPECT_EQ(!queued, IsSyncRemoteMessage(m));
  }
  EXPECT_TRUE(IsSyncRemoteMessage(pw::WM_USER + 2));  // only numbers up to 18 are masked
}

}  // namespace
}  // namespace sarnovel
