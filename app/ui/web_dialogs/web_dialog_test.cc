// The web dialog over the program's layout, on the real engine: file pages and a loopback
// server (a stalled route never finishes); the dialog runs modally, driven from inside its loop.
#include "app/ui/web_dialogs/web_dialog.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "app/foundation/base/diagnostic_log.h"
#include "app/online/http_test_fixture.h"
#include "app/online/testing/loopback_server.h"
#include "app/online/usage_channel.h"
#include "app/ui/testing/dialogs_fixture.h"
#include "app/ui/testing/fake_shell_services.h"
#include "app/ui/theme/language_packages.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/web/swke_webkit.h"
#include "app/ui/web/web_fetcher.h"
#include "app/ui/web/wke_engine_loader.h"
#include "app/ui/web_dialogs/web_page_functions.h"
#include "kit/testing/test_widgets.h"
#include "platform/testing/temp_tree.h"
#include "platform/win/clipboard.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/test_window.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
namespace ui = sarnovel::ui;
using pw::testing::PumpUntil;
using sarnovel::online_testing::LoopbackServer;
using sarnovel::online_testing::Reply;
using testing::LoopDriver;

// The queue posts this to the `tasks` window to have its pending work run. It lies in the WM_APP
// range, clear of the dialog's own messages 1157 and 1158.
constexpr UINT kRunTasks = pw::WM_APP + 32;

RECT RectOf(HWND hwnd) {
  RECT rc{};
  pw::GetWindowRect(hwnd, &rc);
  return rc;
}

std::string TempTreeText(const std::string& path) { return sarnovel::platform::testing::TempTree::Read(path); }

// Sets up the layout resources, the web engine, a loopback server and an owner window for each
// test. DoModal blocks until the dialog ends, so a test first hands its steps to `driver.Then`,
// which runs them from inside the modal loop, and checks DoModal's return code afterwards. A step
// has to end the dialog, or DoModal does not return.
class WebDialogs : public testing::DialogsTest {
 protected:
  WebDialogs() {
    // The layout names the web-view control, so its class has to be registered before the first
    // dialog is built.
    app.app().TplRegisterFactory<SWkeWebkit>();
    resources.Load(nullptr);
    tasks.SetHandler([this](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
      // Other messages are left to the window's default handling.
      if (msg != kRunTasks) return std::nullopt;
      queue.RunPending();
      return 0;
    });
    // Settings go to a temporary folder instead of the user's own.
    setenv("XDG_CONFIG_HOME", config.root().c_str(), 1);
    Reply stall;
    stall.body = "<p>never</p>";
    stall.fault = Reply::Fault::kStallAfterHeaders;
    server.Static("/stall", stall);
    Reply page;
    page.body = "<body style='width:300px;height:200px'><p>remote</p></body>";
    server.Static("/page", page);
  }
  ~WebDialogs() override { unsetenv("XDG_CONFIG_HOME"); }

  // A file page with its own size and a button per script.
  std::u16string Page(const std::string& name, const std::vector<std::string>& scripts = {}) {
    std::string body = "<body style='width:600px;height:400px'>";
    // Scripts become buttons labelled b0, b1 and so on. Each stands in a double-quoted attribute,
    // so it may use single quotes only.
    for (size_t i = 0; i < scripts.size(); ++i)
      body += "<button onclick=\"" + scripts[i] + "\">b" + std::to_string(i) + "</button><br/>";
    return U16("file://" + files.Write(name, body + "</body>"));
  }
  // Measures real time, not the fixture's clock, so `clock.clock().Advance` does not shorten it.
  // It serves where there is no state to wait for, such as showing that nothing happens.
  static void PumpFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
  }
  // Returns on success and on failure alike, so callers that need the page check for kLoaded
  // afterwards. It waits only while the result is kNoResult: after a page is loaded, a further
  // SetUrl on the control cannot be awaited this way.
  static void WaitResult(SDlgWke& dialog) {
    PumpUntil([&] { return dialog.GetLastResult() != SDlgWke::kNoResult; });
  }
  // Empty text and no text differ here: nullopt means that the clipboard did not open or holds no
  // Unicode text, while a copied empty string comes back as "".
  static std::optional<std::u16string> ClipboardText() {
    if (!pw::OpenClipboard(nullptr)) return std::nullopt;
    std::optional<std::u16string> out;
    if (pw::HANDLE block = pw::GetClipboardData(pw::CF_UNICODETEXT)) {
      out = static_cast<const char16_t*>(pw::GlobalLock(block));
      pw::GlobalUnlock(block);
    }
    pw::CloseClipboard();
    return out;
  }
  // The log lies beside the executable and grows from run to run, so tests note its size before
  // DoModal and look only at what was added.
  static std::string TraceLog() {
    return sarnovel::platform::testing::TempTree::Read(U8(sarnovel::GetExecutableDirectory()) +
                                                       "/sarnovel_wke_close.log");
  }
  static void Run(SDlgWke& dialog, const std::string& script) {
    // Widens the script character by character, which is right for ASCII only.
    ui::WkeEngineLoader::Api()->wkeRunJSW(dialog.GetWebView(), std::wstring(script.begin(), script.end()).c_str());
  }

  SSouiResourceManager resources;  // the shared classes and frames the layout names
  sarnovel::platform::testing::TempTree config, files;
  // The order of these members matters: the queue needs this window's handle, the fetcher needs
  // the queue, the loader needs the fetcher, and `local_root_set` calls the engine interface after
  // the loader is built. Destruction runs the other way round.
  pw::testing::TestWindow tasks;
  pw::UiTaskQueue queue{tasks.hwnd(), kRunTasks};
  LoopbackServer server;
  ui::WebFetcher fetcher{&queue};
  ui::WkeEngineLoader loader{&fetcher, WKE_ENGINE_DIR};
  // The test's pages stand for the program folder's own.
  const bool local_root_set = ui::WkeEngineLoader::Api() != nullptr &&
                              (ui::WkeEngineLoader::Api()->brevaloWebSetLocalRoot(files.root().c_str()), true);
  ui::testing::FakeShellServices shell;
  LoopDriver driver;
  pw::testing::TestWindow owner{pw::WS_POPUP | pw::WS_VISIBLE};
};

