// Host windows on a real X server (run under xvfb-run with a 1280x800x24 screen), driven by
// xdotool as a person would; a second connection inspects what the server holds.
#include "kit/x11/x11_backend.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/xml_doc.h"
#include "kit/layout/layout_units.h"
#include "kit/popup/smenuex.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "kit/x11/display_backend.h"
#include "platform/win/gdi.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/test_window.h"
#include "platform/win/window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "kit/testing/x11_driving.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

int ScreenDpi() {
  pw::HDC dc = pw::GetDC(nullptr);
  const int dpi = pw::GetDeviceCaps(dc, pw::LOGPIXELSX);
  pw::ReleaseDC(nullptr, dc);
  return dpi;
}

int Sh(const std::string& command) { return std::system(command.c_str()); }

// A host that records the window messages it gets.
class RecordingHost : public SHostWnd {
 public:
  using SHostWnd::SHostWnd;
  struct Msg {
    UINT msg;
    WPARAM w;
    LPARAM l;
  };
  std::vector<Msg> seen;
  bool move_on_press = false;         // a left press asks for a window move, as a caption does
  std::vector<bool> alt_at_key_down;  // GetKeyState(VK_MENU) as each WM_KEYDOWN was handled
  std::function<void(UINT)> hears;    // called with each message as it is handled
  std::vector<Msg> Of(std::initializer_list<UINT> kinds) const {
    std::vector<Msg> out;
    for (const Msg& m : seen) {
      for (UINT k : kinds) {
        if (m.msg == k) out.push_back(m);
      }
    }
    return out;
  }

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l, LRESULT& result) override {
    seen.push_back({msg, w, l});
    if (hears) hears(msg);
    if (msg == pw::WM_KEYDOWN) alt_at_key_down.push_back(pw::GetKeyState(pw::VK_MENU) < 0);
    if (msg == pw::WM_LBUTTONDOWN && move_on_press) pw::SendMessageW(hwnd, pw::WM_SYSCOMMAND, 0xF012, 0);
    return SHostWnd::ProcessWindowMessage(hwnd, msg, w, l, result);
  }
};

class X11Hosts : public ::testing::Test {
 protected:
  void SetUp() override {
    old_unit_ = GetDefaultUnit();
    SetDefaultUnit(LayoutUnit::dp);
    pw::ResetInputStateForTesting();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    backend_ = SX11Backend::Open(nullptr, SharedMemory());
    ASSERT_NE(backend_, nullptr);
    SetHostBackend(backend_.get());
    probe_ = XOpenDisplay(nullptr);
    ASSERT_NE(probe_, nullptr);
  }
  void TearDown() override {
    hosts_.clear();
    kit::test::RunUntilIdle();
    SetHostBackend(nullptr);
    backend_.reset();
    if (probe_) XCloseDisplay(probe_);
    SetDefaultUnit(old_unit_);
  }

  virtual bool SharedMemory() const { return true; }

