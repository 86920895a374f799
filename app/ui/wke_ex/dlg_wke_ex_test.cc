// The older web dialog over the program's layout, on the real engine with file pages and a test
// bridge; the dialog runs modally, driven from inside its loop.
#include "app/ui/wke_ex/dlg_wke_ex.h"

#include <chrono>
#include <functional>
#include <string>

#include "app/ui/testing/dialogs_fixture.h"
#include "app/ui/testing/fake_shell_services.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/web/swke_webkit.h"
#include "app/ui/web/web_fetcher.h"
#include "app/ui/web/wke_engine_loader.h"
#include "kit/core/kit_services.h"
#include "kit/testing/test_widgets.h"
#include "platform/testing/temp_tree.h"
#include "platform/win/headless_desktop.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/test_window.h"
#include "platform/win/ui_task_queue.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
namespace ui = sarnovel::ui;
using pw::testing::PumpUntil;
using testing::LoopDriver;

// Posted to the tasks window to have the queue run its pending work on the test's thread.
constexpr UINT kRunTasks = pw::WM_APP + 32;

RECT RectOf(HWND hwnd) {
  RECT rc{};
  pw::GetWindowRect(hwnd, &rc);
  return rc;
}

// Title and address are plain fields a test sets before DoModal; inits counts OnDialogInit calls,
// so a test can tell that initialisation ran once.
class TestBridge : public CJSBase {
 public:
  std::u16string GetTitle() override { return title; }
  std::u16string GetAddress() override { return address; }
  void OnDialogInit() override { ++inits; }
  std::u16string title = u"Older page", address;
  int inits = 0;
};

class OlderWebDialog : public testing::DialogsTest {
 protected:
  OlderWebDialog() {
    // The layout names the web view by class, so the factory must be registered before a dialog
    // builds its children from it.
    app.app().TplRegisterFactory<SWkeWebkit>();
    resources.Load(nullptr);
    // Queued work, the fetcher's included, runs only while messages are pumped; nullopt leaves
    // other messages to the window's default handling.
    tasks.SetHandler([this](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (msg != kRunTasks) return std::nullopt;
      queue.RunPending();
      return 0;
    });
    // The owner spans x from 100 to 1100, so a dialog centred on it has its middle at 600, the
    // number the tests check.
    pw::SetWindowPos(owner.hwnd(), nullptr, 100, 50, 1000, 700, pw::SWP_NOZORDER);
  }
  // A file page of 600 by 400.
  std::u16string Page(const std::string& name) {
    return U16("file://" + files.Write(name, "<body style='width:600px;height:400px'><p>page</p></body>"));
  }
  static void Run(SDlgWkeEx& dialog, const std::string& script) {
    // Widens the script char by char, which is right for ASCII text only.
    ui::WkeEngineLoader::Api()->wkeRunJSW(dialog.GetWebView(), std::wstring(script.begin(), script.end()).c_str());
  }
  // Waits the full time whatever happens, for checks that something does not occur.
  static void PumpFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
  }
  // Pumps until `done` holds or 20 s have passed; whether it holds.
  static bool PumpUntilFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    PumpUntil([&] { return done() || std::chrono::steady_clock::now() >= end; });
    // Asked once more after the pump ends, so a condition met just at the deadline still counts.
    return done();
  }
  static bool WaitLoaded(SDlgWkeEx& dialog) {
    // Needs a dialog that has not loaded yet: an earlier kLoaded result would end the wait at
    // once.
    return PumpUntilFor([&] { return dialog.GetLastResult() == SDlgWkeEx::kLoaded; });
  }
  static ISkinObj* Skin(std::u16string_view name) { return KitServices()->GetSkin(name); }

  SSouiResourceManager resources;
  pw::testing::TempTree files;
  // Declaration order matters from here: the queue posts to this window, the fetcher uses the
  // queue and the loader uses the fetcher. Destruction runs the other way, so each goes before
  // what it uses.
  pw::testing::TestWindow tasks;
  pw::UiTaskQueue queue{tasks.hwnd(), kRunTasks};
  ui::WebFetcher fetcher{&queue};
  ui::WkeEngineLoader loader{&fetcher, WKE_ENGINE_DIR};
  // The test's pages stand for the program folder's own.
  const bool local_root_set = ui::WkeEngineLoader::Api() != nullptr &&
                              (ui::WkeEngineLoader::Api()->brevaloWebSetLocalRoot(files.root().c_str()), true);
  ui::testing::FakeShellServices shell;
  // Steps given to Then run inside the dialog's modal loop, so they are queued before DoModal,
  // which returns only when the dialog has ended.
  LoopDriver driver;
  pw::testing::TestWindow owner{pw::WS_POPUP | pw::WS_VISIBLE};
  TestBridge bridge;
};