TEST_F(WebDialogs, ALoadedPageSizesTheWindowToItselfCentredOnTheOwner) {
  pw::SetWindowPos(owner.hwnd(), nullptr, 100, 50, 1000, 700, pw::SWP_NOZORDER);
  SDlgWke dialog;
  dialog.SetPageAddress(Page("p.html"));
  driver.Then([&] {
    // The first step runs before any load result has been handled, so the loading state can still
    // be seen.
    EXPECT_EQ(dialog.GetLastResult(), SDlgWke::kNoResult);
    const RECT loading = RectOf(dialog.GetHwnd());
    EXPECT_EQ(loading.right - loading.left, 140 + 14);  // the square plus the root's padding
    EXPECT_TRUE(dialog.FindChildByName(u"wnd_loading")->IsVisible());
    WaitResult(dialog);
    EXPECT_EQ(dialog.GetLastResult(), SDlgWke::kLoaded);
    const RECT rc = RectOf(dialog.GetHwnd());
    // The page's 600 by 400 plus 14 pixels of root padding each way.
    EXPECT_EQ(rc.right - rc.left, 614);
    EXPECT_EQ(rc.bottom - rc.top, 414);
    // The owner spans 100 to 1100 across and 50 to 750 down, so its centre is at 600, 400.
    EXPECT_EQ((rc.left + rc.right) / 2, 600);
    EXPECT_EQ((rc.top + rc.bottom) / 2, 400);
    EXPECT_FALSE(dialog.FindChildByName(u"wnd_loading")->IsVisible());
    EXPECT_FALSE(dialog.FindChildByName(u"wnd_error")->IsVisible());
    EXPECT_TRUE(dialog.GetWebkit()->IsVisible());
    dialog.EndDialog(1);
  });
  EXPECT_EQ(dialog.DoModal(owner.hwnd()), 1);
}

// However large the page, the window stays within the work area of its monitor.
TEST_F(WebDialogs, APageLargerThanTheWorkAreaGetsTheWorkArea) {
  // The monitor list outlives the dialog, so it is saved here and put back at the end.
  const std::vector<pw::MonitorLayout> before = pw::GetMonitors();
  // The work area is 40 pixels shorter than the monitor, which shows that the limit is the work
  // area and not the full screen.
  pw::SetMonitors({{RECT{0, 0, 1280, 800}, RECT{0, 0, 1280, 760}, true}});
  pw::SetWindowPos(owner.hwnd(), nullptr, 100, 50, 1000, 700, pw::SWP_NOZORDER);
  SDlgWke dialog;
  const std::string page = files.Write("huge.html", "<body style='width:90000px;height:3000px'><p>wide</p></body>");
  dialog.SetPageAddress(U16("file://" + page));
  driver.Then([&] {
    WaitResult(dialog);
    ASSERT_EQ(dialog.GetLastResult(), SDlgWke::kLoaded);
    const RECT rc = RectOf(dialog.GetHwnd());
    EXPECT_EQ(rc.right - rc.left, 1280);
    EXPECT_EQ(rc.bottom - rc.top, 760);
    // Centring 1280 by 760 on the owner's centre at 600, 400 would give left -40 and top 20, with
    // the bottom at 780; both are pulled back to 0.
    EXPECT_EQ(rc.left, 0);  // centred on the owner as far as the work area lets it
    EXPECT_EQ(rc.top, 0);
    dialog.EndDialog(1);
  });
  EXPECT_EQ(dialog.DoModal(owner.hwnd()), 1);
  pw::SetMonitors(before);
}