  RecordingHost& Show(const char16_t* layout = u"LAYOUT:x11_main", int x = 100, int y = 80) {
    hosts_.push_back(std::make_unique<RecordingHost>(layout));
    RecordingHost& host = *hosts_.back();
    EXPECT_NE(host.Create(), nullptr);
    pw::SetWindowPos(host.GetHwnd(), nullptr, x, y, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    pw::ShowWindow(host.GetHwnd(), pw::SW_SHOW);
    EXPECT_TRUE(kit::test::RunUntil([&] { return MapState(host) == IsViewable; }));
    return host;
  }

  ::Window XOf(const SHostWnd& host) { return backend_->XWindowOf(host.GetHwnd()); }
  int MapState(const SHostWnd& host) {
    XWindowAttributes a{};
    if (!XOf(host) || !XGetWindowAttributes(probe_, XOf(host), &a)) return -1;
    return a.map_state;
  }
  XWindowAttributes Attributes(const SHostWnd& host) {
    XWindowAttributes a{};
    XGetWindowAttributes(probe_, XOf(host), &a);
    return a;
  }
  RECT XRect(const SHostWnd& host) {
    const XWindowAttributes a = Attributes(host);
    return RECT{a.x, a.y, a.x + a.width, a.y + a.height};
  }
  // The screen pixel (0xRRGGBB) as the server shows it.
  uint32_t ScreenPixel(int x, int y) {
    XImage* image = XGetImage(probe_, DefaultRootWindow(probe_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xDEADBEEF;
    const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }
  POINT ScreenCentreOf(SHostWnd& host, const char16_t* name) {
    const RECT r = kit::test::RectOf(host, name);
    POINT pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    pw::ClientToScreen(host.GetHwnd(), &pt);
    return pt;
  }
  ::Window XFocus() {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(probe_, &focus, &revert);
    return focus;
  }
  // The WM_ACTIVATE states (WA_*) the host was sent, in order.
  static std::vector<WPARAM> Activations(const RecordingHost& host) {
    std::vector<WPARAM> states;
    for (const auto& m : host.Of({pw::WM_ACTIVATE})) states.push_back(pw::LOWORD(static_cast<uintptr_t>(m.w)));
    return states;
  }
  // Runs xdotool in the background so the UI thread keeps pumping while it works.
  void XdoAsync(const std::string& args) { ASSERT_EQ(Sh("xdotool " + args + " &"), 0); }
  void Xdo(const std::string& args) { ASSERT_EQ(Sh("xdotool " + args), 0) << args; }

  testing::TestApp app_;
  std::unique_ptr<SX11Backend> backend_;
  Display* probe_ = nullptr;
  std::vector<std::unique_ptr<RecordingHost>> hosts_;
  LayoutUnit old_unit_{};
};

// Presenting through shared memory and through XPutImage.
class X11Presenting : public X11Hosts, public ::testing::WithParamInterface<bool> {
 protected:
  bool SharedMemory() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Paths, X11Presenting, ::testing::Values(true, false),
                         [](const auto& param_info) { return param_info.param ? "Shm" : "PutImage"; });

TEST_P(X11Presenting, ShownHostIsAnUndecoratedWindowWithItsHints) {
  EXPECT_EQ(backend_->UsesSharedMemory(), GetParam()) << "Xvfb is local: shared memory attaches";
  RecordingHost& host = Show();
  EXPECT_EQ(XRect(host), (RECT{100, 80, 500, 380}));
  EXPECT_EQ(Attributes(host).depth, 32);  // translucent: an ARGB visual
  EXPECT_FALSE(Attributes(host).override_redirect);

  Atom motif = XInternAtom(probe_, "_MOTIF_WM_HINTS", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  ASSERT_EQ(
      XGetWindowProperty(probe_, XOf(host), motif, 0, 5, False, AnyPropertyType, &type, &format, &count, &after, &data),
      Success);
  ASSERT_EQ(count, 5u);
  auto* hints = reinterpret_cast<long*>(data);
  EXPECT_EQ(hints[0] & 2, 2);  // decorations given ...
  EXPECT_EQ(hints[2], 0);      // ... and none
  XFree(data);

  XSizeHints size{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(probe_, XOf(host), &size, &supplied));
  EXPECT_TRUE(size.flags & PMinSize);
  EXPECT_EQ(size.min_width, 320);
  EXPECT_EQ(size.min_height, 240);

  Atom name = XInternAtom(probe_, "_NET_WM_NAME", False);
  ASSERT_EQ(
      XGetWindowProperty(probe_, XOf(host), name, 0, 64, False, AnyPropertyType, &type, &format, &count, &after, &data),
      Success);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), "清理 main");
  XFree(data);
  // WM_NAME as other programs read it: the same text, not its UTF-8 bytes taken for Latin-1.
  XTextProperty wm_name{};
  ASSERT_TRUE(XGetWMName(probe_, XOf(host), &wm_name));
  EXPECT_NE(wm_name.encoding, XA_STRING) << "not Latin-1";
  char** list = nullptr;
  int texts = 0;
  ASSERT_EQ(Xutf8TextPropertyToTextList(probe_, &wm_name, &list, &texts), Success);
  ASSERT_EQ(texts, 1);
  EXPECT_EQ(std::string(list[0]), "清理 main");
  XFreeStringList(list);
  XFree(wm_name.value);

  // The image reached the screen: the red button and the white background.
  const POINT go = ScreenCentreOf(host, u"go");
  EXPECT_TRUE(kit::test::RunUntil([&] { return ScreenPixel(go.x, go.y) == 0xFF0000; }));
  EXPECT_EQ(ScreenPixel(go.x + 100, go.y + 100), 0xFFFFFFu);

  pw::SetWindowTextW(host.GetHwnd(), u"renamed");
  kit::test::RunUntilIdle();
  // The change travels on the backend's connection; the probe's may read before the server has it.
  std::string title;
  EXPECT_TRUE(kit::test::RunUntil([&] {
    if (XGetWindowProperty(probe_, XOf(host), name, 0, 64, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success)
      return false;
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title == "renamed";
  })) << title;
}

TEST_P(X11Presenting, PopupIsOverrideRedirectAndOpaqueHostHasTheScreenDepth) {
  RecordingHost& main = Show();
  const POINT go = ScreenCentreOf(main, u"go");
  ASSERT_TRUE(kit::test::RunUntil([&] { return ScreenPixel(go.x, go.y) == 0xFF0000; }));
  hosts_.push_back(std::make_unique<RecordingHost>(u"LAYOUT:x11_popup"));
  RecordingHost& popup = *hosts_.back();
  // Over the main window's red button, which must come back when the popup goes.
  const RECT at{go.x - 100, go.y - 40, go.x + 60, go.y + 50};
  ASSERT_NE(popup.CreatePopup(main.GetHwnd(), at), nullptr);
  pw::ShowWindow(popup.GetHwnd(), pw::SW_SHOWNOACTIVATE);
  ASSERT_TRUE(kit::test::RunUntil([&] { return MapState(popup) == IsViewable; }));
  EXPECT_TRUE(Attributes(popup).override_redirect);
  EXPECT_EQ(Attributes(popup).depth, 24);
  EXPECT_EQ(XRect(popup), at);
  EXPECT_TRUE(kit::test::RunUntil([&] { return ScreenPixel(at.left + 40, at.top + 40) == 0x00FF00; }));
  EXPECT_EQ(ScreenPixel(at.left + 120, at.top + 40), 0xFFFFFFu) << "left transparent: the window colour, not black";
  EXPECT_EQ(pw::GetForegroundWindow(), main.GetHwnd());

  pw::ShowWindow(popup.GetHwnd(), pw::SW_HIDE);
  EXPECT_TRUE(kit::test::RunUntil([&] { return MapState(popup) == IsUnmapped; }));
  EXPECT_TRUE(kit::test::RunUntil([&] { return ScreenPixel(go.x, go.y) == 0xFF0000; }))
      << "exposed again, painted again";
  pw::DestroyWindow(popup.GetHwnd());
  kit::test::RunUntilIdle();
  XSync(probe_, False);
  EXPECT_EQ(backend_->XWindowOf(popup.GetHwnd()), 0u);
}

TEST_P(X11Presenting, ClickWithXdotoolReachesTheWidgetAndTheScreenShowsIt) {
  RecordingHost& host = Show();
  int clicks = 0;
  host.SetEventHook([&](EventArgs* e) {
    if (e->id == EVT_CMD && e->nameFrom == u"go") {
      ++clicks;
      host.GetRoot()->FindChildByName(u"mark")->SetAttribute(u"colorBkgnd", u"#00C000");
      host.GetRoot()->FindChildByName(u"mark")->Invalidate();
    }
    return false;
  });
  const POINT go = ScreenCentreOf(host, u"go");
  const POINT mark = ScreenCentreOf(host, u"mark");
  EXPECT_TRUE(kit::test::RunUntil([&] { return ScreenPixel(mark.x, mark.y) == 0x0000FF; }));
  XdoAsync("mousemove " + std::to_string(go.x) + " " + std::to_string(go.y) + " click 1");
  ASSERT_TRUE(kit::test::RunUntil([&] { return clicks == 1; }));
  EXPECT_TRUE(kit::test::RunUntil([&] { return ScreenPixel(mark.x, mark.y) == 0x00C000; }));

  std::filesystem::create_directories(KIT_X11_SHOTS);
  const std::string shot = std::string(KIT_X11_SHOTS) + (GetParam() ? "/click_shm.png" : "/click_putimage.png");
  ASSERT_EQ(Sh("import -window root " + shot), 0);
  EXPECT_GT(std::filesystem::file_size(shot), 0u);
  std::printf("screenshot: %s\n", shot.c_str());
}

TEST_F(X11Hosts, MouseAndKeysArriveAsWindowMessages) {
  RecordingHost& host = Show();
  const int cx = 100 + 300, cy = 80 + 200;  // client 300,200
  const struct {
    const char* xdo;
    std::vector<UINT> expected;  // the button, wheel, key and character messages, in order
  } cases[] = {
      {"click 1", {pw::WM_LBUTTONDOWN, pw::WM_LBUTTONUP}},
      {"click 3", {pw::WM_RBUTTONDOWN, pw::WM_RBUTTONUP}},
      {"click --repeat 2 --delay 60 1", {pw::WM_LBUTTONDOWN, pw::WM_LBUTTONUP, pw::WM_LBUTTONDBLCLK, pw::WM_LBUTTONUP}},
      {"click 4", {pw::WM_MOUSEWHEEL}},
      {"key ctrl+w", {pw::WM_KEYDOWN, pw::WM_KEYDOWN, pw::WM_CHAR, pw::WM_KEYUP, pw::WM_KEYUP}},
      {"type x", {pw::WM_KEYDOWN, pw::WM_CHAR, pw::WM_KEYUP}},
  };
  const std::initializer_list<UINT> kinds = {pw::WM_LBUTTONDOWN, pw::WM_LBUTTONUP, pw::WM_LBUTTONDBLCLK,
                                             pw::WM_RBUTTONDOWN, pw::WM_RBUTTONUP, pw::WM_MOUSEWHEEL,
                                             pw::WM_KEYDOWN,     pw::WM_KEYUP,     pw::WM_CHAR};
  Xdo("mousemove " + std::to_string(cx) + " " + std::to_string(cy));
  // Far apart in time, so one case's last press and the next case's first never pair.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdo);
    host.seen.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    XdoAsync(c.xdo);
    EXPECT_TRUE(kit::test::RunUntil([&] { return host.Of(kinds).size() >= c.expected.size(); }));
    kit::test::RunUntil([] { return false; }, 150);  // nothing more should follow
    std::vector<UINT> got;
    for (const auto& m : host.Of(kinds)) got.push_back(m.msg);
    EXPECT_EQ(got, c.expected);
  }

  // Packing: client coordinates for buttons, screen coordinates and +-120 for the wheel, the
  // virtual key and the character for keys.
  host.seen.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  XdoAsync("click 1 click 5 key ctrl+w");
  ASSERT_TRUE(kit::test::RunUntil([&] { return host.Of({pw::WM_CHAR}).size() == 1; }));
  const auto down = host.Of({pw::WM_LBUTTONDOWN}).at(0);
  EXPECT_EQ(down.l, pw::MAKELPARAM(300, 200));
  EXPECT_EQ(down.w & 1, 1u);  // MK_LBUTTON
  const auto wheel = host.Of({pw::WM_MOUSEWHEEL}).at(0);
  EXPECT_EQ(static_cast<int16_t>(pw::HIWORD(wheel.w)), -120);
  EXPECT_EQ(wheel.l, pw::MAKELPARAM(cx, cy));
  const auto keys = host.Of({pw::WM_KEYDOWN});
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].w, 0x11u);  // VK_CONTROL
  EXPECT_EQ(keys[1].w, static_cast<WPARAM>('W'));
  EXPECT_EQ(host.Of({pw::WM_CHAR}).at(0).w, 23u);
  POINT cursor{};
  pw::GetCursorPos(&cursor);
  EXPECT_EQ(cursor, (POINT{cx, cy}));