TEST_F(OlderWebDialog, AnEmptyAddressShowsTheErrorPanelAtOnce) {
  SDlgWkeEx dialog;
  dialog.SetBridge(&bridge);
  driver.Then([&] {
    const RECT rc = RectOf(dialog.GetHwnd());
    // The error square is 160 with no padding added, unlike the loading square, which adds the
    // root's padding to its 140.
    EXPECT_EQ(rc.right - rc.left, 160);
    EXPECT_EQ(rc.bottom - rc.top, 160);
    EXPECT_EQ((rc.left + rc.right) / 2, 600);  // centred on the owner
    EXPECT_TRUE(dialog.FindChildByName(u"wnd_error")->IsVisible());
    EXPECT_FALSE(dialog.FindChildByName(u"wnd_loading")->IsVisible());
    EXPECT_FALSE(dialog.FindChildByName(u"caption_wke")->IsVisible());
    EXPECT_FALSE(dialog.GetWebkit()->IsVisible());
    EXPECT_EQ(dialog.GetLastResult(), SDlgWkeEx::kNotLoaded);
    // ShowError's own corner: the bridge's is still 0 here, which would give corner 0 and the
    // bordered skin.
    EXPECT_EQ(dialog.GetWebkit()->corner(), 4);
    EXPECT_EQ(dialog.GetRoot()->GetBkgndSkin(), Skin(u"gs_bg_round_shadow"));
    char16_t title[32] = {};
    pw::GetWindowTextW(dialog.GetHwnd(), title, 32);
    EXPECT_EQ(std::u16string(title), u"Older page");
    // Both extended styles come from the bridge's defaults, since this test sets no option:
    // taskbar and topmost start on.
    EXPECT_NE(pw::GetWindowLongPtrW(dialog.GetHwnd(), pw::GWL_EXSTYLE) & pw::WS_EX_APPWINDOW, 0);
    EXPECT_NE(pw::GetWindowLongPtrW(dialog.GetHwnd(), pw::GWL_EXSTYLE) & pw::WS_EX_TOPMOST, 0);
    EXPECT_EQ(bridge.inits, 1);
    ASSERT_TRUE(kit::test::Click(dialog, u"btn_flush"));  // the same address: the same panel
    EXPECT_TRUE(dialog.FindChildByName(u"wnd_error")->IsVisible());
    pw::SendMessageW(dialog.GetHwnd(), pw::WM_CLOSE, 0, 0);
  });
  // Closing the window gives the modal code 2 but leaves the bridge's result alone; only the
  // page's own close sets that.
  EXPECT_EQ(dialog.DoModal(owner.hwnd()), 2);
  EXPECT_EQ(bridge.GetResult(), CJSBase::kNoResult);
}