TEST_F(WebDialogs, ADpiChangeLaysTheLoadedPageOutAgain) {
  SetDefaultUnit(LayoutUnit::dp);  // the bases follow the display only in dp
  SDlgWke dialog;
  dialog.SetPageAddress(Page("dpi.html"));
  driver.Then([&] {
    WaitResult(dialog);
    ASSERT_EQ(dialog.GetLastResult(), SDlgWke::kLoaded);
    RECT target = RectOf(dialog.GetHwnd());
    // 144 dots per inch against the usual 96 is scale 150. The suggested rectangle is the window's
    // present one, so the larger size checked below has to come from laying the page out again.
    pw::SendMessageW(dialog.GetHwnd(), pw::WM_DPICHANGED, pw::MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&target));
    EXPECT_EQ(dialog.GetScale(), 150);
    const SIZE content = dialog.GetWebkit()->GetContentSize();
    const RECT pad = dialog.GetRoot()->GetPadding();
    const RECT rc = RectOf(dialog.GetHwnd());
    EXPECT_EQ(rc.right - rc.left, content.cx + pad.left + pad.right);
    EXPECT_EQ(rc.bottom - rc.top, content.cy + pad.top + pad.bottom);
    // The page's 600 pixels times 1.5.
    EXPECT_EQ(content.cx, 900);
    dialog.EndDialog(1);
  });
  EXPECT_EQ(dialog.DoModal(owner.hwnd()), 1);
  // The default unit is shared state, so later tests need px back.
  SetDefaultUnit(LayoutUnit::px);
}

TEST_F(WebDialogs, AnEmptyAddressShowsTheErrorAtOnceAndAFailureIsReportedOnce) {
  SDlgWke feedback;
  feedback.SetType(SDlgWke::kTypeFeedback);
  driver.Then([&] {
    // With no address there is nothing to load, so the failure is already recorded when the first
    // step runs, without waiting for a result.
    EXPECT_EQ(feedback.GetLastResult(), SDlgWke::kFailed);
    EXPECT_TRUE(feedback.FindChildByName(u"wnd_error")->IsVisible());
    const RECT rc = RectOf(feedback.GetHwnd());
    EXPECT_EQ(rc.right - rc.left, 160);
    EXPECT_EQ(rc.bottom - rc.top, 180);
    feedback.EndDialog(2);
  });
  EXPECT_EQ(feedback.DoModal(owner.hwnd()), 2);

  // A refused connection: a failed finish counts for nothing; the wall clock ends the load.
  SDlgWke failing;
  failing.SetPageAddress(u"http://127.0.0.1:9/none");
  driver.Then([&] {
    // Gives the refused connection time to be noticed; the result must still be open after it.
    PumpFor(200);
    EXPECT_EQ(failing.GetLastResult(), SDlgWke::kNoResult);
    // Moves the fixture's clock past the 31-second limit, so the test need not wait that long.
    clock.clock().Advance(31250);
    WaitResult(failing);
    EXPECT_EQ(failing.GetLastResult(), SDlgWke::kFailed);
    EXPECT_TRUE(failing.FindChildByName(u"wnd_error")->IsVisible());
    failing.EndDialog(2);
  });
  EXPECT_EQ(failing.DoModal(owner.hwnd()), 2);
}

TEST_F(WebDialogs, AtScale150TheSquareAndTheErrorPanelGrow) {
  SDlgWke dialog;
  // Set before DoModal, so the first loading square already has the larger size: 140 × 150 / 100 =
  // 210.
  dialog.SetScale(150);
  dialog.SetPageAddress(U16(server.Url("/stall")));
  driver.Then([&] {
    const RECT loading = RectOf(dialog.GetHwnd());
    // The padding is read from the live root instead of being taken as 14, because it may change
    // with the scale.
    const RECT pad = dialog.GetRoot()->GetPadding();
    EXPECT_EQ(loading.right - loading.left, 210 + pad.left + pad.right);
    EXPECT_EQ(loading.bottom - loading.top, 210 + pad.top + pad.bottom);
    // The wall clock gives up: the error panel at 240 by 270.
    clock.clock().Advance(31250);
    PumpUntil([&] { return dialog.GetLastResult() != SDlgWke::kNoResult; });
    EXPECT_EQ(dialog.GetLastResult(), SDlgWke::kFailed);
    const RECT rc = RectOf(dialog.GetHwnd());
    // The error panel's 160 by 180 at scale 100, times 1.5.
    EXPECT_EQ(rc.right - rc.left, 240);
    EXPECT_EQ(rc.bottom - rc.top, 270);
    dialog.EndDialog(2);
  });
  EXPECT_EQ(dialog.DoModal(owner.hwnd()), 2);
}

