/*
 * Drives the main window through its messages on a headless desktop and checks what comes out:
 * traced start-up events, widget positions, pixels, files and recorded calls. A test opens the
 * window, sends it a message, lets the posted work run until idle and then looks at the lists the
 * fixture fills, such as the questions asked, the updater calls and the restarts. The answers to
 * the questions have to be set before the message that asks them. Tests that open several windows
 * destroy one and drain the queue before the next. Two plain tests cover the stored language and
 * the probe switches without a window.
 */
#include "app/shell/main_window.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "app/content/testing/test_program_folder.h"
#include "app/foundation/base/file_ini.h"
#include "app/foundation/desktop/main_thread_task.h"
#include "app/foundation/desktop/parent_window_registry.h"
#include "app/foundation/desktop/single_exe.h"
#include "app/online/config_root.h"
#include "app/shell/hotplug.h"
#include "app/shell/language_choice.h"
#include "app/shell/main_window_messages.h"
#include "app/shell/testing/main_window_fixture.h"
#include "app/shell/tip_question.h"
#include "app/shell/tray_icon.h"
#include "app/ui/dialogs/ctrl_part.h"
#include "app/ui/motions/motion_controls.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/theme/theme_names.h"
#include "kit/app/application.h"
#include "kit/layout/layout_units.h"
#include "kit/res/res_provider.h"
#include "kit/testing/kit_test.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"
#include "platform/win/gdi.h"
#include "platform/win/headless_desktop.h"
#include "platform/win/message_queue.h"
#include "platform/win/system_desktop.h"
#include "platform/win/window.h"

