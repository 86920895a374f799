/*
 * Checks which window receives what when CSimpleWnd objects and a message-only SHostWnd get posts,
 * timers and broadcasts, and what happens when they are destroyed. The tests post messages, then
 * drain the queue with RunUntilIdle or move a fake clock with Advance, and only then compare the
 * recorded messages. HiddenWindow and RecordingHost work as a pair: the first offers a message to
 * the second, whose return value decides whether the hidden window handles it too.
 */
#include "kit/popup/simple_wnd.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/host/host_backend.h"
#include "kit/host/shostwnd.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "platform/os/win_error.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/registered_message.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

constexpr UINT kTrayCallback = 0x472;

// A host window whose message map records what reaches it, the way the main window takes the
// tray window's commands.
class RecordingHost : public SHostWnd {
 public:
  // Opens the protected handler to another window. The hwnd passed along is the forwarding
  // window's, not this host's.
  bool Forward(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    return ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }
  std::vector<std::pair<UINT, WPARAM>> seen;
  UINT taskbar_created = pw::RegisterWindowMessageW(u"TaskbarCreated");

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == pw::WM_COMMAND || msg == kTrayCallback || msg == taskbar_created) {
      // Recorded before the return value is chosen, so a tray callback shows up here even though
      // the host declines it.
      seen.emplace_back(msg, wparam);
      result = 0;
      return msg != kTrayCallback;  // the host leaves the clicks to the hidden window
    }
    return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }
};

// A hidden window that offers commands to a host's message map first and deletes itself after
// its last message, as the tray's hidden window does.
class HiddenWindow : public CSimpleWnd {
 public:
  // The counter belongs to the test because it is read after this object is gone. Instances must
  // come from new, since OnFinalMessage deletes them.
  HiddenWindow(RecordingHost* host, int* finals) : host_(host), finals_(finals) {}
  std::vector<UINT> own;  // what reached this window's own handling

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == pw::WM_COMMAND || msg == kTrayCallback) {
      // A true answer ends the handling here. A declined tray callback falls through to the list
      // below.
      if (host_->Forward(hwnd, msg, wparam, lparam, result)) return true;
    }
    if (msg == pw::WM_TIMER || msg == kTrayCallback || msg == pw::WM_APP) {
      own.push_back(msg);
      result = 0;
      return true;
    }
    return false;
  }
  void OnFinalMessage(HWND) override {
    ++*finals_;
    delete this;
  }

 private:
  RecordingHost* host_;
  int* finals_;
};

class SimpleWindows : public ::testing::Test {
 protected:
  SimpleWindows() { pw::ResetInputStateForTesting(); }
  // The body runs before the member `app` is destroyed, so messages still queued are handled while
  // the app exists.
  ~SimpleWindows() override { kit::test::RunUntilIdle(); }
  testing::TestApp app;
};