TEST_F(OlderWebDialog, ALoadedPageTakesTheBridgesCaptionAndCorner) {
  const struct {
    const char* name;
    bool caption;
    int corner;
    const char16_t* frame;
  } rows[] = {
      {"caption and corner 8", true, 8, u"gs_bg_round_shadow"},
      {"neither", false, 0, u"gs_bg_border_shadow"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share the fixture's bridge, so the options of the row before are cleared first and
    // the setters follow.
    bridge.Reset();
    bridge.SetShowCaption(row.caption);
    bridge.SetCorner(row.corner);
    bridge.SetTopmost(false);
    bridge.address = Page(std::string(row.name) + ".html");
    SDlgWkeEx dialog;
    dialog.SetBridge(&bridge);
    driver.Then([&] {
      // Still loading: the square, and a time-out of the control changes nothing.
      EXPECT_TRUE(dialog.IsLoadingShown());
      const RECT pad = dialog.GetRoot()->GetPadding();
      EXPECT_EQ(RectOf(dialog.GetHwnd()).right - RectOf(dialog.GetHwnd()).left, 140 + pad.left + pad.right);
      // The negative code goes through intptr_t into WPARAM, and the dialog casts it back to the
      // same signed value.
      pw::SendMessageW(dialog.GetHwnd(), SWkeWebkit::kLoadResultMessage, static_cast<WPARAM>(intptr_t{-9998}), 0);
      EXPECT_TRUE(dialog.IsLoadingShown());
      EXPECT_TRUE(dialog.FindChildByName(u"wnd_loading")->IsVisible());
      EXPECT_EQ(dialog.GetLastResult(), SDlgWkeEx::kNotLoaded);

      ASSERT_TRUE(WaitLoaded(dialog));
      EXPECT_FALSE(dialog.IsLoadingShown());
      EXPECT_FALSE(dialog.FindChildByName(u"wnd_loading")->IsVisible());
      EXPECT_TRUE(dialog.GetWebkit()->IsVisible());
      const SIZE content = dialog.GetWebkit()->GetContentSize();
      const RECT rc = RectOf(dialog.GetHwnd());
      // Window size is page plus padding in both rows, so a visible caption adds no height of its
      // own to the window.
      EXPECT_EQ(rc.right - rc.left, content.cx + pad.left + pad.right);
      EXPECT_EQ(rc.bottom - rc.top, content.cy + pad.top + pad.bottom);
      EXPECT_EQ((rc.left + rc.right) / 2, 600);
      EXPECT_EQ(content.cx, 600);
      SWindow* caption = dialog.FindChildByName(u"caption_wke");
      EXPECT_EQ(caption->IsVisible(), row.caption);
      const RECT bar = kit::test::RectOf(dialog, u"caption_wke");
      // A hidden caption must also give up its space, so its height is checked as well as its
      // visibility.
      EXPECT_EQ(bar.bottom - bar.top, row.caption ? 41 : 0);
      EXPECT_EQ(dialog.GetWebkit()->corner(), row.corner);
      EXPECT_EQ(dialog.GetRoot()->GetBkgndSkin(), Skin(row.frame));
      EXPECT_TRUE(dialog.IsFading());  // from the loading square: faded in (on the fake clock, still)

      // The control's failure: the error panel, and the result stays unloaded.
      pw::SendMessageW(dialog.GetHwnd(), SWkeWebkit::kLoadResultMessage, static_cast<WPARAM>(intptr_t{-9999}), 0);
      // The page had loaded just before, so this shows that a failure takes kLoaded back to
      // kNotLoaded.
      EXPECT_EQ(dialog.GetLastResult(), SDlgWkeEx::kNotLoaded);
      EXPECT_TRUE(dialog.FindChildByName(u"wnd_error")->IsVisible());
      EXPECT_FALSE(caption->IsVisible());
      EXPECT_EQ(RectOf(dialog.GetHwnd()).right - RectOf(dialog.GetHwnd()).left, 160);
      dialog.EndDialog(1);
    });
    EXPECT_EQ(dialog.DoModal(owner.hwnd()), 1);
  }
}

TEST_F(OlderWebDialog, APageLargerThanTheWorkAreaGetsTheWorkArea) {
  const std::vector<pw::MonitorLayout> before = pw::GetMonitors();
  // The work area ends at 760 on a monitor 800 high, so the height below tells the two apart. The
  // monitor list outlives the dialog, hence the restore at the end.
  pw::SetMonitors({{RECT{0, 0, 1280, 800}, RECT{0, 0, 1280, 760}, true}});
  bridge.address = U16("file://" + files.Write("huge.html", "<body style='width:90000px;height:3000px'></body>"));
  SDlgWkeEx dialog;
  dialog.SetBridge(&bridge);
  driver.Then([&] {
    ASSERT_TRUE(WaitLoaded(dialog));
    const RECT rc = RectOf(dialog.GetHwnd());
    EXPECT_EQ(rc.right - rc.left, 1280);
    EXPECT_EQ(rc.bottom - rc.top, 760);
    dialog.EndDialog(1);
  });
  EXPECT_EQ(dialog.DoModal(owner.hwnd()), 1);
  pw::SetMonitors(before);
}

TEST_F(OlderWebDialog, ThePageClosesItWithCodeTwoAndItsOwnResult) {
  // Records the addresses opened through the shell, so the test can read them and no browser
  // starts.
  pw::HeadlessDesktop desktop;
  bridge.address = Page("close.html");
  SDlgWkeEx dialog;
  dialog.SetBridge(&bridge);
  driver.Then([&] {
    ASSERT_TRUE(WaitLoaded(dialog));
    Run(dialog, "wc_OpenUrl('file:///etc/passwd')");  // refused: only web addresses open
    Run(dialog, "wc_OpenUrl('https://example.test/help')");
    // Exactly one entry: the https address arrived and the file address left no trace.
    EXPECT_EQ(desktop.OpenedAddresses(), std::vector<std::string>{"https://example.test/help"});
    Run(dialog, "wc_close(0)");
  });
  EXPECT_EQ(dialog.DoModal(owner.hwnd()), 2);
  // The page's close shows in two places: DoModal returns 2, as for any WM_CLOSE, and the bridge
  // holds 2049.
  EXPECT_EQ(bridge.GetResult(), CJSBase::kClosedByPage);
  bridge.Reset();
  EXPECT_EQ(bridge.GetResult(), CJSBase::kNoResult);
}

TEST_F(OlderWebDialog, APageOfAnotherDialogOrOriginClosesNothing) {
  // A second bridge binds the global names last; a call still acts on its own dialog's bridge.
  TestBridge other;
  bridge.address = Page("first.html");
  SDlgWkeEx dialog;
  dialog.SetBridge(&bridge);
  driver.Then([&] {
    ASSERT_TRUE(WaitLoaded(dialog));
    // Rebinding makes `other` the parameter of both global names, so a handler that used its
    // parameter would set the result on the wrong bridge.
    other.BindFunctions();
    // The page goes to another file: its calls no longer come from the dialog's page.
    const std::u16string elsewhere = Page("elsewhere.html");
    // Set on the control directly, not through Navigate, so the address recorded for the dialog
    // stays first.html and the new page no longer matches it.
    dialog.GetWebkit()->SetUrl(elsewhere);
    EXPECT_TRUE(PumpUntilFor([&] { return ui::CurrentPageAddress(dialog.GetWebView()) == elsewhere; }));
    Run(dialog, "wc_close(0)");  // answered at once, or not at all
    EXPECT_EQ(bridge.GetResult(), CJSBase::kNoResult);
    // A wrongly accepted call would set the result at once but only post WM_CLOSE, so the loop
    // must run for a while before the window check means anything.
    PumpFor(100);
    EXPECT_TRUE(pw::IsWindow(dialog.GetHwnd()));
    dialog.GetWebkit()->SetUrl(bridge.address);
    EXPECT_TRUE(PumpUntilFor([&] { return ui::CurrentPageAddress(dialog.GetWebView()) == bridge.address; }));
    // The same script that was ignored a moment ago now works, so the refusal came from the page's
    // address and not from a broken binding.
    Run(dialog, "wc_close(0)");  // the dialog's own page again: its own bridge takes the result
  });
  EXPECT_EQ(dialog.DoModal(owner.hwnd()), 2);
  EXPECT_EQ(bridge.GetResult(), CJSBase::kClosedByPage);
  EXPECT_EQ(other.GetResult(), CJSBase::kNoResult);
}

}  // namespace
}  // namespace SOUI