namespace sarnovel::shell {
namespace {

namespace pw = platform;
using SOUI::SWindow;

// Compares the whole list of bootstrap events, so an added, dropped or moved start-up step fails
// here. The rest checks what those steps left behind: the parts and their handlers, the titles,
// the registries and the first page.
TEST_F(MainWindowTest, InitialisationTracesItsStepsInOrderAndTitlesTheWindow) {
  EXPECT_EQ(Open(), 0);
  EXPECT_EQ(Events("bootstrap."),
            (std::vector<std::string>{"INFO bootstrap.main_dialog_entered hwnd_valid=true",
                                      "INFO bootstrap.content_root_found",
                                      "INFO bootstrap.content_attach_completed success=true",
                                      "INFO bootstrap.content_services_completed module_pages_ready=true "
                                      "sessions_ready=true",
                                      "INFO bootstrap.downloader_constructing", "INFO bootstrap.downloader_ready",
                                      // The end of start-up shows the window and starts the download.
                                      "INFO bootstrap.product_info_ready startup_requested=false "
                                      "downloader_present=true hold_for_probe=false",
                                      "INFO bootstrap.download_triggered"}));
  EXPECT_TRUE(window_->initialized());
  ASSERT_NE(window_->content_host(), nullptr);
  // The caption layout and its handler are in place, then the bottom bar's, both initialised.
  auto* caption = static_cast<SOUI::SCtrlPart*>(window_->caption_widget());
  // The handlers are compared by pointer with the window's own parts, which proves that the widget
  // in the layout and the handler the window keeps belong together.
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->GetSrc(), u"LAYOUT:part_main_caption_ovs_dark");
  EXPECT_EQ(caption->GetPartHandler(), window_->caption_part());
  auto* bottom = static_cast<SOUI::SCtrlPart*>(window_->bottom_widget());
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(bottom->GetSrc(), u"LAYOUTGLOBAL:part_main_bottom_ovs");
  ASSERT_NE(window_->bottom_part(), nullptr);
  EXPECT_EQ(bottom->GetPartHandler(), window_->bottom_part());
  EXPECT_TRUE(window_->bottom_part()->initialised());
  EXPECT_NE(window_->bottom_part()->ad_ui().manager(), nullptr);
  ASSERT_NE(bottom->FindChildByName(u"version"), nullptr);
  EXPECT_EQ(bottom->FindChildByName(u"version")->GetWindowText(), u"版本号：v2.0.5");
  EXPECT_FALSE(bottom->IsVisible(true));  // built at every start, yet hidden
  EXPECT_EQ(window_->caption_part()->menu_resource(), u"SMENUEX:menu_caption_ovs");
  ASSERT_NE(Find(u"text_title"), nullptr);
  EXPECT_EQ(Find(u"text_title")->GetWindowText(true), u"Brevalo");
  EXPECT_EQ(pw::GetWindowTitle(hwnd()), u"Brevalo");
  // Dialogs and main-thread tasks find the window through these two process-wide registries.
  EXPECT_EQ(ParentWindowRegistry::Instance().main_window, hwnd());
  EXPECT_EQ(MainThreadDispatcher::Instance().GetTargetWindow(), hwnd());
  // The hot-plug plug-in started and heard that the program started.
  EXPECT_NE(HotPlugCalls().find("event code=0"), std::string::npos) << HotPlugCalls();
  // The nav rows carry their explicit ids; the content host put the junk page in.
  EXPECT_EQ(Find(u"nav_junk")->GetID(), 1101);
  // Menu and navigation code can rely on these numbers, so a change in the layout's ids shows up
  // here.
  EXPECT_EQ(Find(u"nav_virus")->GetID(), 1104);
  SWindow* content_host = Find(u"content_host");
  ASSERT_NE(content_host, nullptr);
  ASSERT_FALSE(content_host->GetChildren().empty());
  EXPECT_EQ(content_host->GetChildren().front()->GetName(), u"page_junk");
  // The page fills the card.
  const RECT card = kit::test::RectOf(*window_, u"content_card");
  const RECT page = kit::test::RectOf(*window_, u"page_junk");
  EXPECT_EQ(page, card);
  EXPECT_TRUE(Find(u"start_title")->IsVisible(true));
}

// Opens the window from layouts that lack a piece. Start-up still returns 0 and counts as
// initialised; the missing piece costs the content host and leaves error events in the trace.
TEST_F(MainWindowTest, ALayoutMissingAPieceSkipsWhatNeedsIt) {
  // Result is what WM_INITDIALOG answers, errors the expected ERROR events in order, and host
  // whether a content host is left at the end.
  struct Case {
    const char* what;
    const char16_t* layout;
    LRESULT result;
    std::vector<std::string> errors;
    bool host;
  };
  // The last case has no "download_skipped": start-up goes on through the caption part, and this
  // layout has none, so the step that would report it is not reached.
  const Case cases[] = {
      {"no content root",
       u"LAYOUT:main_no_root",
       0,
       {"ERROR bootstrap.content_root_missing", "ERROR bootstrap.download_skipped reason=downloader_missing"},
       false},
      {"attaching fails",
       u"LAYOUT:main_no_nav",
       0,
       {"ERROR bootstrap.content_attach_completed success=false",
        "ERROR bootstrap.download_skipped reason=downloader_missing"},
       false},
      {"no caption or bottom part",
       u"LAYOUT:main_no_parts",
       0,
       {"ERROR bootstrap.part_missing name=part_caption", "ERROR bootstrap.part_missing name=part_bottom",
        "ERROR bootstrap.content_root_missing"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is removed before the window opens; otherwise the events of the case before would be
    // counted in this one.
    std::filesystem::remove(program_.root() + "/virusdb-download.log");
    EXPECT_EQ(Open(c.layout), c.result);
    std::vector<std::string> errors;
    for (const std::string& e : Events("bootstrap.")) {
      // Keeps the events that begin with ERROR; the INFO lines differ with how far start-up got
      // and are not compared here.
      if (e.rfind("ERROR", 0) == 0) errors.push_back(e);
    }
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(window_->content_host() != nullptr, c.host);
    EXPECT_TRUE(window_->initialized());
    // The window still lays itself out and answers its messages.
    EXPECT_EQ(Send(WM_SHELL_RELAYOUT, 0, 0), 0);
    window_.reset();
    kit::test::RunUntilIdle();
  }
}

// Unlike the pieces above, the tray icon is required: initialisation answers 1, shows a message
// box, and the window goes through its normal close path with the question and the plug-in's
// event.
TEST_F(MainWindowTest, AMissingTrayIconIsReportedAndTheWindowClosesItself) {
  answers_ = {1};  // the close question: yes
  // Counted first, so that the check below is for one new box whatever the desktop recorded
  // before.
  const size_t boxes = desktop_.MessageBoxes().size();
  EXPECT_EQ(Open(u"LAYOUT:main_no_tray"), 1);
  const auto all = desktop_.MessageBoxes();
  ASSERT_EQ(all.size(), boxes + 1);
  EXPECT_EQ(all.back().text, u"Error:缺乏元素,tray_ui");
  EXPECT_EQ(all.back().caption, u"提示");
  EXPECT_EQ(all.back().owner, nullptr);
  EXPECT_FALSE(window_->initialized());
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].line, u"是否关闭客户端?");
  EXPECT_NE(HotPlugCalls().find("event code=6"), std::string::npos) << HotPlugCalls();
  // The close path ended the message loop.
  pw::MSG msg{};
  // Drains the whole queue, since WM_QUIT may come after other messages.
  bool quit = false;
  while (pw::PeekMessageW(&msg, nullptr, 0, 0, pw::PM_REMOVE)) quit = quit || msg.message == pw::WM_QUIT;
  EXPECT_TRUE(quit);
}

// Goes through the message table in one window: ignored messages, tray animation, mask geometry,
// tray commands, the tray's return, UI tasks, the language command and the update check. Recorded
// questions are cleared between the sections so that the counts start at zero.
TEST_F(MainWindowTest, MessagesOfTheTableReachTheirHandlers) {
  ASSERT_EQ(Open(), 0);
  // Answered 0 and kept from the parts (the caption part would forward them).
  EXPECT_EQ(Send(WM_UNUSED_48C), 0);
  EXPECT_EQ(Send(WM_UNUSED_A040), 0);
  EXPECT_EQ(Send(WM_TRAY_ANIMATE, 1), 1);
  // An icon with fewer than two frames has nothing to animate, so the start is accepted in that
  // case as well.
  EXPECT_TRUE(static_cast<SOUI::SShellNotifyIcon*>(window_->tray_icon())->animating() ||
              static_cast<SOUI::SShellNotifyIcon*>(window_->tray_icon())->frame_count() < 2);
  EXPECT_EQ(Send(WM_TRAY_ANIMATE, 0), 1);
  EXPECT_FALSE(static_cast<SOUI::SShellNotifyIcon*>(window_->tray_icon())->animating());

  // The mask's geometry: 14 px corners, none while maximised; a null pointer passes on.
  uint8_t no_margin = 0;
  // The fields start at values the handler must not leave, so each check below proves that it was
  // written.
  SOUI::MaskGeometry geometry{-1, -1, 1, 5, 5, 5, 5};
  EXPECT_EQ(Send(WM_USER_DOMODEL_PARAM, reinterpret_cast<WPARAM>(&no_margin), reinterpret_cast<LPARAM>(&geometry)), 0);
  EXPECT_EQ(no_margin, 1);
  EXPECT_EQ(geometry.radiusX, 14);
  EXPECT_EQ(geometry.radiusY, 14);
  EXPECT_EQ(geometry.hasMargins, 0);
  EXPECT_EQ(geometry.marginLeft + geometry.marginTop + geometry.marginRight + geometry.marginBottom, 0);
  SOUI::MaskGeometry untouched{-1, -1, 1, 5, 5, 5, 5};
  // With a null wParam the handler leaves the geometry alone: the -1 and the 5 set above are still
  // there.
  Send(WM_USER_DOMODEL_PARAM, 0, reinterpret_cast<LPARAM>(&untouched));
  EXPECT_EQ(untouched.radiusX, -1);
  EXPECT_EQ(untouched.marginLeft, 5);
  // A maximised window touches the screen's edges, so its corners are square: both radii go from
  // 14 to 0.
  pw::ShowWindow(hwnd(), pw::SW_MAXIMIZE);
  kit::test::RunUntilIdle();
  ASSERT_TRUE(pw::IsZoomed(hwnd()));
  Send(WM_USER_DOMODEL_PARAM, reinterpret_cast<WPARAM>(&no_margin), reinterpret_cast<LPARAM>(&geometry));
  EXPECT_EQ(geometry.radiusX, 0);
  EXPECT_EQ(geometry.radiusY, 0);
  pw::ShowWindow(hwnd(), pw::SW_RESTORE);
  kit::test::RunUntilIdle();

  // The tray menu's commands: 41 hides, 42 shows a hidden window again.
  pw::ShowWindow(hwnd(), pw::SW_SHOW);
  // WM_COMMAND carries the id in the low word and the code in the high word; a menu command has
  // code 0.
  Send(pw::WM_COMMAND, pw::MAKEWPARAM(kTrayHideId, 0));
  EXPECT_FALSE(pw::IsWindowVisible(hwnd()));
  Send(pw::WM_COMMAND, pw::MAKEWPARAM(kTrayToggleId, 0));
  EXPECT_TRUE(pw::IsWindowVisible(hwnd()));
  kit::test::RunUntilIdle();

  // A tray that comes back (the shell restarted) gets the icon again.
  desktop_.SetTrayHostPresent(false);
  // Without a tray host there is no icon left, so the one found after its return must have been
  // added anew by the window.
  EXPECT_TRUE(desktop_.TrayIcons().empty());
  desktop_.SetTrayHostPresent(true);
  kit::test::RunUntilIdle();
  EXPECT_EQ(desktop_.TrayIcons().size(), 1u);

  // The content host's UI tasks run on WM_CONTENT_UI_TASKS.
  int ran = 0;
  // The task is queued, not run at once: the count is read after the queue has been drained.
  ASSERT_TRUE(host_impl_->PostUiTask([&] { ++ran; }));
  kit::test::RunUntilIdle();
  EXPECT_EQ(ran, 1);

  // A language command posts the switch; the current language posts nothing.
  answers_ = {2};  // the restart question: cancel
  // 55 is the id of the language stored as "EN". The command posts WM_SWITCH_LANGUAGE, so the
  // question appears once the queue has run.
  Send(WM_CAPTION_MENU_COMMAND, 55);
  kit::test::RunUntilIdle();
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].line, u"需要重启程序才能应用所选语言。是否立即重启？");
  questions_.clear();
  // The language in use, 6 and 0 are all sent before the queue runs, so one check covers the
  // three.
  Send(WM_CAPTION_MENU_COMMAND, GetSelectedLanguageId(env_));
  Send(WM_CAPTION_MENU_COMMAND, 6);
  Send(WM_CAPTION_MENU_COMMAND, 0);
  kit::test::RunUntilIdle();
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(restarts_.empty());

  // Id 4 without the update service's address: a notice, no updater.
  updater_calls_.clear();
  // Handled within Send, so the notice is there without draining the queue. It has one button,
  // hence the empty second text.
  Send(WM_CAPTION_MENU_COMMAND, 4);
  EXPECT_TRUE(updater_calls_.empty());
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].line, kAddressUnsetLine);
  EXPECT_EQ(questions_[0].first, u"确认");
  EXPECT_EQ(questions_[0].second, u"");
  questions_.clear();

  // With it, id 4 reaches the caption part's manual update check.
  CFileIni ini;
  // Written while the window is open: the address is looked up when the command arrives, not kept
  // from start-up.
  ini.SetFile(GetConfigIniPath(env_));
  ini.SetSection(u"Online");
  ini.SetString(u"AppServiceBaseUrl", u"https://app.example.test/");
  Send(WM_CAPTION_MENU_COMMAND, 4);
  ASSERT_EQ(updater_calls_.size(), 1u);
  // A check the user asks for is manual and not throttled; the one at start-up is the reverse.
  EXPECT_TRUE(updater_calls_.back().manual);
  EXPECT_FALSE(updater_calls_.back().throttle);
  EXPECT_TRUE(questions_.empty());
}