TEST_F(SimpleWindows, AMessageOnlyWindowTakesPostsAndTimersForwardsToItsHostAndEndsOnce) {
  kit::test::FakeClockScope clock;
  RecordingHost host;
  ASSERT_NE(host.Create(), nullptr);
  int finals = 0;
  auto* hidden = new HiddenWindow(&host, &finals);
  ASSERT_NE(hidden->Create(u"shell_nofity_msg_windows", 0, 0, 0, 0, 0, 0, pw::HWND_MESSAGE), nullptr);
  // Kept apart from the object, which deletes itself before the last checks use the handle.
  const HWND h = hidden->m_hWnd;
  EXPECT_EQ(hidden->Create(u"again", 0, 0, 0, 0, 0, 0, pw::HWND_MESSAGE), nullptr) << "one window per object";

  EXPECT_TRUE(hidden->PostMessage(pw::WM_APP));
  EXPECT_EQ(hidden->SetTimer(8, 200), 8u);
  // One millisecond short of the 200 ms period: the posted WM_APP has arrived, the timer has not.
  // The next Advance completes the period.
  kit::test::Advance(clock, 199);
  EXPECT_EQ(hidden->own, (std::vector<UINT>{pw::WM_APP}));
  kit::test::Advance(clock, 1);
  EXPECT_EQ(hidden->own, (std::vector<UINT>{pw::WM_APP, pw::WM_TIMER}));
  EXPECT_TRUE(hidden->KillTimer(8));

  // The host takes the command and declines the callback, so both land in `seen` but only the
  // callback is added to `own`.
  pw::PostMessageW(h, pw::WM_COMMAND, 43, 0);
  pw::PostMessageW(h, kTrayCallback, 100, pw::WM_RBUTTONDOWN);
  kit::test::RunUntilIdle();
  EXPECT_EQ(host.seen, (std::vector<std::pair<UINT, WPARAM>>{{pw::WM_COMMAND, 43}, {kTrayCallback, 100}}));
  EXPECT_EQ(hidden->own.back(), kTrayCallback) << "what the host leaves reaches the window";

  // FindWindowW searches top-level windows, and a message-only window is not one, so neither its
  // title nor its class finds it.
  EXPECT_EQ(pw::FindWindowW(nullptr, u"shell_nofity_msg_windows"), nullptr);
  EXPECT_EQ(pw::FindWindowW(u"SOUI_SimpleWnd", nullptr), nullptr);
  // Emptied so that the next comparison sees the broadcast alone. `own` stays as it is: WM_APP,
  // WM_TIMER and the callback make the 3 expected below.
  host.seen.clear();
  pw::PostMessageW(pw::HWND_BROADCAST, host.taskbar_created, 0, 0);
  kit::test::RunUntilIdle();
  EXPECT_EQ(host.seen, (std::vector<std::pair<UINT, WPARAM>>{{host.taskbar_created, 0}}));
  EXPECT_EQ(hidden->own.size(), 3u) << "the broadcast never reaches a message-only window";

  // HiddenWindow leaves WM_CLOSE to DefWindowProcW, which destroys the window; WM_NCDESTROY then
  // leads to OnFinalMessage. `hidden` dangles from here on, so only `h` and `finals` are used.
  pw::PostMessageW(h, pw::WM_CLOSE, 0, 0);
  kit::test::RunUntilIdle();
  EXPECT_FALSE(pw::IsWindow(h));
  EXPECT_EQ(finals, 1);
}

TEST_F(SimpleWindows, AFullQueueRefusesThePostAndTheSenderKeepsItsRecord) {
  struct Counter : CSimpleWnd {
    int received = 0;
    bool ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM lparam, LRESULT& result) override {
      if (msg != pw::WM_APP) return false;
      // An accepted post passes ownership of the string to the receiver, which frees it here.
      delete reinterpret_cast<std::u16string*>(lparam);
      ++received;
      result = 0;
      return true;
    }
  } window;
  ASSERT_NE(window.Create(u"", 0, 0, 0, 0, 0, 0, pw::HWND_MESSAGE), nullptr);
  int posted = 0;
  // Nothing is pumped inside the loop, so the queue only grows: posts 1 to 10000 succeed and the
  // next one is refused, which ends the loop.
  for (;;) {
    auto* record = new std::u16string(u"a task's record");
    if (!window.PostMessage(pw::WM_APP, 0, reinterpret_cast<LPARAM>(record))) {
      EXPECT_EQ(pw::GetLastError(), pw::kErrorNotEnoughQuota);
      delete record;  // a refused post leaves the record with the sender
      break;
    }
    // Also bounds the loop, should a post never be refused.
    ASSERT_LE(++posted, 10000);
  }
  EXPECT_EQ(posted, 10000);
  kit::test::RunUntilIdle(20000);
  EXPECT_EQ(window.received, 10000);
  // Once drained, the queue accepts posts again. The run that follows lets the handler free this
  // last string.
  EXPECT_TRUE(window.PostMessage(pw::WM_APP, 0, reinterpret_cast<LPARAM>(new std::u16string)));
  kit::test::RunUntilIdle();
}