TEST_F(WebDialogs, RefreshTwiceAppliesOnlyTheLastLoad) {
  SDlgWke dialog;
  dialog.SetPageAddress(U16(server.Url("/stall")));
  driver.Then([&] {
    // The stalled load has to fail first, since Refresh belongs to the error panel.
    clock.clock().Advance(31250);
    WaitResult(dialog);
    ASSERT_EQ(dialog.GetLastResult(), SDlgWke::kFailed);
    dialog.FindChildByName(u"btn_flush")->FireCommand();
    // Each Refresh starts a new load with its own generation number. A result message carries that
    // number in its LPARAM, and this is how the dialog tells an old result from a current one.
    const uint64_t first = ui::GetLoadGeneration(dialog.GetWebView());
    dialog.FindChildByName(u"btn_flush")->FireCommand();
    const uint64_t second = ui::GetLoadGeneration(dialog.GetWebView());
    EXPECT_NE(first, second);
    // A stale result of the first retry changes nothing.
    pw::SendMessageW(dialog.GetHwnd(), SWkeWebkit::kLoadResultMessage, 0, static_cast<LPARAM>(first));
    // The stale message carried code 0, success; had it been applied, the result would be kLoaded.
    EXPECT_EQ(dialog.GetLastResult(), SDlgWke::kNoResult);
    pw::SendMessageW(dialog.GetHwnd(), SWkeWebkit::kLoadResultMessage, static_cast<WPARAM>(intptr_t{-9998}),
                     static_cast<LPARAM>(second));
    // The current generation is accepted, and the code -9998 is recorded as kFailed (-9999), not
    // as it was sent.
    EXPECT_EQ(dialog.GetLastResult(), SDlgWke::kFailed);
    dialog.EndDialog(2);
  });
  EXPECT_EQ(dialog.DoModal(owner.hwnd()), 2);
}

TEST_F(WebDialogs, CommandsEndTheDialogWithTheirCodes) {
  // Pairs of a command and the code DoModal then returns. Commands -3 and -1 have codes of their
  // own, 1 and 8; the others here come back unchanged.
  const struct {
    intptr_t command;
    int code;
  } cases[] = {{0, 0}, {1, 1}, {-2, -2}, {-3, 1}, {-4, -4}, {-5, -5}, {-1, 8}, {-6, -6}};
  for (const auto& c : cases) {
    SDlgWke dialog;
    dialog.SetPageAddress(Page("c.html"));
    driver.Then([&] {
      // Posted messages keep their order, so the unknown command 42 is handled first. If it ended
      // the dialog, DoModal would not return the expected code. The intptr_t cast keeps the sign
      // of negative commands on their way through the unsigned WPARAM.
      pw::PostMessageW(dialog.GetHwnd(), WM_WKE_COMMAND, static_cast<WPARAM>(intptr_t{42}), 0);  // nothing
      pw::PostMessageW(dialog.GetHwnd(), WM_WKE_COMMAND, static_cast<WPARAM>(c.command), 0);
    });
    EXPECT_EQ(dialog.DoModal(owner.hwnd()), c.code) << c.command;
  }
}

TEST_F(WebDialogs, CloseTwiceEndsOnceAndFeedbackNestsOverItsOpener) {
  SDlgWke dialog;
  dialog.SetPageAddress(Page("n.html"));
  int nested = 0;
  driver.Then([&] {
    // Queued before command -7 is sent, because that call does not return until the feedback
    // dialog has ended; this step runs inside the feedback dialog's own loop.
    driver.Then([&] {
      ++nested;
      EXPECT_EQ(sarnovel::ParentWindowRegistry::Instance().GetDialogCount(), 2);
      const auto& dialogs = sarnovel::ParentWindowRegistry::Instance().dialogs();
      auto* feedback = dynamic_cast<SDlgWke*>(dialogs.back());
      ASSERT_NE(feedback, nullptr);
      EXPECT_EQ(feedback->GetType(), SDlgWke::kTypeFeedback);
      EXPECT_EQ(feedback->GetMaskOwner(), dialog.GetHwnd());
      // Posted, so the feedback dialog closes from its own loop after this step has returned.
      pw::PostMessageW(feedback->GetHwnd(), pw::WM_CLOSE, 0, 0);
    });
    pw::SendMessageW(dialog.GetHwnd(), WM_WKE_COMMAND, static_cast<WPARAM>(intptr_t{-7}), 0);
    EXPECT_TRUE(pw::IsWindow(dialog.GetHwnd()));  // the opener stays
    // Both closes are sent from within one step. The first starts the ending and the second
    // arrives while it is under way.
    pw::SendMessageW(dialog.GetHwnd(), pw::WM_CLOSE, 0, 0);
    pw::SendMessageW(dialog.GetHwnd(), pw::WM_CLOSE, 0, 0);
  });
  const size_t from = TraceLog().size();
  // The close message ends the dialog with 2.
  EXPECT_EQ(dialog.DoModal(owner.hwnd()), 2);
  EXPECT_EQ(nested, 1);
  // The trace tells the second close was skipped and the dialog ended once.
  const std::string trace = TraceLog().substr(from);
  EXPECT_NE(trace.find(" OnClose.reenter.skip\n"), std::string::npos) << trace;
  size_t ends = 0;
  // Counts the lines by searching again from one character past each match.
  for (size_t at = trace.find(" EndDialog.base\n"); at != std::string::npos;
       at = trace.find(" EndDialog.base\n", at + 1))
    ++ends;
  EXPECT_EQ(ends, 2u) << trace;  // the feedback dialog's and this one's
}