  // Leaving the window tells the host.
  host.seen.clear();
  XdoAsync("mousemove 1200 700");
  EXPECT_TRUE(kit::test::RunUntil([&] { return !host.Of({pw::WM_MOUSELEAVE}).empty(); }));

  // SetCursorPos moves the real pointer.
  pw::SetCursorPos(321, 234);
  ::Window root_ret, child_ret;
  int rx = 0, ry = 0, wx, wy;
  unsigned int mask;
  XQueryPointer(probe_, DefaultRootWindow(probe_), &root_ret, &child_ret, &rx, &ry, &wx, &wy, &mask);
  EXPECT_EQ(rx, 321);
  EXPECT_EQ(ry, 234);
}

// Alt goes down in the window and up where the program never hears it (another client's window
// has the keyboard, as during a manager's Alt+Tab) or where a disabled window refuses it: no
// key stays down, so an Escape after it is a plain Escape.
TEST_F(X11Hosts, AModifiersReleaseElsewhereLeavesNoKeyDown) {
  RecordingHost& host = Show();
  const HWND hwnd = host.GetHwnd();
  const ::Window other = XCreateSimpleWindow(probe_, DefaultRootWindow(probe_), 700, 500, 100, 100, 0, 0, 0);
  XMapWindow(probe_, other);
  XSync(probe_, False);
  auto focus = [&](::Window w) {
    XSetInputFocus(probe_, w, RevertToParent, CurrentTime);
    XSync(probe_, False);
  };
  auto alt_down_in_host = [&] {
    focus(XOf(host));
    XdoAsync("keydown alt");
    ASSERT_TRUE(kit::test::RunUntil([] { return pw::GetKeyState(pw::VK_MENU) < 0; }));
  };
  {
    SCOPED_TRACE("released in another client's window");
    alt_down_in_host();
    focus(other);
    Xdo("keyup alt");
    focus(XOf(host));
    host.alt_at_key_down.clear();
    XdoAsync("key Escape");
    ASSERT_TRUE(kit::test::RunUntil([&] { return !host.alt_at_key_down.empty(); }));
    EXPECT_FALSE(host.alt_at_key_down.front()) << "Escape came as Alt+Escape";
  }
  {
    SCOPED_TRACE("released in the window while it is disabled");
    alt_down_in_host();
    pw::EnableWindow(hwnd, FALSE);
    XdoAsync("keyup alt");
    EXPECT_TRUE(kit::test::RunUntil([] { return pw::GetKeyState(pw::VK_MENU) >= 0; }));
    pw::EnableWindow(hwnd, TRUE);
  }
  XDestroyWindow(probe_, other);
  XSync(probe_, False);
}

