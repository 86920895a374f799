/*
 * Tests subclassing by sending a probe message to a test window and comparing a global log and the
 * returned result. Recorder objects log their pre- and post-handlers and the window logs its own
 * procedure, so a log shows which steps ran and in what order. The tests also compare the window's
 * procedure pointer with the one saved before attaching, to see when it is replaced and restored.
 */
#include "app/foundation/hooks/hook_wnd_proc.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/test_window.h"

namespace sarnovel {
namespace {

namespace pw = platform;
using pw::testing::TestWindow;

constexpr pw::UINT kProbe = pw::WM_USER + 1;
// Unlike the 0, 1 and 2 that pre-handlers return here, so the result shows whether the window's
// procedure answered.
constexpr pw::LRESULT kProcResult = 5;

std::vector<std::string> g_log;

// The base destructor detaches, so a Recorder leaving scope removes its own handlers.
class Recorder : public CjHookWndProc {
 public:
  int index = 0;
  pw::LRESULT pre_result = 1;

 protected:
  pw::LRESULT OnPreWndProc(pw::HWND, pw::UINT m, pw::WPARAM, pw::LPARAM) override {
    if (m == kProbe) g_log.push_back("pre" + std::to_string(index));
    return pre_result;
  }
  pw::LRESULT OnPostWndProc(pw::HWND, pw::UINT m, pw::WPARAM, pw::LPARAM) override {
    if (m == kProbe) g_log.push_back("post" + std::to_string(index));
    return 0;  // ignored
  }
};

class HookWndProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is global and outlives each fixture, so it is emptied for every test.
    g_log.clear();
    window_.SetHandler([](pw::HWND, pw::UINT m, pw::WPARAM, pw::LPARAM) -> std::optional<pw::LRESULT> {
      if (m != kProbe) return std::nullopt;
      g_log.push_back("proc");
      return kProcResult;
    });
    original_ = pw::GetWindowLongPtrW(window_.hwnd(), pw::GWLP_WNDPROC);
  }
  pw::LRESULT Probe() { return pw::SendMessageW(window_.hwnd(), kProbe, 0, 0); }

  TestWindow window_;
  pw::LONG_PTR original_ = 0;
};

TEST_F(HookWndProcTest, HandlersRunInAddressOrderAroundThePreviousProcedure) {
  // Unless a handler returns 0, the last result decides: 1 then 2 returns 2 and skips the
  // procedure, while 2 then 1 calls it and returns 5. A first result of 0 ends the pre-handlers at
  // once, but both post-handlers still run.
  struct Row {
    const char* name;
    pw::LRESULT first, second;
    std::vector<std::string> log;
    pw::LRESULT result;
  } rows[] = {
      {"both go on", 1, 1, {"pre0", "pre1", "proc", "post0", "post1"}, kProcResult},
      {"first consumes", 0, 1, {"pre0", "post0", "post1"}, 0},
      {"last returns 2", 1, 2, {"pre0", "pre1", "post0", "post1"}, 2},
      {"first returns 2, last goes on", 2, 1, {"pre0", "pre1", "proc", "post0", "post1"}, kProcResult},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::array<Recorder, 2> hooks;  // hooks[0] has the lower address
    hooks[0].index = 0;
    hooks[1].index = 1;
    hooks[0].pre_result = row.first;
    hooks[1].pre_result = row.second;
    // Attach in reverse so the order cannot come from attach order.
    ASSERT_EQ(0, hooks[1].Attach(window_.hwnd()));
    ASSERT_EQ(0, hooks[0].Attach(window_.hwnd()));
    g_log.clear();
    EXPECT_EQ(row.result, Probe());
    EXPECT_EQ(row.log, g_log);
  }
  // No step above detaches explicitly: the array's destructors do it at the end of each row.
  EXPECT_EQ(original_, pw::GetWindowLongPtrW(window_.hwnd(), pw::GWLP_WNDPROC));
}