TEST_F(WebDialogs, OkEndsWithOneOnceAndTracesItsSteps) {
  SDlgWke dialog;
  dialog.SetPageAddress(Page("ok.html"));
  driver.Then([&] {
    WaitResult(dialog);
    dialog.OnOk();
    // Must neither end the dialog again nor change its code.
    dialog.OnOk();  // already closing
  });
  const size_t from = TraceLog().size();
  EXPECT_EQ(dialog.DoModal(owner.hwnd()), 1);
  std::vector<std::string> steps;
  const std::string trace = TraceLog().substr(from);
  // Collects the text after the leading space up to the line's end: " OnOk.enter\n" gives
  // "OnOk.enter".
  for (size_t at = trace.find(" OnOk."); at != std::string::npos; at = trace.find(" OnOk.", at + 1))
    steps.push_back(trace.substr(at + 1, trace.find('\n', at) - at - 1));
  // The second call is traced as entering before it is skipped, so "OnOk.enter" appears twice but
  // "OnOk.EndDialog" once.
  EXPECT_EQ(steps, (std::vector<std::string>{"OnOk.enter", "OnOk.EndDialog", "OnOk.EndDialog.returned", "OnOk.enter",
                                             "OnOk.reenter.skip"}))
      << trace;
  EXPECT_NE(trace.find(" webview.teardown\n"), std::string::npos) << trace;
}

TEST_F(WebDialogs, TheFeedbackPageOpensAnotherFeedbackDialogOverItself) {
  // The feedback dialog has no address of its own: a page in the program folder may call.
  const std::string page = U8(sarnovel::GetExecutableDirectory()) + "/web_dialog_test_feedback.html";
  { std::ofstream(page) << "<p>feedback</p>"; }
  SDlgWke feedback;
  feedback.SetType(SDlgWke::kTypeFeedback);
  int nested = 0;
  driver.Then([&] {
    // The page is put straight into the control, because the dialog itself has no address and is
    // already showing its error panel.
    feedback.GetWebkit()->SetUrl(U16("file://" + page));
    // The function must be called from the new page, so the test waits until the view reports its
    // address, then a little longer.
    PumpUntil([&] { return ui::CurrentPageAddress(feedback.GetWebView()) == U16("file://" + page); });
    PumpFor(100);
    Run(feedback, "ShowFeedbackWindow()");
    // Queued only after Run has returned, so the test counts on the function opening the inner
    // dialog later from the message loop, not inside the script call.
    driver.Then([&] {
      ++nested;
      const auto& dialogs = sarnovel::ParentWindowRegistry::Instance().dialogs();
      ASSERT_EQ(dialogs.size(), 2u);
      auto* inner = dynamic_cast<SDlgWke*>(dialogs.back());
      ASSERT_NE(inner, nullptr);
      EXPECT_NE(inner, &feedback);
      EXPECT_EQ(inner->GetType(), SDlgWke::kTypeFeedback);
      EXPECT_EQ(inner->GetMaskOwner(), feedback.GetHwnd());
      pw::PostMessageW(inner->GetHwnd(), pw::WM_CLOSE, 0, 0);
      // Runs once the inner dialog's loop is over; only the outer dialog is registered then.
      driver.Then([&] {
        EXPECT_EQ(sarnovel::ParentWindowRegistry::Instance().GetDialogCount(), 1);
        feedback.EndDialog(3);
      });
    });
  });
  EXPECT_EQ(feedback.DoModal(owner.hwnd()), 3);
  EXPECT_EQ(nested, 1);
  // The page lies in the program folder, outside the temporary tree, so the test has to delete it.
  std::remove(page.c_str());
}