TEST_F(SimpleWindows, ADestroyedObjectTakesItsWindowAlongWithoutAFinalCallIntoIt) {
  HWND h = nullptr;
  {
    // The inner block ends the object's life while its window is still open; `h` was copied out to
    // ask afterwards whether the window went with it.
    CSimpleWnd window;
    h = window.Create(u"t", pw::WS_POPUP, 0, 0, 0, 10, 10, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(window.IsWindow());
  }
  EXPECT_FALSE(pw::IsWindow(h));
}

// A backend that counts every call a host makes to it.
class CountingBackend : public IHostBackend {
 public:
  // Installed for as long as the object lives. The test declares it before its hosts, so they are
  // destroyed first, while it is still in place.
  CountingBackend() { SetHostBackend(this); }
  ~CountingBackend() override { SetHostBackend(nullptr); }
  void Present(HWND hwnd, IBitmap*, const std::vector<RECT>&, BYTE) override { calls.push_back(hwnd); }
  void Forget(HWND hwnd) override { calls.push_back(hwnd); }
  std::vector<HWND> calls;
};

class MessageHost : public SHostWnd {
 public:
  using SHostWnd::SHostWnd;
  std::vector<std::pair<UINT, WPARAM>> seen;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    // Only timer 100, which the test sets itself, is recorded; other timer ids go on to SHostWnd.
    if (msg == pw::WM_APP + 1 || (msg == pw::WM_TIMER && wparam == 100)) {
      seen.emplace_back(msg, wparam);
      result = 0;
      return true;
    }
    return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }
};

TEST_F(SimpleWindows, AMessageOnlyHostTakesPostsAndTimersButNeverPaintsOrReachesTheBackend) {
  kit::test::FakeClockScope clock;
  CountingBackend backend;
  // The control case: it shows that this layout does reach the backend when visible, which gives
  // the empty list at the end its meaning.
  MessageHost visible(u"LAYOUT:host_fit");
  ASSERT_NE(visible.Create(), nullptr);
  pw::ShowWindow(visible.GetHwnd(), pw::SW_SHOW);
  kit::test::RunUntilIdle();
  ASSERT_FALSE(backend.calls.empty()) << "an ordinary host of the same layout presents";
  backend.calls.clear();

  MessageHost host(u"LAYOUT:host_fit");
  const HWND hwnd = host.CreateEx(pw::HWND_MESSAGE, pw::WS_POPUP, 0, 0, 0, 0, 0);
  ASSERT_NE(hwnd, nullptr);
  RECT rc{};
  pw::GetClientRect(hwnd, &rc);
  EXPECT_EQ(rc.right, 120) << "it keeps its layout's size";
  pw::PostMessageW(hwnd, pw::WM_APP + 1, 7, 0);
  pw::SetTimer(hwnd, 100, 50, nullptr);
  // A repaint request and an alpha change, made on purpose: neither may lead to a paint or a
  // backend call on this host.
  host.GetRoot()->Invalidate();
  host.SetAlpha(100);
  kit::test::Advance(clock, 50);
  EXPECT_EQ(host.seen, (std::vector<std::pair<UINT, WPARAM>>{{pw::WM_APP + 1, 7}, {pw::WM_TIMER, 100}}));
  EXPECT_EQ(host.PaintCount(), 0);
  EXPECT_FALSE(pw::IsWindowVisible(hwnd));
  // Both hosts carry the same title, and the search must return the visible one.
  EXPECT_EQ(pw::FindWindowW(nullptr, pw::GetWindowTitle(hwnd).c_str()), visible.GetHwnd());
  // Destroyed before the last check, so that a Forget call made during destruction would be
  // counted as well.
  pw::DestroyWindow(hwnd);
  EXPECT_TRUE(backend.calls.empty());
}

}  // namespace
}  // namespace SOUI