TEST_F(HookWndProcTest, DetachRestoresOnlyAfterTheLastObject) {
  Recorder a, b;
  ASSERT_EQ(0, a.Attach(window_.hwnd()));
  ASSERT_EQ(0, b.Attach(window_.hwnd()));
  const auto hooked = reinterpret_cast<pw::LONG_PTR>(&CjHookWndProc::HookWndProc);
  EXPECT_EQ(hooked, pw::GetWindowLongPtrW(window_.hwnd(), pw::GWLP_WNDPROC));
  EXPECT_EQ(-1, a.Attach(window_.hwnd()));  // already attached
  TestWindow other;
  // An attached object refuses another window too; it must be detached first.
  EXPECT_EQ(-1, a.Attach(other.hwnd()));
  EXPECT_EQ(0, a.Detach());
  EXPECT_EQ(nullptr, a.window());
  // b is still attached, so the shared procedure must stay.
  EXPECT_EQ(hooked, pw::GetWindowLongPtrW(window_.hwnd(), pw::GWLP_WNDPROC));
  EXPECT_EQ(0, b.Detach());
  EXPECT_EQ(original_, pw::GetWindowLongPtrW(window_.hwnd(), pw::GWLP_WNDPROC));
  // A second detach finds no entry and changes nothing.
  EXPECT_EQ(0, b.Detach());
  g_log.clear();
  EXPECT_EQ(kProcResult, Probe());
  EXPECT_EQ(std::vector<std::string>{"proc"}, g_log);
}

TEST_F(HookWndProcTest, NotAWindowAndTransparentObjects) {
  CjHookWndProc plain;
  EXPECT_EQ(-1, plain.Attach(reinterpret_cast<pw::HWND>(0x7777)));
  EXPECT_EQ(nullptr, plain.window());
  EXPECT_EQ(original_, pw::GetWindowLongPtrW(window_.hwnd(), pw::GWLP_WNDPROC));
  {
    CjHookWndProc attached(window_.hwnd());
    EXPECT_EQ(window_.hwnd(), attached.window());
    g_log.clear();
    // The default pre-handler returns 1, so the procedure runs and its 5 comes back.
    EXPECT_EQ(kProcResult, Probe());
    EXPECT_EQ(std::vector<std::string>{"proc"}, g_log);
  }
  EXPECT_EQ(original_, pw::GetWindowLongPtrW(window_.hwnd(), pw::GWLP_WNDPROC));
}

TEST_F(HookWndProcTest, AHandlerDetachingAnotherObjectSkipsIt) {
  std::array<CjHookWndProc, 2> objs;
  ASSERT_EQ(0, objs[0].AttachHandlers(
                   window_.hwnd(),
                   [&](pw::HWND, pw::UINT m, pw::WPARAM, pw::LPARAM) -> pw::LRESULT {
                     if (m == kProbe) {
                       g_log.push_back("pre0");
                       // When the walk looks for the object after objs[0], objs[1] is gone from
                       // both tables, so neither its pre-handler nor its post-handler runs.
                       objs[1].Detach();
                     }
                     return 1;
                   },
                   nullptr));
  ASSERT_EQ(0, objs[1].AttachHandlers(
                   window_.hwnd(),
                   [](pw::HWND, pw::UINT m, pw::WPARAM, pw::LPARAM) -> pw::LRESULT {
                     if (m == kProbe) g_log.push_back("pre1");
                     return 1;
                   },
                   [](pw::HWND, pw::UINT m, pw::WPARAM, pw::LPARAM) -> pw::LRESULT {
                     if (m == kProbe) g_log.push_back("post1");
                     return 1;
                   }));
  g_log.clear();
  EXPECT_EQ(kProcResult, Probe());
  EXPECT_EQ((std::vector<std::string>{"pre0", "proc"}), g_log);
  // Detached here so that the check below sees the restored procedure; the array's destructor
  // would come too late.
  objs[0].Detach();
  EXPECT_EQ(original_, pw::GetWindowLongPtrW(window_.hwnd(), pw::GWLP_WNDPROC));
}

}  // namespace
}  // namespace sarnovel