TEST_F(X11Hosts, AMoveAskedAtAPressFollowsThePointerUntilTheRelease) {
  RecordingHost& host = Show();  // 400 x 300 at 100,80
  host.move_on_press = true;
  Xdo("mousemove 150 100");
  ASSERT_TRUE(kit::test::RunUntil([&] { return !host.Of({pw::WM_MOUSEMOVE}).empty(); }));
  host.seen.clear();
  XdoAsync("mousedown 1 sleep 0.3 mousemove 180 130 sleep 0.3 mousemove 230 170 sleep 0.3 mouseup 1");
  EXPECT_TRUE(kit::test::RunUntil([&] { return XRect(host) == RECT{180, 150, 580, 450}; }));
  EXPECT_TRUE(kit::test::RunUntil([&] { return !host.Of({pw::WM_LBUTTONUP}).empty(); }))
      << "the window hears the release that ended the move";
  RECT r{};
  pw::GetWindowRect(host.GetHwnd(), &r);
  EXPECT_EQ(r, (RECT{180, 150, 580, 450}));
  EXPECT_TRUE(host.Of({pw::WM_MOUSEMOVE}).empty()) << "the move takes the pointer's motion";
  EXPECT_GE(pw::GetKeyState(pw::VK_LBUTTON), 0);

  // After the release the pointer moves alone.
  host.move_on_press = false;
  XdoAsync("mousemove 300 300");
  EXPECT_TRUE(kit::test::RunUntil([&] { return !host.Of({pw::WM_MOUSEMOVE}).empty(); }));
  kit::test::RunUntil([] { return false; }, 150);
  EXPECT_EQ(XRect(host), (RECT{180, 150, 580, 450}));

  // A move asked for after the button came up has nothing to follow.
  pw::SendMessageW(host.GetHwnd(), pw::WM_SYSCOMMAND, 0xF012, 0);
  XdoAsync("mousemove 350 350");
  kit::test::RunUntil([] { return false; }, 300);
  EXPECT_EQ(XRect(host), (RECT{180, 150, 580, 450}));
}