TEST_F(WebDialogs, TheTipFunctionClosesTheDialog) {
  SDlgWke dialog;
  dialog.SetPageAddress(Page("tip.html"));
  driver.Then([&] {
    WaitResult(dialog);
    ASSERT_EQ(dialog.GetLastResult(), SDlgWke::kLoaded);
    // The call goes through the engine to the function the dialog has bound, with the dialog's own
    // page loaded.
    Run(dialog, "jsCommonTipDlg(1)");
  });
  EXPECT_EQ(dialog.DoModal(owner.hwnd()), 2);  // closed as by the close button
  EXPECT_FALSE(pw::IsWindow(dialog.GetHwnd()));
}

// Ending a dialog recalls the dialogs above it; their ends go through while it is ending.
TEST_F(WebDialogs, EndingADialogClosesTheFeedbackDialogOverIt) {
  SDlgWke dialog;
  dialog.SetPageAddress(Page("under.html"));
  HWND inner_hwnd = nullptr;
  bool inner_kept_running = false;
  driver.Then([&] {
    driver.Then([&] {
      const auto& dialogs = sarnovel::ParentWindowRegistry::Instance().dialogs();
      ASSERT_EQ(dialogs.size(), 2u);
      inner_hwnd = dialogs.back()->GetHwnd();
      // Ends the lower dialog from a step running in the loop of the one above it. Both have to
      // leave the registry within this call, hence the count of 0.
      dialog.EndDialog(5);
      EXPECT_EQ(sarnovel::ParentWindowRegistry::Instance().GetDialogCount(), 0);
      // Runs only if the feedback dialog's loop went on after the recall; closes it then.
      driver.Then([&] {
        inner_kept_running = true;
        pw::PostMessageW(inner_hwnd, pw::WM_CLOSE, 0, 0);
      });
    });
    // Blocks while the feedback dialog runs and returns once its loop has ended, so its window
    // must be gone on the next line.
    pw::SendMessageW(dialog.GetHwnd(), WM_WKE_COMMAND, static_cast<WPARAM>(intptr_t{-7}), 0);
    EXPECT_FALSE(pw::IsWindow(inner_hwnd));  // the feedback dialog's run is over
  });
  // The code given to the lower dialog survives the recall of the one above it.
  EXPECT_EQ(dialog.DoModal(owner.hwnd()), 5);
  EXPECT_FALSE(inner_kept_running);
  EXPECT_NE(inner_hwnd, nullptr);
  EXPECT_FALSE(pw::IsWindow(inner_hwnd));
  EXPECT_FALSE(pw::IsWindow(dialog.GetHwnd()));
}

// The layout's texts are English and go through the language packages; Simplified (53) and
// Traditional (54) Chinese get the dialog's own Chinese texts, which a package translates too.
TEST_F(WebDialogs, TextsAreTheLayoutsEnglishTranslatedOrTheDialogsChinese) {
  // The order in these lists matches the control names read below: loading text, error text,
  // Refresh button, support button.
  const std::vector<std::u16string> english{u"Loading...", u"Error!", u"Refresh", u"Contact Support"};
  const std::vector<std::u16string> chinese{u"加载中...", u"加载失败,请", u"刷新", u"联系客服"};
  const struct {
    int language;
    const char16_t* package;  // with its shared package
    const char16_t* shared;
    std::vector<std::u16string> texts;
  } cases[] = {
      {1, nullptr, nullptr, english},
      {53, nullptr, nullptr, chinese},
      {54, nullptr, nullptr, chinese},
      {3, u"de", u"de", {u"Wird geladen...", u"Fehler!", u"Neu laden", u"Support anfragen"}},
      {54, u"tw", u"zhTW", {u"載入中...", u"載入失敗，請", u"重新整理", u"聯絡客服"}},
  };
  for (const auto& c : cases) {
    SComMgr com;
    // Cases without a package run with no translator, so they show the texts before any
    // translation.
    app.app().SetTranslator(c.package ? com.CreateTranslator().get() : nullptr);
    if (c.package) {
      ASSERT_TRUE(LoadLanguagePackage(c.package, u"LANG", c.shared, u"LANGGLOBAL"));
    }
    // Set before the dialog is built and run, so that its texts are chosen for this language.
    shell.chosen_language = ui::UiLanguage{c.language, u"x"};
    SDlgWke dialog;
    // The feedback type has no address here and fails at once, so no page has to load. The texts
    // can be read whether or not their panel is showing.
    dialog.SetType(SDlgWke::kTypeFeedback);
    driver.Then([&] {
      std::vector<std::u16string> texts;
      for (const char16_t* name : {u"txt_wke_loading", u"txt_wke_error", u"btn_flush", u"btn_fail_cutomer"})
        texts.push_back(std::u16string(dialog.FindChildByName(name)->GetWindowText()));
      EXPECT_EQ(texts, c.texts) << c.language;
      dialog.EndDialog(2);
    });
    dialog.DoModal(owner.hwnd());
  }
  // The last case installed a translator, so it is taken out again.
  app.app().SetTranslator(nullptr);
}