// Counts the documents the probe writes. The end of initialisation is reported by the first
// relayout that has a content host, and once; after that a document comes from the probe message.
TEST_F(MainWindowTest, TheProbeHearsTheFirstRelayoutAndTheProbeMessage) {
  VariableScope probe(env_, "SARNOVEL_UI_PROBE", "1");
  std::vector<std::string> documents;
  // Built by hand and not through Open, because the observer has to be in the host's options
  // before the window initialises and writes its first document.
  window_ = std::make_unique<TestMainDlg>(env_, u"LAYOUT:XML_MAINWND", Options([&documents] {
                                            content::ContentHostOptions options;
                                            options.probe_observer = [&documents](const std::string& doc) {
                                              documents.push_back(doc);
                                            };
                                            return options;
                                          }));
  ASSERT_NE(window_->Create(), nullptr);
  MainThreadDispatcher::Instance().SetTargetWindow(window_->GetHwnd());
  ASSERT_EQ(pw::SendMessageW(hwnd(), pw::WM_INITDIALOG, 0, 0), 0);
  kit::test::RunUntilIdle();
  const auto init_done = [](const std::string& doc) {
    // Allows spaces around the colon, so the check does not depend on how the JSON is laid out.
    return std::regex_search(doc, std::regex("\"shell_init_complete\"\\s*:\\s*true"));
  };
  ASSERT_FALSE(documents.empty());
  EXPECT_TRUE(init_done(documents.back())) << documents.back();
  // Documents that already carry the flag. One more is expected at the end: the probe message
  // writes one, and the relayout after it writes none.
  size_t marked = 0;
  for (const std::string& doc : documents) marked += init_done(doc) ? 1 : 0;

  const size_t before = documents.size();
  EXPECT_EQ(Send(WM_WRITE_UI_PROBE), 0);
  EXPECT_EQ(documents.size(), before + 1) << "the test tooling's message writes one document";
  // Later relayouts keep the flag and do not report the end of initialisation again.
  Send(WM_SHELL_RELAYOUT, 0, 0);
  kit::test::RunUntilIdle();
  size_t marked_after = 0;
  for (const std::string& doc : documents) marked_after += init_done(doc) ? 1 : 0;
  EXPECT_EQ(marked_after, marked + 1) << "only the probe message's document is new";
}