TEST_F(X11Hosts, CloseFromAnotherClientSendsWmClose) {
  RecordingHost& host = Show();
  const HWND hwnd = host.GetHwnd();
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = XOf(host);
  e.xclient.message_type = XInternAtom(probe_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(probe_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(probe_, XOf(host), False, NoEventMask, &e);
  XFlush(probe_);
  EXPECT_TRUE(kit::test::RunUntil([&] { return !host.Of({pw::WM_CLOSE}).empty(); }));
  EXPECT_TRUE(kit::test::RunUntil([&] { return !pw::IsWindow(hwnd); }));  // the default handling destroys it
}

// The server's word on where it holds a window: ShownRect asks it, and a report of the window's
// new rectangle (another client resizing it, as a manager does a moment after the layer asked)
// reaches the shown windows it owns, and no other; while a request of the layer's waits for its
// answer, ShownRect is the rectangle asked, and the owned windows hear of the request at once.
TEST_F(X11Hosts, WhereTheServerShowsAWindowIsAskedAndReachesTheWindowsItOwns) {
  RecordingHost& owner = Show();
  hosts_.push_back(std::make_unique<RecordingHost>(u"LAYOUT:x11_main"));
  RecordingHost& owned = *hosts_.back();
  ASSERT_NE(owned.CreateEx(owner.GetHwnd(), pw::WS_POPUP, 0, 150, 120, 200, 100), nullptr);
  pw::ShowWindow(owned.GetHwnd(), pw::SW_SHOWNOACTIVATE);
  EXPECT_TRUE(kit::test::RunUntil([&] { return MapState(owned) == IsViewable; }));
  RecordingHost& other = Show(u"LAYOUT:x11_main", 600, 300);
  RECT shown{};
  ASSERT_TRUE(backend_->ShownRect(owner.GetHwnd(), &shown));
  EXPECT_EQ(shown, XRect(owner));
  auto heard = [](const RecordingHost& host) { return host.Of({OwnerShownMessage()}).size(); };
  const size_t owned_before = heard(owned), other_before = heard(other);

  XMoveResizeWindow(probe_, XOf(owner), 40, 30, 520, 340);
  XFlush(probe_);
  EXPECT_TRUE(kit::test::RunUntil([&] { return heard(owned) > owned_before; })) << "the owned window hears of it";
  ASSERT_TRUE(backend_->ShownRect(owner.GetHwnd(), &shown));
  EXPECT_EQ(shown, (RECT{40, 30, 560, 370}));
  EXPECT_EQ(heard(other), other_before) << "a window it does not own does not";
  kit::test::RunUntilIdle();

  // The layer's own request: the owned window hears of it at once, in the same call, before the
  // request (where the server shows the owner) and after it (what was asked, which a manager
  // answering in order gives the owner before anything the owned window asks then).
  std::vector<RECT> told;
  owned.hears = [&](UINT msg) {
    RECT r{};
    if (msg == OwnerShownMessage() && backend_->ShownRect(owner.GetHwnd(), &r)) told.push_back(r);
  };
  pw::SetWindowPos(owner.GetHwnd(), nullptr, 60, 50, 600, 400, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
  owned.hears = nullptr;
  ASSERT_GE(told.size(), 2u) << "heard of before the loop ran";
  EXPECT_EQ(told.front(), (RECT{40, 30, 560, 370})) << "before the request";
  EXPECT_EQ(told.back(), (RECT{60, 50, 660, 450})) << "after it";
  EXPECT_TRUE(kit::test::RunUntil([&] { return XRect(owner) == RECT{60, 50, 660, 450}; }));
  EXPECT_TRUE(backend_->ShownRect(owner.GetHwnd(), &shown));
  EXPECT_EQ(shown, (RECT{60, 50, 660, 450}));

  // A window the server has no window for: the display cannot tell.
  hosts_.push_back(std::make_unique<RecordingHost>(u"LAYOUT:x11_main"));
  ASSERT_NE(hosts_.back()->Create(), nullptr);
  EXPECT_FALSE(backend_->ShownRect(hosts_.back()->GetHwnd(), &shown));
}

TEST_F(X11Hosts, MaximiseRestoreAndMinimiseWithoutAWindowManager) {
  ASSERT_FALSE(backend_->HasWindowManager());
  RecordingHost& host = Show();
  pw::SendMessageW(host.GetHwnd(), pw::WM_SYSCOMMAND, pw::SC_MAXIMIZE, 0);
  EXPECT_TRUE(kit::test::RunUntil([&] { return XRect(host) == RECT{0, 0, 1280, 800}; })) << "XRandR's monitor";
  EXPECT_TRUE(pw::IsZoomed(host.GetHwnd()));
  pw::SendMessageW(host.GetHwnd(), pw::WM_SYSCOMMAND, pw::SC_RESTORE, 0);
  EXPECT_TRUE(kit::test::RunUntil([&] { return XRect(host) == RECT{100, 80, 500, 380}; }));
  pw::SendMessageW(host.GetHwnd(), pw::WM_SYSCOMMAND, pw::SC_MINIMIZE, 0);
  EXPECT_TRUE(kit::test::RunUntil([&] { return MapState(host) == IsUnmapped; }));
  pw::ShowWindow(host.GetHwnd(), pw::SW_RESTORE);
  EXPECT_TRUE(kit::test::RunUntil([&] { return MapState(host) == IsViewable; }));
  EXPECT_EQ(XRect(host), (RECT{100, 80, 500, 380}));

  // Activation gives the X focus to the window activated.
  RecordingHost& second = Show(u"LAYOUT:x11_main", 600, 300);
  ::Window focus;
  int revert;
  EXPECT_TRUE(kit::test::RunUntil([&] {
    XGetInputFocus(probe_, &focus, &revert);
    return focus == XOf(second);
  }));
  pw::SetForegroundWindow(host.GetHwnd());
  EXPECT_TRUE(kit::test::RunUntil([&] {
    XGetInputFocus(probe_, &focus, &revert);
    return focus == XOf(host);
  }));
}

// The focus an activation gives once its window is mapped (at the MapNotify, which a busy
// program or a slow manager makes late) names the activation's time: a window focused since
// keeps the keyboard, and the layer, refused, has no active window, so activating the window
// again gives it the keyboard.
TEST_F(X11Hosts, AFocusGivenLateForAnActivationLeavesTheWindowFocusedSince) {
  // This connection manages the screen: the host's map request comes to it and waits.
  std::unique_ptr<Display, int (*)(Display*)> owned(XOpenDisplay(nullptr), XCloseDisplay);
  Display* manager = owned.get();
  ASSERT_NE(manager, nullptr);
  XSelectInput(manager, DefaultRootWindow(manager), SubstructureRedirectMask);
  XSync(manager, False);
  hosts_.push_back(std::make_unique<RecordingHost>(u"LAYOUT:x11_main"));
  RecordingHost& host = *hosts_.back();
  ASSERT_NE(host.Create(), nullptr);
  pw::ShowWindow(host.GetHwnd(), pw::SW_SHOW);
  ASSERT_EQ(pw::GetForegroundWindow(), host.GetHwnd());
  XEvent e{};
  ASSERT_TRUE(kit::test::RunUntil([&] {
    while (XPending(manager) > 0) {
      XNextEvent(manager, &e);
      if (e.type == MapRequest) return true;
    }
    return false;
  }));
  // Another window takes the focus, later than the activation by the server's millisecond clock.
  const ::Window other = XCreateSimpleWindow(manager, DefaultRootWindow(manager), 700, 400, 200, 100, 0, 0, 0xFFFFFF);
  XMapWindow(manager, other);
  usleep(20000);
  XSetInputFocus(manager, other, RevertToParent, CurrentTime);
  XMapWindow(manager, e.xmaprequest.window);
  XSync(manager, False);
  ASSERT_EQ(XFocus(), other);

  kit::test::RunUntilIdle();
  kit::test::RunUntil([] { return false; }, 300);
  EXPECT_EQ(XFocus(), other) << "focus on " << XFocus() << ", the host is " << XOf(host);
  EXPECT_NE(pw::GetForegroundWindow(), host.GetHwnd());

  pw::SetForegroundWindow(host.GetHwnd());
  EXPECT_TRUE(kit::test::RunUntil([&] { return XFocus() == XOf(host); }));
  XDestroyWindow(manager, other);
}

// A press on another activatable window while a menu tracks: the menu sees it first and ends
// with nothing chosen, as a click elsewhere ends it (not as the foreground moving on ends it);
// the press reaches that window, which is then activated, once.
TEST_F(X11Hosts, AClickOnAnotherWindowEndsATrackingMenuWithNothingChosenThenActivatesIt) {
  RecordingHost& owner = Show();
  RecordingHost& other = Show(u"LAYOUT:x11_main", 600, 300);
  pw::SetForegroundWindow(owner.GetHwnd());
  ASSERT_TRUE(kit::test::RunUntil([&] { return XFocus() == XOf(owner); }));
  kit::test::RunUntil([] { return false; }, 300);
  SXmlDoc doc;
  ASSERT_TRUE(doc.Load("<menuRoot><menuItem id=\"5\">five</menuItem></menuRoot>", "menu"));
  SMenuEx menu;
  ASSERT_TRUE(menu.LoadMenu(doc.doc().first_child()));
  owner.seen.clear();
  other.seen.clear();
  // Clicked from inside the menu's loop, on the other window.
  backend_->RunOnUiThread([&] { XdoAsync("mousemove 800 450 click 1"); });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 150, 120, owner.GetHwnd()), 0);
  EXPECT_FALSE(pw::IsWindowVisible(menu.GetHwnd()));
  ASSERT_TRUE(kit::test::RunUntil([&] { return !other.Of({pw::WM_LBUTTONUP}).empty(); }));
  kit::test::RunUntil([] { return false; }, 500);
  EXPECT_EQ(other.Of({pw::WM_LBUTTONDOWN}).size(), 1u);
  EXPECT_EQ(Activations(other), std::vector<WPARAM>{pw::WA_ACTIVE});
  EXPECT_EQ(pw::GetForegroundWindow(), other.GetHwnd());
  EXPECT_EQ(XFocus(), XOf(other));
}

TEST_F(X11Hosts, IdleThreadSleepsAndABurstIsHandledWithoutFurtherInput) {
  RecordingHost& host = Show();
  kit::test::RunUntil([] { return false; }, 300);
  const long wakes = backend_->Wakes();

  // Idle: the UI thread waits in GetMessageW; only our own timer ends the wait.
  pw::MessageLoop loop;
  const UINT_PTR timer = pw::SetTimer(nullptr, 0, 1500, nullptr);
  MSG msg;
  while (pw::GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == pw::WM_TIMER && msg.hwnd == nullptr) break;
    pw::DispatchMessageW(&msg);
  }
  pw::KillTimer(nullptr, timer);
  EXPECT_EQ(backend_->Wakes(), wakes);

  // A burst of typed characters: every one arrives though Xlib may read several at a time.
  const std::string burst = "abcdefghijklmnopqrstuvwxyz0123456789";
  Xdo("mousemove 300 280");
  host.seen.clear();
  XdoAsync("type --delay 1 " + burst);
  const UINT_PTR limit = pw::SetTimer(nullptr, 0, 10000, nullptr);
  while (host.Of({pw::WM_CHAR}).size() < burst.size() && pw::GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == pw::WM_TIMER && msg.wParam == limit) break;
    pw::DispatchMessageW(&msg);
  }
  pw::KillTimer(nullptr, limit);
  std::string typed;
  for (const auto& m : host.Of({pw::WM_CHAR})) typed += static_cast<char>(m.w);
  EXPECT_EQ(typed, burst);
}

