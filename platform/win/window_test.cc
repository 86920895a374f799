/*
 * Drives window creation, destruction, geometry, stacking, show states, procedures, lookup,
 * enabling and text through the Win32-style calls, and checks both the resulting state and the
 * messages each window saw. A TestWindow owns one window, records its messages, and destroys the
 * window when it goes out of scope, so the order of declarations also sets the order of teardown.
 * Input state and the monitor list are shared between tests, which is why the fixture resets them
 * first. Some tests add threads, because a window belongs to the thread that made it while lookups
 * and posts may come from others.
 */
#include "platform/win/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "platform/os/win_error.h"
#include "platform/win/input_state.h"
#include "platform/win/monitor.h"
#include "platform/win/test_window.h"

namespace sarnovel::platform {
namespace {

using testing::TestWindow;

class WindowTest : public ::testing::Test {
 protected:
  // Tests that install an 800 by 600 monitor do not undo it, so replacing the list here keeps
  // their layout from reaching the next test.
  void SetUp() override {
    ResetInputStateForTesting();
    SetMonitors({});
  }
};

TEST_F(WindowTest, CreationSendsItsMessagesInOrderWithTheCreateParameters) {
  TestWindow window(WS_POPUP | WS_VISIBLE, WS_EX_NOACTIVATE, nullptr, u"title", {10, 20, 110, 70});
  ASSERT_NE(window.hwnd(), nullptr);
  // Messages() keeps just the listed ids from the log, so other messages arriving in between do
  // not break the comparison.
  EXPECT_EQ(window.Messages({WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}),
            (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}));
  EXPECT_EQ(GetWindowLongPtrW(window.hwnd(), GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&window));
  RECT r;
  ASSERT_TRUE(GetWindowRect(window.hwnd(), &r));
  EXPECT_EQ(r, (RECT{10, 20, 110, 70}));
  EXPECT_TRUE(IsWindowVisible(window.hwnd()));
  EXPECT_EQ(GetWindowTitle(window.hwnd()), u"title");
  EXPECT_EQ(GetWindowClass(window.hwnd()), testing::kTestWindowClass);
}

// Returning -1 from WM_CREATE vetoes the window. WM_NCCREATE still gets the default answer, so
// creation is well under way when the refusal comes and has to be rolled back.
LRESULT RefuseCreate(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  return msg == WM_CREATE ? -1 : DefWindowProcW(hwnd, msg, w, l);
}

TEST_F(WindowTest, CreationFailsForUnknownClassesParentsAndRefusals) {
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), kErrorCannotFindWndClass);
  // The class must exist before the next call, so that the missing parent of a WS_CHILD window is
  // what makes it fail, not an unknown class.
  TestWindow::Register(testing::kTestWindowClass);
  EXPECT_EQ(CreateWindowExW(0, testing::kTestWindowClass, u"", WS_CHILD, 0, 0, 1, 1, nullptr, 0, nullptr), nullptr);
  WNDCLASSEXW wc;
  wc.lpfnWndProc = &RefuseCreate;
  wc.lpszClassName = u"RefusingClass";
  ASSERT_NE(RegisterClassExW(&wc), 0u);
  wc.lpszClassName = u"REFUSINGclass";
  EXPECT_EQ(RegisterClassExW(&wc), 0u) << "class names ignore ASCII case";
  EXPECT_EQ(GetLastError(), kErrorClassAlreadyExists);
  EXPECT_EQ(CreateWindowExW(0, u"refusingclass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr), nullptr);
  // A refused window must leave nothing behind that a lookup could still find.
  EXPECT_EQ(FindWindowW(u"RefusingClass", nullptr), nullptr);
}

TEST_F(WindowTest, DestructionOrderAndStaleHandles) {
  std::string trace;
  auto owner = std::make_unique<TestWindow>(WS_POPUP, 0, nullptr, u"owner");
  TestWindow owned(WS_POPUP, 0, owner->hwnd(), u"owned");
  TestWindow child(WS_CHILD, 0, owner->hwnd(), u"child");
  TestWindow grandchild(WS_CHILD, 0, child.hwnd(), u"grandchild");
  EXPECT_EQ(GetWindow(owned.hwnd(), GW_OWNER), owner->hwnd());
  EXPECT_EQ(GetParent(grandchild.hwnd()), child.hwnd());
  // Returning nullopt lets normal handling go on, so tracing does not change the destruction it
  // observes. The title is read during WM_NCDESTROY too, so it must still be available then.
  auto tracer = [&trace](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_DESTROY || msg == WM_NCDESTROY) {
      trace += std::string(msg == WM_DESTROY ? "D:" : "N:");
      for (char16_t c : GetWindowTitle(hwnd)) trace += static_cast<char>(c);
      trace += ";";
    }
    return std::nullopt;
  };
  for (TestWindow* w : {owner.get(), &owned, &child, &grandchild}) w->SetHandler(tracer);
  // The handle is copied out first because the TestWindow that holds it is deleted by the reset.
  HWND gone = owner->hwnd();
  owner.reset();
  // Owned windows go completely before their owner starts. Within the tree WM_DESTROY runs from
  // parent to child, and WM_NCDESTROY runs back from grandchild to owner.
  EXPECT_EQ(trace, "D:owned;N:owned;D:owner;D:child;D:grandchild;N:grandchild;N:child;N:owner;");
  for (HWND h : {gone, owned.hwnd(), child.hwnd(), grandchild.hwnd()}) EXPECT_FALSE(IsWindow(h));
  TestWindow fresh;
  EXPECT_NE(fresh.hwnd(), gone) << "handles are never reused";
}