TEST_F(WebDialogs, PageFunctionsAnswerTheDialogsOwnPage) {
  shell.system_info = u"系统 info";
  SDlgWke dialog;
  dialog.SetType(SDlgWke::kTypeAbout);
  // An about dialog gets its address from the shell services when it runs, so setting this after
  // SetType is early enough.
  shell.about_page = Page("about.html");
  driver.Then([&] {
    WaitResult(dialog);
    // One page function's answer is passed straight to another, which also takes non-ASCII text
    // through the engine and back.
    Run(dialog, "jsCopyTextData(jsGetSystemInfo())");
    EXPECT_EQ(ClipboardText(), u"系统 info");
    // Copying an empty string replaces the earlier text; it is not ignored.
    Run(dialog, "jsCopyTextData('')");
    EXPECT_EQ(ClipboardText(), u"");
    Run(dialog, "jsAboutDlgNotify(3)");  // nothing
    Run(dialog, "jsLogMessage('not json')");
    Run(dialog, "jsLogMessage()");
    // Ends the dialog with 8, as command -1 does. The calls before it must leave the dialog open,
    // or this code would not be the one returned.
    Run(dialog, "jsAboutDlgNotify(-1)");
  });
  EXPECT_EQ(dialog.DoModal(owner.hwnd()), 8);
}

// Log messages of the page reach the report host through the real usage channel (HTTPS on
// loopback); the host's records are the proof of what was reported.
TEST_F(WebDialogs, LogMessagesOfThePageReachTheReportHost) {
  const async_http_client::TestPki& pki = async_http_client::TestPki::Get();
  ASSERT_TRUE(pki.ca.ok());
  // Makes the client accept the loopback host's certificate, which the test's own authority
  // issued. It holds for the whole process, so it is cleared at the end.
  async_http_client::SetProcessCaFile(pki.ca_file);
  LoopbackServer host(&pki.loopback);
  ASSERT_TRUE(host.ok());
  Reply ok;
  ok.body = "{\"code\":0}";
  host.Static("/report/usage", ok);
  sarnovel::platform::testing::TempTree home;
  async_http_client::ProductSettingsForTest settings(home);
  settings.Set(u"UsageChannelId", u"chan-1");
  // These settings live in the temporary home and point the usage channel at the loopback host
  // with reporting switched on.
  settings.Set(u"UsageChannelKey", u"key-1");
  settings.Set(u"ReportHostUrl", U16(host.Url("/report/")));
  settings.Set(u"ReportSwitch", u"1");
  SDlgWke dialog;
  dialog.SetType(SDlgWke::kTypeAbout);
  shell.about_page = Page("log.html");
  driver.Then([&] {
    WaitResult(dialog);
    Run(dialog, R"(jsLogMessage('{"log_type":"7","log_content":""}'))");  // empty content: nothing
    // No content at all is treated like empty content: no record follows.
    Run(dialog, R"(jsLogMessage('{"log_type":"7"}'))");
    // Without a type the category is "1", and content that is an object gains a "window" member.
    Run(dialog, R"(jsLogMessage('{"log_content":{"k":"v"}}'))");
    // Plain text is sent as a JSON string, so its record includes the quotation marks.
    Run(dialog, R"(jsLogMessage('{"log_type":"9","log_content":"plain text"}'))");
    Run(dialog, R"(jsLogMessage('not json'))");
    Run(dialog, R"(jsLogMessage('[1,2]'))");
    Run(dialog, "jsLogMessage()");
    Run(dialog, R"(jsLogMessage('{"log_type":"5","log_content":"last"}'))");  // records arrive in order
    dialog.EndDialog(2);
  });
  EXPECT_EQ(dialog.DoModal(owner.hwnd()), 2);
  std::vector<std::map<std::string, std::string>> forms;
  // Reports arrive in the background, so the host is polled for at least ten seconds (1000 × 10
  // ms) if need be. The forms are rebuilt on each round, and the "last" record, sent after the
  // others, shows that everything before it has arrived.
  for (int i = 0; i < 1000; ++i) {
    forms.clear();
    for (const auto& request : async_http_client::RequestsTo(host, "/report/usage"))
      forms.push_back(async_http_client::ParseForm(request.body));
    if (!forms.empty() && forms.back().at("record") == "\"last\"") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& f : forms) got.emplace_back(f.at("category"), f.at("record"));
  // Eight messages give three records: the two without usable content, the two that are not JSON
  // objects and the call without arguments leave none.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"1", "{\"k\":\"v\",\"window\":\"MainWnd\"}"}, {"9", "\"plain text\""}, {"5", "\"last\""}}));
  settings.Set(u"UsageChannelId", nullptr);
  sarnovel::ConfigureUsageReporter();  // leaves the process's channel not ready
  host.Stop();
  async_http_client::SetProcessCaFile(std::nullopt);
}