TEST_F(X11Hosts, EventsAReplyLeftInXlibsQueueAreStillHandled) {
  RecordingHost& host = Show();
  Xdo("mousemove 300 280");
  kit::test::RunUntil([] { return false; }, 200);
  host.seen.clear();
  // The key events reach the socket; a round trip of ours reads them into Xlib's queue, after
  // which the descriptor is no longer readable.
  Xdo("type q");
  auto* dpy = static_cast<Display*>(backend_->XDisplay());
  XSync(dpy, False);
  ASSERT_GT(XEventsQueued(dpy, QueuedAlready), 0);
  backend_->Flush();
  const UINT_PTR limit = pw::SetTimer(nullptr, 0, 3000, nullptr);
  MSG msg;
  bool timed_out = false;
  while (host.Of({pw::WM_CHAR}).empty() && pw::GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == pw::WM_TIMER && msg.wParam == limit) {
      timed_out = true;
      break;
    }
    pw::DispatchMessageW(&msg);
  }
  pw::KillTimer(nullptr, limit);
  EXPECT_FALSE(timed_out) << "the loop slept on events Xlib already held";
  ASSERT_EQ(host.Of({pw::WM_CHAR}).size(), 1u);
  EXPECT_EQ(host.Of({pw::WM_CHAR})[0].w, static_cast<WPARAM>('q'));
}

TEST_F(X11Hosts, DisplayDpiFromXftDpi) {
  EXPECT_EQ(ScreenDpi(), backend_->Dpi());
  const std::string saved = std::string(KIT_X11_SHOTS) + "/resources.saved";
  std::filesystem::create_directories(KIT_X11_SHOTS);
  ASSERT_EQ(Sh("xrdb -query > " + saved), 0);
  ASSERT_EQ(Sh("echo 'Xft.dpi: 144' | xrdb -merge"), 0);
  auto second = SX11Backend::Open();
  EXPECT_EQ(Sh("xrdb -load " + saved), 0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Dpi(), 144);
  EXPECT_EQ(ScreenDpi(), 144);
  EXPECT_EQ(DisplayScale(), 150);
  second.reset();
  auto third = SX11Backend::Open();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->Dpi(), 96) << "no Xft.dpi: 96";
}