TEST_F(WindowTest, OnlyTheOwningThreadDestroysAWindow) {
  TestWindow window;
  std::thread([&] {
    EXPECT_FALSE(DestroyWindow(window.hwnd()));
    // The error is read on the thread that made the call, since the last error is kept per thread.
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  }).join();
  EXPECT_TRUE(IsWindow(window.hwnd()));
}

TEST_F(WindowTest, GeometryOfTopLevelAndChildWindows) {
  TestWindow parent(WS_POPUP, 0, nullptr, u"", {100, 200, 500, 600});
  TestWindow child(WS_CHILD, 0, parent.hwnd(), u"", {10, 20, 60, 70});
  RECT r;
  ASSERT_TRUE(GetWindowRect(child.hwnd(), &r));
  // A child's rectangle is relative to its parent's client area: 100+10 and 200+20 give the corner
  // (110, 220), and the size stays 50 by 50.
  EXPECT_EQ(r, (RECT{110, 220, 160, 270}));
  ASSERT_TRUE(GetClientRect(child.hwnd(), &r));
  EXPECT_EQ(r, (RECT{0, 0, 50, 50}));
  POINT p{5, 5};
  ASSERT_TRUE(ClientToScreen(child.hwnd(), &p));
  // The child's client origin is (110, 220) on screen, so (5, 5) becomes (115, 225); subtracting
  // the parent's (100, 200) below then gives (15, 25).
  EXPECT_EQ(p, (POINT{115, 225}));
  ASSERT_TRUE(ScreenToClient(parent.hwnd(), &p));
  EXPECT_EQ(p, (POINT{15, 25}));

  parent.ClearLog();
  // SWP_NOMOVE makes the zero position count for nothing, so only the size changes and no WM_MOVE
  // may appear.
  ASSERT_TRUE(SetWindowPos(parent.hwnd(), nullptr, 0, 0, 300, 300, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE));
  EXPECT_EQ(parent.Messages({WM_MOVE, WM_SIZE}), std::vector<UINT>{WM_SIZE});
  EXPECT_EQ(parent.Log().back().lparam, MAKELPARAM(300, 300));
  parent.ClearLog();
  // The window is already 300 by 300, so this changes just the position and must not send WM_SIZE.
  ASSERT_TRUE(MoveWindow(parent.hwnd(), 0, 0, 300, 300, TRUE));
  EXPECT_EQ(parent.Messages({WM_MOVE, WM_SIZE}), std::vector<UINT>{WM_MOVE});
  ASSERT_TRUE(GetWindowRect(child.hwnd(), &r));
  EXPECT_EQ(r, (RECT{10, 20, 60, 70})) << "children move with their parent";
  // The parent now covers 0 to 300 both ways and the child 10 to 60 by 20 to 70, so (15, 25) lies
  // in both, while (250, 250) lies in the parent alone.
  EXPECT_EQ(WindowFromPoint({15, 25}), nullptr) << "hidden windows are not hit";
  ShowWindow(parent.hwnd(), SW_SHOWNA);
  EXPECT_EQ(WindowFromPoint({15, 25}), parent.hwnd()) << "the child itself is still hidden";
  ShowWindow(child.hwnd(), SW_SHOWNA);
  EXPECT_EQ(WindowFromPoint({15, 25}), child.hwnd());
  EXPECT_EQ(WindowFromPoint({250, 250}), parent.hwnd());
}