TEST_F(WebDialogs, AddressesOpenOnlyOverHttpAndHttps) {
  const std::string out = files.Path("xdg-open-args");
  // Stands in for the system's opener and writes down its argument count and first argument. The
  // "1|" expected below shows that an address arrives as a single argument.
  files.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + out + "'\n");
  ASSERT_EQ(::chmod(files.Path("bin/xdg-open").c_str(), 0755), 0);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (files.Path("bin") + ":" + old_path).c_str(), 1);
  // A page inside the program folder may call; the feedback functions are global once bound.
  const std::string page = U8(sarnovel::GetExecutableDirectory()) + "/web_dialog_test_about.html";
  { std::ofstream(page) << "<p>about</p>"; }
  shell.about_page = U16("file://" + page);
  SDlgWke dialog;
  dialog.SetType(SDlgWke::kTypeAbout);
  driver.Then([&] {
    WaitResult(dialog);
    ui::BindFeedbackPageFunctions();
    // A local file, a bare program path and a script address, each tried through both functions
    // that open addresses.
    for (const char* refused : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)"}) {
      Run(dialog, std::string("jsAboutDlgNotify(2, '") + refused + "')");
      Run(dialog, std::string("fb_OpenUrl('") + refused + "')");
    }
    Run(dialog, "jsAboutDlgNotify(2, 'https://example.test/about?a=1')");
    Run(dialog, "fb_OpenUrl('https://example.test/feedback')");
    Run(dialog, "jsAboutDlgNotify()");  // no arguments: nothing
    // The opener is a separate process, so its two lines are waited for.
    PumpUntil([&] {
      const std::string text = TempTreeText(out);
      return std::count(text.begin(), text.end(), '\n') >= 2;
    });
    // Leaves time for a refused address to show up late, which would add a line and break the
    // comparison below.
    PumpFor(200);
    dialog.EndDialog(2);
  });
  EXPECT_EQ(dialog.DoModal(owner.hwnd()), 2);
  ::setenv("PATH", old_path.c_str(), 1);
  std::remove(page.c_str());
  std::string got = TempTreeText(out);
  std::vector<std::string> lines;
  // Each record ends with a newline, which the loop relies on to move forward.
  for (size_t at = 0; at < got.size();) {
    const size_t end = got.find('\n', at);
    lines.push_back(got.substr(at, end - at));
    at = end + 1;
  }
  // The two openers may finish in either order, so the lines are sorted before comparing.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"1|https://example.test/about?a=1", "1|https://example.test/feedback"}));
}

TEST_F(WebDialogs, APageOfAnotherOriginGetsNothing) {
  SDlgWke dialog;
  dialog.SetPageAddress(U16(server.Url("/page")));
  driver.Then([&] {
    WaitResult(dialog);
    ASSERT_EQ(dialog.GetLastResult(), SDlgWke::kLoaded);
    // The same page reached under another host name is another origin.
    dialog.GetWebkit()->SetUrl(U16(server.Url("/page", "localhost")));
    // The result is still kLoaded from the first page, so WaitResult would return at once; a fixed
    // pause covers the new load.
    PumpFor(300);
    Run(dialog, "jsCommonTipDlg(0)");
    PumpFor(100);
    // The call had no effect, although the function is bound globally and this page can reach it.
    EXPECT_TRUE(pw::IsWindow(dialog.GetHwnd()));
    // Going back to the dialog's own address gives the page its access again, so the right depends
    // on the current page and is not lost for good.
    dialog.GetWebkit()->SetUrl(U16(server.Url("/page")));
    PumpFor(300);
    Run(dialog, "jsCommonTipDlg(0)");  // the dialog's own page closes it
  });
  EXPECT_EQ(dialog.DoModal(owner.hwnd()), 2);
}

// An origin is the scheme and host in lower case plus the port, with 443 filled in for https and
// 80 for http; user name, path and query are dropped. A file address has no host, so its whole
// path without the fragment counts, making each file an origin of its own. Other schemes and an
// empty host give an empty origin.
TEST(PageOrigins, SchemeHostAndPort) {
  const struct {
    const char16_t* address;
    const char16_t* origin;
  } cases[] = {{u"HTTPS://Example.test/a?b", u"https://example.test:443"},
               {u"http://example.test:8080", u"http://example.test:8080"},
               {u"http://user@example.test/", u"http://example.test:80"},
               {u"file:///opt/brevalo/about.html#x", u"file:///opt/brevalo/about.html"},
               {u"javascript:alert(1)", u""},
               {u"http:///nohost", u""}};
  for (const auto& c : cases) EXPECT_EQ(ui::AddressOrigin(c.address), c.origin) << U8(c.address);
}

}  // namespace
}  // namespace SOUI