TEST_F(X11Hosts, EventsThatKeepComingLeaveTurnsToTheRestOfTheLoop) {
  // Each event of ours read asks for the next one, so the connection is never empty: the UI
  // thread's other messages (a repaint, a timer, a task) still run between the reads.
  RecordingHost& host = Show();
  const ::Window target = XOf(host);
  Display* own = static_cast<Display*>(backend_->XDisplay());
  const Atom kind = XInternAtom(probe_, "BREVALO_TEST_FLOOD", False);
  constexpr int kGiveUp = 3000;  // a loop that never lets go would stop here
  int handled = 0, handled_when_posted_ran = -1;
  auto send_one = [&] {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = kind;
    e.xclient.format = 32;
    XSendEvent(probe_, target, False, 0, &e);
    XSync(probe_, False);
  };
  backend_->AddEventFilter([&](void* event) {
    const auto* e = static_cast<XEvent*>(event);
    if (e->type != ClientMessage || e->xclient.message_type != kind) return false;
    if (++handled < kGiveUp && handled_when_posted_ran < 0) {
      send_one();
      XSync(own, False);  // read into the backend's queue before its next look
    }
    return true;
  });
  pw::testing::TestWindow other;
  other.SetHandler([&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != pw::WM_APP + 7) return std::nullopt;
    handled_when_posted_ran = handled;
    return 0;
  });
  send_one();
  pw::PostMessageW(other.hwnd(), pw::WM_APP + 7, 0, 0);
  ASSERT_TRUE(kit::test::RunUntil([&] { return handled_when_posted_ran >= 0; }, 30000));
  EXPECT_LT(handled_when_posted_ran, kGiveUp / 2);
}