TEST_F(WindowTest, ZOrderKeepsTopmostWindowsInFront) {
  TestWindow a(WS_POPUP, 0, nullptr, u"a");
  TestWindow b(WS_POPUP, 0, nullptr, u"b");
  TestWindow topmost(WS_POPUP, WS_EX_TOPMOST, nullptr, u"t");
  TestWindow c(WS_POPUP, 0, nullptr, u"c");
  // Walks the top-level windows from front to back. Only one-letter titles are kept, so any other
  // window in the list does not disturb the result.
  auto order = [] {
    std::u16string s;
    for (HWND h = GetTopWindow(nullptr); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
      std::u16string title = GetWindowTitle(h);
      if (title.size() == 1) s += title;
    }
    return s;
  };
  // A new window enters at the front of its own band: c, b, a by reverse age, with the topmost t
  // ahead although c was made after it.
  EXPECT_EQ(order(), u"tcba");
  // HWND_TOP reaches the front of the ordinary band only, so a passes c and b but stays behind t.
  SetWindowPos(a.hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(order(), u"tacb");
  SetWindowPos(b.hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(order(), u"btac");
  EXPECT_NE(GetWindowLongPtrW(b.hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  // HWND_BOTTOM also takes the window out of the topmost band, or t could not end up behind a and
  // c.
  SetWindowPos(topmost.hwnd(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(order(), u"bact");
  // The second argument names the window to be placed behind. c already follows a, so nothing
  // moves; the reverse call below swaps them.
  SetWindowPos(c.hwnd(), a.hwnd(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(order(), u"bact");
  SetWindowPos(a.hwnd(), c.hwnd(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(order(), u"bcat");
}

TEST_F(WindowTest, ShowMinimiseMaximiseAndRestore) {
  SetMonitors({{{0, 0, 800, 600}, {0, 0, 800, 560}, true}});
  TestWindow window(WS_POPUP, 0, nullptr, u"", {50, 50, 250, 150});
  HWND h = window.hwnd();
  // ShowWindow returns whether the window was visible before the call, not whether it succeeded,
  // hence false and then true.
  EXPECT_FALSE(ShowWindow(h, SW_SHOW));
  EXPECT_TRUE(ShowWindow(h, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(h));
  ShowWindow(h, SW_SHOWMAXIMIZED);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r, (RECT{0, 0, 800, 560})) << "maximised fills the work area";
  EXPECT_TRUE(IsZoomed(h));
  ShowWindow(h, SW_RESTORE);
  GetWindowRect(h, &r);
  EXPECT_EQ(r, (RECT{50, 50, 250, 150}));
  ShowWindow(h, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(h));
  SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsIconic(h));
  EXPECT_TRUE(ShowWindow(h, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(h));
  // Only the first show and the final hide change visibility. The repeated show, maximise,
  // minimise and restore steps must not add a WM_SHOWWINDOW.
  EXPECT_EQ(window.Count(WM_SHOWWINDOW), 2);
}

// The display layer moves where a maximised window returns to (a scale change while maximised).
TEST_F(WindowTest, AMaximisedWindowsNormalRectIsWhereItIsRestored) {
  SetMonitors({{{0, 0, 800, 600}, {0, 0, 800, 560}, true}});
  TestWindow window(WS_POPUP, 0, nullptr, u"", {50, 50, 250, 150});
  HWND h = window.hwnd();
  ShowWindow(h, SW_SHOW);
  RECT r;
  EXPECT_FALSE(SetNormalRect(h, {10, 20, 410, 320})) << "not maximised: its rectangle is its own";
  ASSERT_TRUE(GetNormalRect(h, &r));
  EXPECT_EQ(r, (RECT{50, 50, 250, 150}));
  ShowWindow(h, SW_SHOWMAXIMIZED);
  // A plain resize would normally define the window's own rectangle; while maximised it must leave
  // the restore rectangle alone.
  SetWindowPos(h, nullptr, 0, 0, 800, 560, SWP_NOZORDER | SWP_NOACTIVATE);  // resized while maximised
  ASSERT_TRUE(GetNormalRect(h, &r));
  EXPECT_EQ(r, (RECT{50, 50, 250, 150})) << "kept while maximised";
  EXPECT_TRUE(SetNormalRect(h, {10, 20, 410, 320}));
  GetWindowRect(h, &r);
  EXPECT_EQ(r, (RECT{0, 0, 800, 560})) << "the window itself stays maximised";
  ShowWindow(h, SW_RESTORE);
  GetWindowRect(h, &r);
  EXPECT_EQ(r, (RECT{10, 20, 410, 320}));
}

TEST_F(WindowTest, VisibilityFollowsAncestors) {
  TestWindow parent(WS_POPUP);
  // WS_VISIBLE is the child's own flag. It counts only once the whole parent chain is visible, so
  // showing the parent is enough to reveal the child.
  TestWindow child(WS_CHILD | WS_VISIBLE, 0, parent.hwnd());
  EXPECT_FALSE(IsWindowVisible(child.hwnd()));
  ShowWindow(parent.hwnd(), SW_SHOWNA);
  EXPECT_TRUE(IsWindowVisible(child.hwnd()));
}

// A window procedure is a plain function pointer and cannot capture, so the previous procedure is
// kept in a global for Wrapper to call.
WNDPROC g_original = nullptr;
LRESULT Wrapper(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  // The added 1000 proves that both procedures ran: the handler's 5 comes back as 1005, and as 5
  // again once the original is restored.
  if (msg == WM_APP) return 1000 + CallWindowProcW(g_original, hwnd, msg, w, l);
  return CallWindowProcW(g_original, hwnd, msg, w, l);
}

TEST_F(WindowTest, ReplacingTheWindowProcedureChainsToTheOriginal) {
  TestWindow window;
  window.SetHandler([](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    return msg == WM_APP ? std::optional<LRESULT>(5) : std::nullopt;
  });
  g_original =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window.hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Wrapper)));
  ASSERT_NE(g_original, nullptr);
  EXPECT_EQ(SendMessageW(window.hwnd(), WM_APP, 0, 0), 1005);
  SetWindowLongPtrW(window.hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_original));
  EXPECT_EQ(SendMessageW(window.hwnd(), WM_APP, 0, 0), 5);
}

TEST_F(WindowTest, FindWindowMatchesClassWithoutCaseAndTitleExactly) {
  TestWindow back(WS_POPUP, 0, nullptr, u"Main");
  // Created later, so it stands in front of "Main" and is the one a search by class alone must
  // return.
  TestWindow front(WS_POPUP, 0, nullptr, u"Other");
  struct Case {
    const char* name;
    const char16_t* cls;
    const char16_t* title;
    HWND expected;
  } cases[] = {
      {"class and title", u"brevalotestwindow", u"Main", back.hwnd()},
      {"title differs in case", nullptr, u"main", nullptr},
      {"any class", nullptr, u"Main", back.hwnd()},
      {"any title takes the front window", testing::kTestWindowClass, nullptr, front.hwnd()},
      {"unknown class", u"Nope", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindWindowW(c.cls, c.title), c.expected);
  }
  HWND from_thread = nullptr;
  // The searching thread owns no windows, which shows that the lookup covers those of other
  // threads.
  std::thread([&] { from_thread = FindWindowW(nullptr, u"Main"); }).join();
  EXPECT_EQ(from_thread, back.hwnd());
}

TEST_F(WindowTest, EnableWindowReportsThePreviousStateAndNotifiesChanges) {
  TestWindow window(WS_POPUP | WS_VISIBLE);
  SetFocus(window.hwnd());
  ASSERT_EQ(GetFocus(), window.hwnd());
  // EnableWindow returns whether the window was disabled before the call: false at first, true the
  // second time. That second call changes nothing and so sends no further WM_ENABLE.
  EXPECT_FALSE(EnableWindow(window.hwnd(), FALSE));
  EXPECT_TRUE(EnableWindow(window.hwnd(), FALSE));
  EXPECT_EQ(window.Count(WM_ENABLE), 1);
  EXPECT_EQ(GetFocus(), nullptr) << "a disabled window loses the focus";
  EXPECT_EQ(SetFocus(window.hwnd()), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_TRUE(EnableWindow(window.hwnd(), TRUE));
  EXPECT_TRUE(IsWindowEnabled(window.hwnd()));
  EXPECT_EQ(window.Count(WM_ENABLE), 2);
}

TEST_F(WindowTest, TextsAreTruncatedToTheBuffer) {
  TestWindow window(WS_POPUP, 0, nullptr, u"abcdef");
  char16_t buffer[4];
  // The buffer size includes the terminator, so four units hold three characters, and the return
  // value leaves the terminator out.
  EXPECT_EQ(GetWindowTextW(window.hwnd(), buffer, 4), 3);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  EXPECT_TRUE(SetWindowTextW(window.hwnd(), u"xy"));
  EXPECT_EQ(GetWindowTextLengthW(window.hwnd()), 2);
  EXPECT_EQ(SendMessageW(window.hwnd(), WM_GETTEXTLENGTH, 0, 0), 2);
  EXPECT_EQ(GetClassNameW(window.hwnd(), buffer, 4), 3);
  EXPECT_EQ(GetWindowTextW(nullptr, buffer, 4), 0);
  // The class name was in the buffer before, so a zero here means the failed call wrote an empty
  // string rather than leaving old text.
  EXPECT_EQ(buffer[0], 0);
}

TEST_F(WindowTest, HandlesStayValidToCheckWhileOtherThreadsCreateAndDestroy) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  std::mutex mu;
  std::vector<HWND> seen;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        TestWindow w(WS_POPUP, 0, nullptr, u"churn");
        // Declared after the window, so the lock is released before the window is destroyed. Each
        // handle is published while alive and goes stale moments later, which is the race the
        // checking thread needs.
        std::lock_guard lock(mu);
        seen.push_back(w.hwnd());
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop) {
      std::vector<HWND> copy;
      {
        // The list is copied under the lock so that the window calls below run without it and
        // really overlap with creation and destruction.
        std::lock_guard lock(mu);
        copy = seen;
      }
      for (HWND h : copy) {
        // The results are ignored because a handle may die between any two calls; the calls just
        // have to cope with that.
        IsWindow(h);
        PostMessageW(h, WM_NULL, 0, 0);
        FindWindowW(nullptr, u"churn");
      }
    }
  });
  // The first three threads create windows and the last one checks. It is stopped only after they
  // finish, so it runs throughout the churn, and seen needs no lock once all are joined.
  for (int t = 0; t < 3; ++t) threads[t].join();
  stop = true;
  threads.back().join();
  for (HWND h : seen) EXPECT_FALSE(IsWindow(h));
}

}  // namespace
}  // namespace sarnovel::platform