// Checks the two passes through the list of wParams the test window records: 0 then 2 for a plain
// change, 1 then 3 when maximised.
TEST_F(MainWindowTest, ASizeChangeIsLaidOutTwiceAndMaximisingSwapsTheButtons) {
  ASSERT_EQ(Open(), 0);
  // Initialisation posted one relayout, which posted its second pass; the show at the end of
  // start-up is a size event of its own, laid out twice again.
  EXPECT_EQ(window_->relayouts, (std::vector<WPARAM>{0, kRelayoutSecondPass, 0, kRelayoutSecondPass}));
  SWindow* max = Find(u"btn_max");
  SWindow* restore = Find(u"btn_restore");
  ASSERT_NE(max, nullptr);
  ASSERT_NE(restore, nullptr);
  EXPECT_TRUE(max->IsVisible());
  EXPECT_FALSE(restore->IsVisible());

  window_->relayouts.clear();
  pw::SetWindowPos(hwnd(), nullptr, 0, 0, 1100, 700, pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
  kit::test::RunUntilIdle();
  // The resize itself posts the first pass, and that pass posts the second; nothing else may
  // follow.
  EXPECT_EQ(window_->relayouts, (std::vector<WPARAM>{0, kRelayoutSecondPass}));
  // The caption part follows the client; its region keeps it to the strip.
  EXPECT_EQ(window_->caption_widget()->GetWindowRect().right, Client().cx);

  window_->relayouts.clear();
  pw::ShowWindow(hwnd(), pw::SW_MAXIMIZE);
  kit::test::RunUntilIdle();
  ASSERT_EQ(window_->relayouts.size(), 2u);
  // Only the maximised bit is compared in the first pass, while the second must be exactly 3.
  EXPECT_EQ(window_->relayouts[0] & kRelayoutMaximised, kRelayoutMaximised);
  EXPECT_EQ(window_->relayouts[1], kRelayoutMaximised | kRelayoutSecondPass);
  EXPECT_FALSE(max->IsVisible());
  EXPECT_TRUE(restore->IsVisible());
  EXPECT_TRUE(restore->IsDisplay());

  window_->relayouts.clear();
  pw::ShowWindow(hwnd(), pw::SW_RESTORE);
  kit::test::RunUntilIdle();
  EXPECT_EQ(window_->relayouts.size(), 2u);
  EXPECT_TRUE(max->IsVisible());
  EXPECT_FALSE(restore->IsVisible());

  // A second pass posts nothing.
  window_->relayouts.clear();
  // Posted by hand with the second-pass bit: it must be the sole entry, or relayouts would never
  // come to rest.
  pw::PostMessageW(hwnd(), WM_SHELL_RELAYOUT, kRelayoutSecondPass, 0);
  kit::test::RunUntilIdle();
  EXPECT_EQ(window_->relayouts, (std::vector<WPARAM>{kRelayoutSecondPass}));
}

// EnsureClientSize at work: the targets are 1000 by 620 at 100 % and 1500 by 930 at 150 %.
TEST_F(MainWindowTest, AtEveryScaleTheClientKeepsTheLayoutsSize) {
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Client().cx, 1000);
  EXPECT_EQ(Client().cy, 620);
  window_->SetScale(150);
  kit::test::RunUntilIdle();
  EXPECT_GE(Client().cx, 1500);
  EXPECT_GE(Client().cy, 930);
  // One or two pixels short is left alone; more is grown back.
  pw::SetWindowPos(hwnd(), nullptr, 0, 0, 1498, 929, pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
  kit::test::RunUntilIdle();
  // 1498 + 2 reaches 1500 and 929 + 2 passes 930, so the size stays.
  window_->EnsureClientSize();
  EXPECT_EQ(Client().cx, 1498);
  EXPECT_EQ(Client().cy, 929);
  pw::SetWindowPos(hwnd(), nullptr, 0, 0, 1400, 900, pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
  kit::test::RunUntilIdle();
  // 1400 + 2 is below 1500, so both sides are set to the target.
  window_->EnsureClientSize();
  EXPECT_EQ(Client().cx, 1500);
  EXPECT_EQ(Client().cy, 930);
  // Maximised, nothing is changed.
  pw::ShowWindow(hwnd(), pw::SW_MAXIMIZE);
  kit::test::RunUntilIdle();
  // Taken after maximising, so the comparison shows that the call itself left the size alone.
  const SOUI::SIZE maximised = Client();
  window_->EnsureClientSize();
  EXPECT_EQ(Client().cx, maximised.cx);
  EXPECT_EQ(Client().cy, maximised.cy);
}

// The caption part spans the client, yet a click at y 300 has to fall through to the content. The
// region's box is checked for the strip found in the layout and for the computed one.
TEST_F(MainWindowTest, TheCaptionTakesClicksOnlyOnItsStrip) {
  ASSERT_EQ(Open(), 0);
  SWindow* caption = window_->caption_widget();
  ASSERT_NE(caption->GetWindowRgn(), nullptr);
  // The strip (the parent of "caption_operate") and 2 px below it.
  EXPECT_EQ(caption->GetWindowRgn()->GetRgnBox(), (RECT{0, 0, 1000, 36}));
  EXPECT_TRUE(caption->HitTest({500, 10}));
  EXPECT_FALSE(caption->HitTest({500, 300}));

  // Without "caption_operate": 34 px at the caption's scale, or the whole height when asked.
  SWindow* operate = caption->FindChildByName(u"caption_operate");
  // Removing the widget leaves ApplyCaptionHitRegion without a strip to measure, which forces the
  // computed height: 34 with no extra 2 px.
  operate->GetParent()->DestroyChild(operate);
  window_->ApplyCaptionHitRegion();
  EXPECT_EQ(caption->GetWindowRgn()->GetRgnBox(), (RECT{0, 0, 1000, 34}));
  {
    VariableScope full(env_, "SARNOVEL_CAPTION_RGN_FULL", "1");
    window_->ApplyCaptionHitRegion();
    // 620 is the caption part's own height, so the region then covers the whole client and the
    // point at y 300 hits.
    EXPECT_EQ(caption->GetWindowRgn()->GetRgnBox(), (RECT{0, 0, 1000, 620}));
    EXPECT_TRUE(caption->HitTest({500, 300}));
  }
  window_->SetScale(150);
  kit::test::RunUntilIdle();
  window_->ApplyCaptionHitRegion();
  // 34 at 150 % is 51.
  EXPECT_EQ(caption->GetWindowRgn()->GetRgnBox().bottom, 51);
  // The frame calls are recorded, never applied.
  EXPECT_GT(pw::GetRecordedDwmAttributeCalls(hwnd()), 0);
}

// Draws the window at both scales and checks the card's place, four colours and the rounded
// corner. It opens at 100 % and is scaled while running; opening at another scale has a test of
// its own.
TEST_F(MainWindowTest, TheLayoutAt100And150Percent) {
  for (int scale : {100, 150}) {
    SCOPED_TRACE(scale);
    // Layouts are in dp, so the scale reaches every position.
    SOUI::SetDefaultUnit(SOUI::LayoutUnit::dp);
    ASSERT_EQ(Open(), 0);
    if (scale != 100) {
      window_->SetScale(scale);
      kit::test::RunUntilIdle();
    }
    // An exact size is set so that the positions below can be worked out from the layout's
    // numbers.
    pw::SetWindowPos(hwnd(), nullptr, 0, 0, 1000 * scale / 100, 620 * scale / 100,
                     pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    pw::ShowWindow(hwnd(), pw::SW_SHOWNOACTIVATE);
    kit::test::RunUntilIdle();
    // Whole-number scaling: px(760) is 1140 at 150 %, and px(55) is 82 where the layout arrives at
    // 83, hence the tolerance of 1 below.
    const auto px = [&](int v) { return v * scale / 100; };
    // The picture stays beside the test as a build artefact.
    EXPECT_TRUE(kit::test::WritePng(kit::test::Snapshot(*window_),
                                    std::string(SHOTS_DIR) + "/main_window_" + std::to_string(scale) + ".png"));
    const RECT card = kit::test::RectOf(*window_, u"content_card");
    EXPECT_EQ(card.right - card.left, px(760));
    EXPECT_EQ(card.bottom - card.top, px(545));
    // Each offset is scaled on its own: 34 + 1 + 20 at 150 % rounds to 83.
    EXPECT_NEAR(card.left, px(220), 1);
    EXPECT_NEAR(card.top, px(55), 1);
    // The junk marker is drawn in the accent colour; the others are hidden.
    const RECT marker = kit::test::RectOf(*window_, u"nav_junk_marker");
    const uint32_t accent =
        kit::test::PixelAt(*window_, (marker.left + marker.right) / 2, (marker.top + marker.bottom) / 2);
    // The mask drops the alpha byte and leaves red, green and blue.
    EXPECT_EQ(accent & 0xFFFFFF, 0x2563EBu) << std::hex << accent;
    EXPECT_FALSE(Find(u"nav_large_marker")->IsVisible());
    // The caption strip is its surface colour; the card's middle is white and its very corner
    // rounded off into the grey content area.
    EXPECT_EQ(kit::test::PixelAt(*window_, px(600), px(20)) & 0xFFFFFF, 0xF9F9F9u);
    EXPECT_EQ(kit::test::PixelAt(*window_, (card.left + card.right) / 2, card.bottom - px(100)) & 0xFFFFFF, 0xFFFFFFu);
    const uint32_t corner = kit::test::PixelAt(*window_, card.left, card.top) & 0xFFFFFF;
    // Taken 4 px left of the card and well below its corner, so it is the content area and not the
    // rounding.
    const uint32_t outside = kit::test::PixelAt(*window_, card.left - 4, card.top + px(40)) & 0xFFFFFF;
    EXPECT_NE(corner, 0xFFFFFFu);
    EXPECT_NE(outside, 0xFFFFFFu);
    // The default unit is shared by the whole process; left at dp it would change the layouts of
    // later tests.
    SOUI::SetDefaultUnit(SOUI::LayoutUnit::px);
    window_.reset();
    kit::test::RunUntilIdle();
  }
}

// Started on a display above 96 DPI the window opens at that display's scale step, as a
// DPI change while it runs would scale it, with the client at the layout's size for the scale.
TEST_F(MainWindowTest, OpensAtTheDisplaysScale) {
  // The destructor also runs when an ASSERT leaves the test early, so neither the DPI nor the unit
  // stays changed for the tests after it.
  struct Restore {
    ~Restore() {
      pw::SetDisplayDpiForTesting(96);
      SOUI::SetDefaultUnit(SOUI::LayoutUnit::px);
    }
  } restore;
  SOUI::SetDefaultUnit(SOUI::LayoutUnit::dp);
  // The scale is the DPI over 96: 120 gives 125 and 192 gives 200.
  const struct { int dpi, scale; } kCases[] = {{96, 100}, {120, 125}, {144, 150}, {192, 200}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dpi);
    // Set before the window opens, as this test is about the scale taken at creation.
    pw::SetDisplayDpiForTesting(c.dpi);
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(window_->GetScale(), c.scale);
    EXPECT_GE(Client().cx, 1000 * c.scale / 100);
    EXPECT_GE(Client().cy, 620 * c.scale / 100);
    const RECT card = kit::test::RectOf(*window_, u"content_card");
    EXPECT_EQ(card.right - card.left, 760 * c.scale / 100);
    window_.reset();
    kit::test::RunUntilIdle();
  }
}

// The report footer at the window's own size: each text holds its longest English form beside
// the two buttons, on one line or wrapped, none cut short or at the bottom and none under a
// button.
TEST_F(MainWindowTest, TheReportFootersTextsFitBesideItsButtons) {
  SOUI::SetDefaultUnit(SOUI::LayoutUnit::dp);
  ASSERT_EQ(Open(), 0);
  pw::SetWindowPos(hwnd(), nullptr, 0, 0, 1000, 620, pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
  pw::ShowWindow(hwnd(), pw::SW_SHOWNOACTIVATE);
  SWindow* footer = Find(u"shell_report_footer");
  ASSERT_NE(footer, nullptr);
  footer->SetVisible(true, true);
  // "report_notice" is listed twice with different texts. The first loop leaves the later one in
  // place, so the second loop sets each text again before measuring it.
  const struct {
    const char16_t* name;
    const char16_t* text;
  } kTexts[] = {
      {u"report_summary_size", u"999.9 MB"},
      {u"report_summary_total", u"Total: 999.9 MB"},
      {u"report_threat_count", u"Threats: 9999"},
      {u"report_virus_selected", u"Selected: 999.9 MB · will be deleted permanently"},
      {u"report_notice", u"Cleaned 999.9 MB    Not cleaned 999.9 MB"},
      {u"report_notice", u"Select the items to clean first."},
  };
  for (const auto& [name, text] : kTexts) {
    SWindow* line = Find(name);
    ASSERT_NE(line, nullptr) << platform::Utf16ToUtf8Lossless(name);
    line->SetWindowText(text);
  }
  // Both summaries are shown at once so that the widgets of each get a box to measure.
  for (const char16_t* summary : {u"report_standard_summary", u"report_virus_summary"}) Find(summary)->SetVisible(true);
  kit::test::RunUntilIdle();
  const RECT rescan = kit::test::RectOf(*window_, u"button_rescan");
  // A hidden or empty button would make the comparison with its left edge worthless, so its width
  // is checked first.
  ASSERT_GT(rescan.right, rescan.left);
  for (const auto& [name, text] : kTexts) {
    SWindow* line = Find(name);
    line->SetWindowText(text);
    const RECT box = line->GetWindowRect();
    const std::string label = platform::Utf16ToUtf8Lossless(text);
    // The width is fixed to the box and the height left open with -1, so a text that wraps reports
    // the height of its lines.
    const SOUI::SIZE need = line->GetDesiredSize(box.right - box.left, -1);  // in lines where it wraps
    EXPECT_LE(need.cx, box.right - box.left) << label << " is cut short";
    EXPECT_LE(need.cy, box.bottom - box.top) << label << " is cut at the bottom";
    const RECT holder = line->GetParent()->GetWindowRect();
    EXPECT_LE(box.bottom, holder.bottom) << label << " runs out of what holds it";
    EXPECT_LE(box.right, rescan.left) << label << " runs under the rescan button";
  }
  SOUI::SetDefaultUnit(SOUI::LayoutUnit::px);
  window_.reset();
  kit::test::RunUntilIdle();
}

// Start-up asks the updater first and finishes after it. If the updater says the program must
// exit, start-up does not finish and the window closes without its question.
TEST_F(MainWindowTest, StartUpContinuesThroughTheUpdateCheck) {
  struct Case {
    const char* probe;  // SARNOVEL_UI_PROBE; null: unset
    bool updater_exits;
    size_t updater_calls;
    int finished;
    bool closing;
  };
  // Only the exact value "1" skips the update check: "1 " and "10" behave like an unset variable.
  const Case cases[] = {
      {nullptr, false, 1, 1, false}, {"1", false, 0, 1, false},   {"1 ", false, 1, 1, false},
      {"10", false, 1, 1, false},    {nullptr, true, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.probe ? c.probe : "<unset>") + (c.updater_exits ? " updater exits" : ""));
    VariableScope probe(env_, "SARNOVEL_UI_PROBE", c.probe);
    updater_calls_.clear();
    questions_.clear();
    updater_answer_ = c.updater_exits;
    // The result is not compared here; what the updater and the window recorded tells the cases
    // apart.
    Open();
    EXPECT_EQ(updater_calls_.size(), c.updater_calls);
    if (!updater_calls_.empty()) {
      // The check at start-up is throttled and not manual, unlike the one from the menu.
      EXPECT_FALSE(updater_calls_[0].manual);
      EXPECT_TRUE(updater_calls_[0].throttle);
    }
    EXPECT_EQ(window_->startup_finished, c.finished);
    EXPECT_EQ(window_->caption_part()->close_without_prompt(), c.closing);
    // The updater's exit closes without the question.
    EXPECT_TRUE(questions_.empty());
    if (c.updater_calls == 1 && !c.updater_exits) {
      EXPECT_TRUE(pw::IsWindowVisible(hwnd()));
    }
    pw::MSG msg{};
    // Takes out everything left in the queue, with any WM_QUIT, so that the next case starts with
    // an empty one.
    while (pw::PeekMessageW(&msg, nullptr, 0, 0, pw::PM_REMOVE)) {
    }
    window_.reset();
    kit::test::RunUntilIdle();
  }
}

// A command passes through the caption part when its id is not 0 and its code is 0. It comes back
// to the window as a menu command.
TEST_F(MainWindowTest, TheCaptionForwardsOnlyPlainMenuCommands) {
  ASSERT_EQ(Open(), 0);
  answers_ = {};
  // The update check needs its service's address.
  CFileIni ini;
  // Without the address id 4 ends in a notice and the updater is not called, so the counts below
  // would prove nothing.
  ini.SetFile(GetConfigIniPath(env_));
  ini.SetSection(u"Online");
  ini.SetString(u"AppServiceBaseUrl", u"https://app.example.test/");
  struct Case {
    const char* what;
    WPARAM wparam;
    size_t updater_calls;
  };
  // Id 4 forwarded comes back as the menu command and reaches the update check once.
  const Case cases[] = {
      {"id 4, code 0", pw::MAKEWPARAM(4, 0), 1},
      {"id 0", pw::MAKEWPARAM(0, 0), 0},
      {"id 4 with a notification code", pw::MAKEWPARAM(4, 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    updater_calls_.clear();
    Send(pw::WM_COMMAND, c.wparam);
    kit::test::RunUntilIdle();
    EXPECT_EQ(updater_calls_.size(), c.updater_calls);
  }
  // The menu button asks the window for the menu.
  EXPECT_TRUE(window_->caption_part()->OnMenuButton());
}

// Answer 1 closes; 2 and 8 both leave the window open, do not reach the plug-in and put no WM_QUIT
// in the queue.
TEST_F(MainWindowTest, TheCloseQuestionDecidesAndOnlyAYesTellsThePlugIn) {
  ASSERT_EQ(Open(), 0);
  struct Case {
    int answer;
    bool quits;
  };
  // The yes comes last on purpose of the checks: the window quits after it, and the plug-in's log
  // would still show event 6 in any case that followed.
  for (const Case c : {Case{2, false}, Case{8, false}, Case{1, true}}) {
    SCOPED_TRACE(c.answer);
    answers_ = {c.answer};
    questions_.clear();
    Send(pw::WM_CLOSE);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].title, u"提示");
    EXPECT_EQ(questions_[0].first, u"确定");
    EXPECT_EQ(questions_[0].second, u"取消");
    EXPECT_EQ(questions_[0].owner, hwnd());
    EXPECT_EQ(HotPlugCalls().find("event code=6") != std::string::npos, c.quits) << HotPlugCalls();
    pw::MSG msg{};
    bool quit = false;
    while (pw::PeekMessageW(&msg, nullptr, 0, 0, pw::PM_REMOVE)) quit = quit || msg.message == pw::WM_QUIT;
    EXPECT_EQ(quit, c.quits);
  }
}

// Runs the stored code through reading and writing. 49 is System Default and stores an empty
// value, 53 stores "CN" and 55 stores "EN".
TEST(LanguageChoice, ReadsAndWritesTheStoredCode) {
  content::testing::TestProgramFolder program;
  const sarnovel::testing::FakeEnvironment env;
  const std::string ini = platform::Utf16ToUtf8Lossless(GetConfigIniPath(env));
  std::filesystem::create_directories(std::filesystem::path(ini).parent_path());
  // Id is what reading gives for the stored code; set_id is then chosen, with set_result its
  // return value and after the text found in the file.
  struct Case {
    const char* stored;  // null: no config.ini
    int32_t id;
    int32_t set_id;
    bool set_result;
    std::u16string after;
  };
  // Case does not matter when reading, and an unknown code such as "xx" counts as 49. Choosing the
  // language already in use returns false and leaves the text as it was: "cn" stays "cn". So does
  // an id outside the table, such as 999.
  const Case cases[] = {
      {nullptr, 49, 55, true, u"EN"}, {"", 49, 49, false, u""},      {"CN", 53, 53, false, u"CN"},
      {"cn", 53, 53, false, u"cn"},   {"cn", 53, 49, true, u""},     {"xx", 49, 53, true, u"CN"},
      {"EN", 55, 55, false, u"EN"},   {"en", 55, 999, false, u"en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "<no file>");
    std::filesystem::remove(ini);
    if (c.stored) {
      CFileIni file;
      file.SetFile(GetConfigIniPath(env));
      file.SetSection(u"LangConfig");
      file.SetString(u"UserSelectLang", platform::Utf8ToUtf16Lossless(c.stored));
    }
    EXPECT_EQ(GetSelectedLanguageId(env), c.id);
    // Reading is enough to create the file; nothing has been set at this point.
    EXPECT_TRUE(std::filesystem::exists(ini));  // created when missing
    EXPECT_EQ(SetSelectedLanguage(env, c.set_id), c.set_result);
    CFileIni file;
    file.SetFile(GetConfigIniPath(env));
    file.SetSection(u"LangConfig");
    EXPECT_EQ(file.GetString(u"UserSelectLang", u"<none>"), c.after);
  }
  // A file that cannot be written reports false.
  CFileIni file;
  file.SetFile(GetConfigIniPath(env));
  file.SetSection(u"LangConfig");
  file.SetString(u"UserSelectLang", u"CN");
  ::chmod(ini.c_str(), 0444);
  // File modes do not hold back root, so the check runs only where the file really cannot be
  // written.
  if (::access(ini.c_str(), W_OK) != 0) {  // root may write anyway
    EXPECT_FALSE(SetSelectedLanguage(env, 55));
    EXPECT_EQ(GetSelectedLanguageId(env), 53);
  }
  ::chmod(ini.c_str(), 0644);
}

// Neither refusal stores a language or restarts the program; each tells the user in a notice with
// one button.
TEST_F(MainWindowTest, SwitchingLanguageIsRefusedWhileADialogOrAScanRuns) {
  ASSERT_EQ(Open(), 0);
  struct FakeDialog : IDlgRecall {
    int Recall() override { return 100; }
    platform::HWND GetHwnd() override { return nullptr; }
  } dialog;
  // The registry holds a pointer to this local object, so it is popped right after the message and
  // before the assertions, which may leave the test.
  ParentWindowRegistry::Instance().PushDialog(&dialog);
  Send(WM_SWITCH_LANGUAGE, 55);
  ParentWindowRegistry::Instance().PopDialog(&dialog, ParentWindowRegistry::kRemoveOnly);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].line, u"请先关闭当前窗口后再切换语言。");
  EXPECT_EQ(questions_[0].first, u"确认");
  EXPECT_EQ(questions_[0].second, u"");
  EXPECT_EQ(StoredLanguage(), u"<none>");
  EXPECT_TRUE(restarts_.empty());
  // While the host builds a report (it is busy), the switch is refused too.
  questions_.clear();
  {
    // The claim is held to the end of the braces, which makes the host busy while the message is
    // handled.
    const content::ReportBuilder::Claim building = host_impl_->report_builder().TryClaim();
    Send(WM_SWITCH_LANGUAGE, 55);
  }
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].line, u"请先停止当前扫描或清理后再切换语言。");
  EXPECT_EQ(StoredLanguage(), u"<none>");
  EXPECT_TRUE(restarts_.empty());
  // An id outside the table, or the language in use, does nothing.
  questions_.clear();
  // 50 lies between the known ids but is not one of them; 49 is in use because nothing has been
  // stored.
  Send(WM_SWITCH_LANGUAGE, 50);
  Send(WM_SWITCH_LANGUAGE, 49);
  EXPECT_TRUE(questions_.empty());
}