TEST_F(X11Hosts, SeeThroughWindowsWithoutACompositorShowWhatIsBeneathNotDarkness) {
  // No compositing manager: the layer draws a shade over its owner's pixels and cuts a faint
  // shadow band away; one started while the program runs takes over, and its end hands back.
  RecordingHost& main = Show();
  const POINT go = ScreenCentreOf(main, u"go");
  ASSERT_TRUE(kit::test::RunUntil([&] { return ScreenPixel(go.x, go.y) == 0xFF0000; }));
  RECT main_at{};
  pw::GetWindowRect(main.GetHwnd(), &main_at);
  auto show = [&](const char16_t* layout, HWND owner, int x, int y) -> RecordingHost& {
    hosts_.push_back(std::make_unique<RecordingHost>(layout));
    RecordingHost& host = *hosts_.back();
    EXPECT_NE(host.Create(owner, x, y, 200, 120), nullptr);
    pw::ShowWindow(host.GetHwnd(), pw::SW_SHOWNOACTIVATE);
    EXPECT_TRUE(kit::test::RunUntil([&] { return MapState(host) == IsViewable; }));
    return host;
  };
  // The shade, owned by the main window, over its red button and its white.
  RecordingHost& shade = show(u"LAYOUT:x11_shade", main.GetHwnd(), go.x - 40, go.y - 40);
  // #333333 at 136 of 255 over white and over red.
  auto near = [](uint32_t got, uint32_t want) {
    for (int shift : {16, 8, 0}) {
      if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 3)
        return false;
    }
    return true;
  };
  EXPECT_TRUE(kit::test::RunUntil([&] { return near(ScreenPixel(go.x + 130, go.y + 50), 0x929292); }))
      << std::hex << ScreenPixel(go.x + 130, go.y + 50);
  EXPECT_TRUE(near(ScreenPixel(go.x, go.y), 0x921B1B)) << std::hex << ScreenPixel(go.x, go.y);
  // Moved over another part of its owner (as a mask is laid over its owner again), it shows
  // what lies beneath its new place, not the pixels the server carried along from the old one.
  const POINT mark = ScreenCentreOf(main, u"mark");
  pw::SetWindowPos(shade.GetHwnd(), nullptr, mark.x - 60, go.y - 40, 0, 0,
                   pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
  EXPECT_TRUE(kit::test::RunUntil([&] { return near(ScreenPixel(mark.x, mark.y), 0x1B1B92); }))
      << std::hex << ScreenPixel(mark.x, mark.y) << ": the shade's pixels from before the move";
  EXPECT_EQ(ScreenPixel(go.x, go.y), 0xFF0000u) << "no longer shaded";
  pw::SetWindowPos(shade.GetHwnd(), nullptr, go.x - 40, go.y - 40, 0, 0,
                   pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
  EXPECT_TRUE(kit::test::RunUntil([&] { return near(ScreenPixel(go.x, go.y), 0x921B1B); }))
      << std::hex << ScreenPixel(go.x, go.y);
  // Moved by another client (a manager placing it, a script): composed where the server shows
  // it, whatever the layer makes of the move.
  XMoveWindow(probe_, XOf(shade), mark.x - 60, go.y - 40);
  XSync(probe_, False);
  EXPECT_TRUE(kit::test::RunUntil([&] { return near(ScreenPixel(mark.x, mark.y), 0x1B1B92); }))
      << std::hex << ScreenPixel(mark.x, mark.y) << ": the shade's pixels from before the move";
  pw::SetWindowPos(shade.GetHwnd(), nullptr, go.x - 40, go.y - 40, 0, 0,
                   pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
  XMoveWindow(probe_, XOf(shade), go.x - 40, go.y - 40);
  XSync(probe_, False);
  EXPECT_TRUE(kit::test::RunUntil([&] { return near(ScreenPixel(go.x, go.y), 0x921B1B); }))
      << std::hex << ScreenPixel(go.x, go.y);
  // A window of its own over the main window: its body shows, its faint band is cut away.
  RecordingHost& shadowed = show(u"LAYOUT:x11_shadowed", nullptr, main_at.left + 150, main_at.top + 150);
  EXPECT_TRUE(kit::test::RunUntil([&] { return ScreenPixel(main_at.left + 250, main_at.top + 210) == 0x2E7D32; }));
  EXPECT_EQ(ScreenPixel(main_at.left + 152, main_at.top + 152), 0xFFFFFFu) << "the band cut away: white beneath";
  // The owner repainted under the shade shows through it at once.
  main.FindChildByName(u"go")->SetAttribute(u"colorBkgnd", u"#0000FF", false);
  main.FindChildByName(u"go")->Invalidate();
  EXPECT_TRUE(kit::test::RunUntil([&] { return near(ScreenPixel(go.x, go.y), 0x1B1B92); }))
      << std::hex << ScreenPixel(go.x, go.y);

  // The shade's own pixels: composed and opaque without a compositor, as drawn with one.
  auto own_pixel = [&](const SHostWnd& host) {
    XImage* image = XGetImage(probe_, XOf(host), 100, 60, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xDEADBEEFu;
    const auto p = static_cast<uint32_t>(XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return p;
  };
  EXPECT_EQ(own_pixel(shade) >> 24, 0xFFu);
  const pid_t compositor = fork();
  if (compositor == 0) {
    execlp("xcompmgr", "xcompmgr", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(compositor, 0);
  EXPECT_TRUE(kit::test::RunUntil([&] { return own_pixel(shade) == 0x881B1B1Bu; }, 20000))
      << std::hex << own_pixel(shade) << ": the compositor blends the window's own pixels";
  const std::string with = std::string(KIT_X11_SHOTS) + "/x11_shade_with_compositor.png";
  EXPECT_EQ(Sh("import -window root " + with), 0);
  kill(compositor, SIGTERM);
  waitpid(compositor, nullptr, 0);
  EXPECT_TRUE(kit::test::RunUntil([&] { return (own_pixel(shade) >> 24) == 0xFF; }, 20000))
      << std::hex << own_pixel(shade);
  EXPECT_TRUE(kit::test::RunUntil([&] { return near(ScreenPixel(go.x + 130, go.y + 50), 0x929292); }))
      << std::hex << ScreenPixel(go.x + 130, go.y + 50);
  const std::string without = std::string(KIT_X11_SHOTS) + "/x11_shade_without_compositor.png";
  EXPECT_EQ(Sh("import -window root " + without), 0);
  std::printf("screenshots: %s %s\n", with.c_str(), without.c_str());
  (void)shadowed;
}

TEST_F(X11Hosts, UnderAManagerThatPlacesItsFramesLateEachWindowIsWhereTheServerShowsIt) {
  // kit_framing_manager: each window mapped is framed at the screen's corner, told so by the
  // server, and only later put where it asked, with nothing more said. The layer reads that
  // first notice meanwhile: the place it tells is no place of the window's.
  struct Manager {
    pid_t pid = kit::test::StartFramingManager(FRAMING_MANAGER, 400);
    ~Manager() { kit::test::StopFramingManager(pid); }
  } manager;
  ASSERT_TRUE(kit::test::ManagerRunning(probe_));
  auto shown_at = [&](const SHostWnd& host) {
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(probe_, XOf(host), DefaultRootWindow(probe_), 0, 0, &x, &y, &child);
    return POINT{x, y};
  };
  auto where = [&](const SHostWnd& host) {
    RECT r{};
    pw::GetWindowRect(host.GetHwnd(), &r);
    return POINT{r.left, r.top};
  };
  auto same = [](POINT a, POINT b) { return a.x == b.x && a.y == b.y; };
  RecordingHost& main = Show(u"LAYOUT:x11_main", 137, 91);
  EXPECT_TRUE(kit::test::RunUntil([&] {
    return same(shown_at(main), POINT{137, 91}) && same(where(main), {137, 91});
  })) << "shown at "
      << shown_at(main).x << "," << shown_at(main).y << ", the layer's " << where(main).x << "," << where(main).y;
  // A shade owned by it, over its red button: composed over the pixels where it is shown.
  const RECT go_in = kit::test::RectOf(main, u"go");
  const POINT go{shown_at(main).x + (go_in.left + go_in.right) / 2, shown_at(main).y + (go_in.top + go_in.bottom) / 2};
  ASSERT_TRUE(kit::test::RunUntil([&] { return ScreenPixel(go.x, go.y) == 0xFF0000; }));
  hosts_.push_back(std::make_unique<RecordingHost>(u"LAYOUT:x11_shade"));
  RecordingHost& shade = *hosts_.back();
  ASSERT_NE(shade.Create(main.GetHwnd(), go.x - 40, go.y - 40, 200, 120), nullptr);
  pw::ShowWindow(shade.GetHwnd(), pw::SW_SHOWNOACTIVATE);
  EXPECT_TRUE(kit::test::RunUntil([&] { return MapState(shade) == IsViewable; }));
  // #333333 at 136 of 255 over red.
  auto shaded_red = [](uint32_t p) {
    return std::abs(static_cast<int>(p >> 16) - 0x92) <= 3 && std::abs(static_cast<int>((p >> 8) & 0xFF) - 0x1B) <= 3 &&
           std::abs(static_cast<int>(p & 0xFF) - 0x1B) <= 3;
  };
  EXPECT_TRUE(kit::test::RunUntil([&] { return shaded_red(ScreenPixel(go.x, go.y)); }))
      << std::hex << ScreenPixel(go.x, go.y) << ": the shade composed as if it stood where its frame was made";
  EXPECT_TRUE(same(where(shade), shown_at(shade))) << "shown at " << shown_at(shade).x << "," << shown_at(shade).y
                                                   << ", the layer's " << where(shade).x << "," << where(shade).y;
  EXPECT_TRUE(same(where(shade), POINT{go.x - 40, go.y - 40}));
}

TEST(X11BackendChoice, HeadlessWithoutADisplay) {
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  EXPECT_EQ(InstallDisplayBackend(), DisplayKind::kHeadless);
  EXPECT_EQ(GetHostBackend(), GetHeadlessBackend());
  ShutdownDisplayBackend();
  setenv("DISPLAY", ":no-such-display", 1);
  EXPECT_EQ(InstallDisplayBackend(), DisplayKind::kHeadless);
  ShutdownDisplayBackend();
  if (!saved.empty()) {
    setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(InstallDisplayBackend(), DisplayKind::kX11);
    EXPECT_EQ(GetHostBackend(), GetX11Backend());
    ShutdownDisplayBackend();
  }
}

}  // namespace
}  // namespace SOUI