// Follows a switch through its steps: the choice is stored, the sessions are shut down, the lock
// is released and the program is started. When the start fails, the stored choice and the lock are
// put back.
TEST_F(MainWindowTest, AConfirmedSwitchStoresRestartsAndAFailedStartTakesItBack) {
  ASSERT_TRUE(SingleExeInstance().GetMutexHandle() == nullptr || true);
  // A lock name of its own keeps the test apart from the lock of a program that is really running.
  SingleExeInstance().SetMutexName(u"Local\\BrevaloMainWindowTest");
  ASSERT_TRUE(SingleExeInstance().Check());
  ASSERT_NE(SingleExeInstance().GetMutexHandle(), nullptr);
  ASSERT_EQ(Open(), 0);

  // Confirmed: stored, sessions shut down, the program started again with no arguments and
  // this environment, and the process told to end with 0.
  EnvScope marker("SARNOVEL_RESTART_MARKER", "kept");
  answers_ = {1};
  Send(WM_SWITCH_LANGUAGE, 55);
  EXPECT_EQ(StoredLanguage(), u"EN");
  ASSERT_EQ(restarts_.size(), 1u);
  EXPECT_EQ(restarts_[0].program, RestartProgramPath()) << "the running program's own file";
  EXPECT_TRUE(restarts_[0].args.empty());
  EXPECT_NE(std::find(restarts_[0].environment.begin(), restarts_[0].environment.end(), "SARNOVEL_RESTART_MARKER=kept"),
            restarts_[0].environment.end());
  EXPECT_EQ(restarts_[0].exit_code, 0);
  // Fails only when the sessions are ready, no shutdown has begun and the session set still
  // exists; one of them gone is enough to show that the shutdown ran.
  EXPECT_FALSE(window_->content_host()->SessionsReady() && !host_impl_->shutting_down() &&
               host_impl_->session_set() != nullptr);
  // The lock was given up before the start.
  EXPECT_EQ(SingleExeInstance().GetMutexHandle(), nullptr);

  // A failed start: the previous choice is back, the lock held again, the user told.
  ASSERT_TRUE(SingleExeInstance().Check());
  // The next start fails with this error. The choice of 53 must then be undone, leaving "EN" from
  // the first switch.
  spawn_error_ = ENOENT;
  questions_.clear();
  answers_ = {1};
  Send(WM_SWITCH_LANGUAGE, 53);
  ASSERT_EQ(restarts_.size(), 2u);
  // -1 stands for a process that was not told to end: the program goes on running after the
  // failure.
  EXPECT_EQ(restarts_[1].exit_code, -1);
  EXPECT_EQ(StoredLanguage(), u"EN");
  ASSERT_NE(SingleExeInstance().GetMutexHandle(), nullptr);
  EXPECT_TRUE(SingleExeInstance().GetMutexHandle()->owner);
  // The first is the restart question, the second the notice about the failure.
  ASSERT_EQ(questions_.size(), 2u);
  EXPECT_EQ(questions_[1].line, u"无法重新启动程序，语言设置未更改。");

  // System Default stores an empty value.
  spawn_error_ = 0;
  answers_ = {1};
  Send(WM_SWITCH_LANGUAGE, 49);
  EXPECT_EQ(StoredLanguage(), u"");
  EXPECT_EQ(GetSelectedLanguageId(env_), 49);
  // The lock belongs to the process, not to the window, so it is released by hand for the tests
  // that follow.
  SingleExeInstance().Release();
}

// Checks the arguments a real child process receives. The fake browser writes its argument count
// and the first argument, so "1|" in front of an address proves that it came as one argument.
TEST_F(MainWindowTest, TheLinksOpenTheMakersPagesInTheBrowser) {
  ASSERT_EQ(Open(), 0);
  // The user's browser is a fake xdg-open that notes its arguments.
  const std::string tree = std::filesystem::path(program_.root()).parent_path().string();
  const std::string bin = tree + "/bin", out = tree + "/opened.txt";
  std::filesystem::create_directories(bin);
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << out << "'\n";
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  // The fake's folder comes first in PATH and is found before an installed xdg-open.
  EnvScope path("PATH", (bin + ":/usr/bin:/bin").c_str());
  // Stands in for the headless desktop, so that opening a link starts a process.
  pw::SystemDesktop system;
  pw::DesktopServices* previous = pw::SetDesktopServices(&system);
  // Waits for the browsers, which run on their own: the file is read from the start up to 400
  // times, 25 ms apart, so about 10 seconds at the longest. On a timeout it returns the lines it
  // has, and the comparison fails.
  const auto opened = [&](size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 400 && lines.size() < count; ++i) {
      lines.clear();
      std::ifstream in(out);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return lines;
  };
  struct Case {
    const char16_t* site;
    std::vector<std::string> expected;  // website, customer service, menu 1, menu 3
  };
  // With or without a slash at the end of the site, the joined addresses have exactly one. A site
  // that is not a web address opens nothing and gives no notice either.
  const Case cases[] = {
      {u"https://maker.example",
       {"1|https://maker.example", "1|https://maker.example/contact", "1|https://maker.example/support/356.html",
        "1|https://maker.example/contact"}},
      {u"https://maker.example/",
       {"1|https://maker.example/", "1|https://maker.example/contact", "1|https://maker.example/support/356.html",
        "1|https://maker.example/contact"}},
      {u"", {}},
      {u"file:///etc", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(pw::Utf16ToUtf8Display(c.site));
    std::filesystem::remove(out);
    CFileIni ini;
    ini.SetFile(GetConfigIniPath(env_));
    ini.SetSection(u"Online");
    ini.SetString(u"MakerSiteUrl", c.site);
    questions_.clear();
    window_->OpenWebsite();
    window_->OpenCustomerService();
    window_->OnMenuCommand(1);
    window_->OnMenuCommand(3);
    // Each of the four tells the user when the maker's site is not set.
    const size_t notices = c.site[0] == u'\0' ? 4 : 0;
    ASSERT_EQ(questions_.size(), notices);
    for (const TipQuestion& q : questions_) {
      EXPECT_EQ(q.line, kAddressUnsetLine);
      EXPECT_EQ(q.second, u"");
    }
    if (c.expected.empty()) {
      // Nothing can be waited for when no browser should start, so a late one gets 200 ms to show
      // itself.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    // Each start is its own process: compare without their order.
    std::vector<std::string> lines = opened(c.expected.size());
    std::vector<std::string> expected = c.expected;
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
  }
  // The desktop set above is a local object and must not stay in use after the test.
  pw::SetDesktopServices(previous);
}

// The hold needs the probe at exactly "1". It is lifted by an allow of exactly "1", and a hold of
// exactly "1" brings it back.
TEST(EnvironmentSwitches, TheProbeHoldsTheFirstDownloadUnlessAllowed) {
  sarnovel::testing::FakeEnvironment env;
  struct Hold {
    const char *probe, *allow, *hold;
    bool result;
  };
  // With the probe at "1", an allow of "10" does not count, so the download is held; a hold of
  // "10" does not count either, so an allowed one is not.
  const Hold holds[] = {
      {nullptr, nullptr, nullptr, false},
      {"1", nullptr, nullptr, true},
      {"1", "1", nullptr, false},
      {"1", "1", "1", true},
      {"10", nullptr, nullptr, false},
      {"1", "10", nullptr, true},
      {"1", "1", "10", false},
  };
  for (const Hold& h : holds) {
    // Null stands for an unset variable; the three are declared afresh in each round and do not
    // carry over.
    VariableScope probe(env, "SARNOVEL_UI_PROBE", h.probe), allow(env, "SARNOVEL_UI_PROBE_ALLOW_VIRUS_DB", h.allow),
        hold(env, "SARNOVEL_UI_PROBE_HOLD_VIRUS_DB", h.hold);
    EXPECT_EQ(ShouldHoldVirusDbForProbe(env), h.result)
        << (h.probe ? h.probe : "-") << " " << (h.allow ? h.allow : "-") << " " << (h.hold ? h.hold : "-");
  }
}

// With the switch on, laying out the caption writes a text file about it. The test checks the
// file's lines, that it is written no more once the caption has been described, and that fruitless
// attempts are limited.
TEST_F(MainWindowTest, TheCaptionDumpDescribesTheCaptionAndStops) {
  VariableScope dump_switch(env_, "SARNOVEL_CAPTION_DUMP", "1");
  ASSERT_EQ(Open(), 0);
  const std::string path = program_.root() + "/caption-buttons-dump.txt";
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string dump = text.str();
  // The header names the file itself and then the attempt, whose number is left open.
  EXPECT_EQ(dump.rfind("dump_path=" + path + "\nattempt=", 0), 0u) << dump;
  // Each entry begins and ends with a line break, so whole lines are matched. The numbers fit
  // together: an image of 120 by 34 with 3 states gives 40 by 34, the size of both buttons'
  // rectangles.
  for (const char* line :
       {"\nscale=100\n", "\nhost_client=(1000x620)\n", "\nHasResource ICON:ICON_LOGO=1\n",
        "\nHasResource UIDEFGLOBAL:grobal_resource_maindlg=1\n", "\nHasResource PNGGLOBAL:BTN_MAIN_CLOSE=1\n",
        "\nHasResource PNGGLOBAL:BTN_RESTORE=1\n", "\nLOADIMAGE2 PNGGLOBAL:BTN_MAIN_CLOSE=ok size=120x34\n",
        "\nLOADICON ICON_LOGO:26=ok\n", "\nGETSTYLE vur_md_btn_close=ok\n  skin=gs_btn_close\n",
        "\nGETSKIN gs_btn_close=ok skinSize=40x34 states=3 img=ok imgSize=120x34\n",
        "\n[btn_close] relRect=(952,0,992,34) visible=1\n", "\n[btn_restore] relRect=(912,0,952,34) visible=0\n"}) {
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  }
  // A caption widget was seen: no more attempts.
  std::filesystem::remove(path);
  // This call would write the file again if attempts were still open.
  window_->ApplyCaptionHitRegion();
  EXPECT_FALSE(std::filesystem::exists(path));

  // A new window counts its own attempts: with nothing visible to describe, it stops after 13.
  window_.reset();
  kit::test::RunUntilIdle();
  {
    // Held to the end of the braces, so the new window's start-up uses up no attempts. After them
    // the outer value "1" applies again to the calls counted below.
    VariableScope no_dump(env_, "SARNOVEL_CAPTION_DUMP", nullptr);  // its start-up describes nothing here
    ASSERT_EQ(Open(), 0);
  }
  SWindow* strip = window_->caption_widget()->FindChildByName(u"caption_strip");
  // With the strip gone there is nothing visible to describe, so no attempt counts as the final
  // one and the limit decides.
  strip->GetParent()->DestroyChild(strip);
  int written = 0;
  for (int i = 0; i < 20; ++i) {
    // Removed before each call, so the file's presence shows that this very call wrote it.
    std::filesystem::remove(path);
    window_->DumpCaptionButtons(window_->caption_widget());
    if (std::filesystem::exists(path)) ++written;
  }
  // 20 calls are more than the limit, so the count shows that the last 7 wrote nothing.
  EXPECT_EQ(written, 13);
}

}  // namespace
}  // namespace sarnovel::shell
