// The Start pages' folder lists, the status line, the virus page's database and engine panel
// with its flow on the real worker and test signatures, and the result views, in the fixture
// host over a headless desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "app/content/flow_texts.h"
#include "app/content/report_build.h"
#include "app/content/testing/host_fixture.h"
#include "app/content/testing/page_states.h"
#include "app/content/virus_worker_config.h"
#include "app/foundation/testing/fake_environment.h"
#include "app/sessions/testing/session_test_support.h"
#include "app/ui/motions/result_motion.h"
#include "app/virus/testing/virus_db_test_support.h"
#include "app/virus/virus_db_store.h"
#include "kit/control/progress.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/res/res_provider_mgr.h"
#include "platform/os/open_file_limit.h"
#include "platform/sys/message_box.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"
#include "platform/win/headless_desktop.h"
#include "virus_worker/test/test_database.h"

namespace sarnovel::content {
namespace {

namespace fs = std::filesystem;
using sessions::testing::U16;
using testing::AttrWindow;
using testing::HostTest;
using S = UiPageState;

// Without a resource service the database is the system's ClamAV database: the texts say how to
// get that one, and which folder was looked in (config.ini's, else freshclam's own). With a
// service they are the download's.
constexpr char16_t kNotInstalled[] =
    u"/var/lib/clamav 中没有病毒库：需由 freshclam 联网下载，下载完成后请点击「重试」。";
constexpr char16_t kEngineFailed[] = u"检测引擎启动失败，请点击「重试」；若仍失败，请用 freshclam 更新系统病毒库。";
constexpr char16_t kDbFailed[] = u"系统的 ClamAV 病毒库无法使用，请用 freshclam 更新后点击「重试」。";
constexpr char16_t kServiceNotInstalled[] = u"病毒库尚未安装。首次使用需要联网下载。";
constexpr char16_t kServiceDbFailed[] = u"暂时无法获取病毒库，请检查网络后重试。";

using testing::At;

class PagesTest : public HostTest {
 protected:
  void SetUp() override {
    app_->TplRegisterFactory<SOUI::SResultMotion>();
    // The virus list's row template comes from the program's resources; the fixture's pages
    // stay in front of the program's own.
    program_res_ = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
    program_res_->Init(brevalo_ui_bundle());
    app_->RemoveResProvider(provider_.get());
    app_->AddResProvider(program_res_.get(), nullptr);
    app_->AddResProvider(provider_.get());
    impl().RequestVirusDatabase = [this](bool force) { requests_.push_back(force); };
  }
  void TearDown() override {
    host_.reset();
    window_.reset();
    kit::test::RunUntilIdle();
    for (const char* name : {"SARNOVEL_SCAN_ROOT", "SARNOVEL_USER_HOME"}) ::unsetenv(name);
  }
  // The sessions enabled while the virus Start page is current, so the engine starts.
  bool EnableOnVirusStart() {
    return AttachAndEnablePages() && impl().CommitPageState(At(UiPage::Virus, S::Start)) && host_->EnableSessions();
  }
  bool WaitFor(UiPage page, UiPageState state, int ms = 90000) {
    return kit::test::RunUntil([&] { return StateOf(page) == state && !impl().report_builder().building(); }, ms);
  }
  std::u16string Text(std::u16string_view name) {
    SOUI::SWindow* w = Find(name);
    return w ? std::u16string(w->GetWindowText()) : u"<missing>";
  }
  bool Enabled(std::u16string_view name) {
    SOUI::SWindow* w = Find(name);
    return w && !w->IsDisabled(true);
  }
  std::u16string Dot() {
    auto* dot = dynamic_cast<AttrWindow*>(Find(u"virus_db_state_dot"));
    return dot ? dot->Last(u"skin") : u"<missing>";
  }
  fs::path Database() const { return program_.database(); }
  // A folder to scan holding `threats` marked files and one clean file.
  fs::path ScanTree(int threats) {
    const fs::path root = fs::path(program_.home()) / "scan";
    fs::create_directories(root);
    for (int i = 1; i <= threats; ++i) {
      virus::testing::WriteFile(root / ("threat" + std::to_string(i) + ".txt"),
                                std::string("payload ") + virus::testing::kThreatMarker + "\n");
    }
    virus::testing::WriteFile(root / "clean.txt", "nothing to see\n");
    env_.Set("SARNOVEL_UI_PROBE", "1");  // the scan root acts only in a probed run
    env_.Set("SARNOVEL_SCAN_ROOT", root.c_str());
    return root;
  }

  platform::HeadlessDesktop desktop_;
  std::vector<bool> requests_;
};

// --- status line and result views

TEST_F(PagesTest, StatusLineShowsOnlyOnStartAndFoundNothing) {
  ASSERT_TRUE(AttachAndEnablePages());
  const struct {
    UiPage page;
    S state;
    bool visible;
  } cases[] = {{UiPage::Large, S::Start, true},
               {UiPage::Large, S::Report, false},
               {UiPage::Junk, S::FoundNothing, true},
               {UiPage::Junk, S::Scanning, false},
               {UiPage::Duplicate, S::GenerateReport, false},
               {UiPage::Virus, S::Cleaning, false},
               {UiPage::Virus, S::CleanComplete, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(impl().CommitPageState(At(c.page, c.state)));
    impl().SetStatusMessage(u"大文件筛选已更新");
    EXPECT_EQ(Text(u"status_message"), u"大文件筛选已更新");
    EXPECT_EQ(Find(u"status_message")->IsVisible(), c.visible) << int(c.page) << " " << int(c.state);
  }
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Start)));
  impl().SetStatusMessage(u"");
  EXPECT_FALSE(Find(u"status_message")->IsVisible());
}

TEST_F(PagesTest, FoundNothingAndCleanCompleteViews) {
  ASSERT_TRUE(AttachAndEnablePages());
  for (UiPage page : {UiPage::Junk, UiPage::Large, UiPage::Duplicate, UiPage::Virus}) {
    ASSERT_TRUE(impl().CommitPageState(At(page, S::FoundNothing)));
    const bool virus = page == UiPage::Virus;
    EXPECT_EQ(Text(u"found_nothing_text"), virus ? u"未找到结果。" : u"未发现可清理内容");
    // Only the junk page, whose folders are fixed, offers a rescan; the others lead back to
    // their folder list.
    EXPECT_EQ(Text(u"button_rescan"), page == UiPage::Junk ? u"重新扫描" : u"完毕");
  }
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::CleanComplete)));
  EXPECT_EQ(Text(u"clean_succeeded_label"), u"清理大小");
  EXPECT_EQ(Text(u"clean_succeeded_size"), u"0 B");
  EXPECT_EQ(Text(u"clean_failed_label"), u"失败大小");
  auto* motion = dynamic_cast<SOUI::SResultMotion*>(Find(u"clean_result_motion"));
  ASSERT_NE(motion, nullptr);
  EXPECT_EQ(motion->GetMode(), 3);
  // Missing widgets are skipped: the host fixture's page has none of them.
  EXPECT_TRUE(impl().CommitPageState(At(UiPage::Junk, S::Scanning)));
}

// The program's own layouts (behind the fixture's) carry every widget the host looks up.
TEST_F(PagesTest, ProgramLayoutsCarryTheNamedWidgets) {
  ASSERT_TRUE(MakeWindow());
  std::vector<std::u16string> rows;
  for (int i = 1; i <= 6; ++i) {
    const std::u16string n(1, char16_t(u'0' + i));
    for (const char16_t* prefix : {u"start_root_row_", u"start_root_", u"start_remove_"}) rows.push_back(prefix + n);
  }
  rows.insert(rows.end(), {u"start_add_folder", u"start_clear", u"button_scan"});
  std::vector<std::u16string> virus = rows;
  virus.insert(virus.end(), {u"engine_status", u"virus_db_state_dot", u"button_check_engine", u"virus_db_progress"});
  const std::pair<const char16_t*, std::vector<std::u16string>> layouts[] = {
      {u"page_large", rows},
      {u"page_duplicate", rows},
      {u"page_virus", virus},
      {u"state_found_nothing", {u"found_nothing_text", u"button_rescan"}},
      {u"state_clean_complete",
       {u"clean_succeeded_label", u"clean_succeeded_size", u"clean_failed_label", u"clean_failed_size",
        u"clean_result_motion", u"button_done", u"button_rescan"}},
  };
  SOUI::SWindow* host = Find(u"content_host");
  for (const auto& [layout, names] : layouts) {
    SOUI::SXmlDoc doc;
    ASSERT_TRUE(SOUI::LoadXmlFromProvider(*program_res_, &doc, u"LAYOUT", layout)) << sessions::testing::U8(layout);
    SOUI::SWindow* page = SOUI::SWindow::CreateWindowByName(u"window");
    host->InsertChild(page);
    ASSERT_TRUE(page->InitFromXml(doc.child("window")));
    for (const std::u16string& name : names) {
      EXPECT_NE(page->FindChildByName(name), nullptr)
          << sessions::testing::U8(layout) << " " << sessions::testing::U8(name);
    }
    if (auto* progress = dynamic_cast<SOUI::SProgress*>(page->FindChildByName(u"virus_db_progress"))) {
      int min = -1, max = -1;
      progress->GetRange(&min, &max);
      EXPECT_EQ(min, 0);
      EXPECT_EQ(max, 1000);
      EXPECT_FALSE(progress->IsVisible());
    } else {
      EXPECT_NE(std::u16string_view(layout), u"page_virus") << "the download bar is a progress bar";
    }
    host->DestroyChild(page);
  }
}

// The engine line at the card's width (the main window's 1000 px less the navigation and the
// card's margins) holds the English start failure and the English and German texts without a
// database (freshclam's folder in them) in full, wrapped, and the download bar lies below it.
// Every text of the line in every language and scale: the translations test.
TEST_F(PagesTest, TheEngineLineHoldsItsLongestTextAboveTheDownloadBar) {
  ASSERT_TRUE(MakeWindow());
  SOUI::SXmlDoc doc;
  ASSERT_TRUE(SOUI::LoadXmlFromProvider(*program_res_, &doc, u"LAYOUT", u"page_virus"));
  SOUI::SWindow* host = Find(u"content_host");
  SOUI::SWindow* page = SOUI::SWindow::CreateWindowByName(u"window");
  host->InsertChild(page);
  ASSERT_TRUE(page->InitFromXml(doc.child("window")));
  page->SetAttribute(u"pos", u"0,0,@760,@540");
  page->Move(SOUI::RECT{0, 0, 760, 540});
  page->UpdateLayout();
  SOUI::SWindow* status = page->FindChildByName(u"engine_status");
  SOUI::SWindow* bar = page->FindChildByName(u"virus_db_progress");
  ASSERT_NE(status, nullptr);
  ASSERT_NE(bar, nullptr);
  for (const char16_t* text : {
           u"The detection engine failed to start. Click \"Retry\"; if it still fails, download the virus database "
           u"again.",
           u"No virus database in /var/lib/clamav: freshclam downloads it and needs the network. Then click "
           u"\"Retry\".",
           u"Keine Virendatenbank in /var/lib/clamav: freshclam lädt sie aus dem Netz herunter. Danach auf "
           u"\u201eWiederholen\u201c klicken.",
       }) {
    SCOPED_TRACE(::testing::Message() << "text of " << std::u16string_view(text).size() << " characters");
    status->SetWindowText(text);
    const SOUI::RECT box = status->GetWindowRect();
    ASSERT_GT(box.right - box.left, 0);
    const SOUI::SIZE need = status->GetDesiredSize(box.right - box.left, -1);
    EXPECT_LE(need.cx, box.right - box.left);
    EXPECT_GT(need.cy, status->GetDesiredSize(-1, -1).cy) << "the text cut to one line, not wrapped";
    EXPECT_LE(need.cy, box.bottom - box.top)
        << "the text needs " << need.cy << " px, the line has " << box.bottom - box.top;
    EXPECT_GE(bar->GetWindowRect().top, box.bottom) << "the download bar over the text";
  }
  host->DestroyChild(page);
}

// --- scan folders

TEST_F(PagesTest, DefaultFoldersComeFromUserDirsWithALocalisedDownloads) {
  const fs::path config = fs::path(program_.root()).parent_path() / "config";
  fs::create_directories(config);
  const std::string desk = fs::path(program_.root()).parent_path().string() + "/desk";
  virus::testing::WriteFile(config / "user-dirs.dirs",
                            "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\nXDG_MUSIC_DIR=\"$HOME/\"\n"
                            "XDG_DESKTOP_DIR=\"" +
                                desk + "/\"\n");
  // Videos does not exist, and a missing folder is not listed.
  for (const std::string& folder :
       {program_.home() + "/下载", program_.home() + "/Documents", program_.home() + "/Pictures", desk}) {
    fs::create_directories(folder);
  }
  ASSERT_TRUE(AttachAndEnablePages());
  const std::u16string home = U16(program_.home());
  // Music is the home itself; Desktop loses its final separator.
  const std::vector<std::u16string> expected = {home + u"/下载", home + u"/Documents", home, home + u"/Pictures",
                                                U16(desk)};
  for (UiPage page : {UiPage::Large, UiPage::Duplicate, UiPage::Virus}) {
    EXPECT_EQ(impl().scan_flow().folders().Folders(page), expected) << int(page);
  }
  EXPECT_TRUE(impl().scan_flow().folders().Folders(UiPage::Junk).empty());
}

TEST_F(PagesTest, DefaultFoldersFallBackToTheHomeOrTheBareName) {
  const std::string tree = fs::path(program_.root()).parent_path().string();
  platform::FolderInputs inputs;
  inputs.program_folder = program_.root();
  inputs.xdg_config_home = tree + "/config";
  inputs.xdg_data_home = tree + "/data";
  inputs.tmpdir = tree;
  const platform::testing::ScopedFolders no_home(inputs);  // no HOME: xdg-user-dirs knows nothing
  {
    // Bare names, taken against the current folder: listed only where they exist there.
    const fs::path before = fs::current_path();
    fs::create_directories(tree + "/cwd/Music");
    fs::current_path(tree + "/cwd");
    SarnovelContentHostImpl bare(env_);
    EXPECT_EQ(bare.scan_flow().folders().Folders(UiPage::Virus), std::vector<std::u16string>{u"Music"});
    fs::current_path(before);
  }
  const std::string fixture_home = tree + "/fixture/home";
  fs::create_directories(fixture_home + "/Downloads");
  fs::create_directories(fixture_home + "/Desktop");
  env_.Set("SARNOVEL_USER_HOME", fixture_home + "/");
  env_.Set("SARNOVEL_SCAN_ROOT", "/data/only/");
  {
    // Without the probe neither the fixture home nor the scan root is the user's: still the bare names.
    const fs::path before = fs::current_path();
    fs::current_path(tree + "/cwd");
    SarnovelContentHostImpl unprobed(env_);
    for (UiPage page : {UiPage::Large, UiPage::Duplicate, UiPage::Virus}) {
      EXPECT_EQ(unprobed.scan_flow().folders().Folders(page), std::vector<std::u16string>{u"Music"});
    }
    fs::current_path(before);
  }
  env_.Set("SARNOVEL_SCAN_ROOT", std::nullopt);
  env_.Set("SARNOVEL_UI_PROBE", "1");
  {
    SarnovelContentHostImpl homed(env_);
    EXPECT_EQ(homed.scan_flow().folders().Folders(UiPage::Large),
              (std::vector<std::u16string>{U16(fixture_home) + u"/Downloads", U16(fixture_home) + u"/Desktop"}));
  }
  env_.Set("SARNOVEL_SCAN_ROOT", "/data/only/");
  {
    SarnovelContentHostImpl rooted(env_);
    for (UiPage page : {UiPage::Large, UiPage::Duplicate, UiPage::Virus}) {
      EXPECT_EQ(rooted.scan_flow().folders().Folders(page), std::vector<std::u16string>{u"/data/only"});
    }
  }
}

TEST_F(PagesTest, RowsShowTheCurrentPagesList) {
  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_SCAN_ROOT", "/data/root");
  ASSERT_TRUE(AttachAndEnablePages());
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Duplicate, S::Start)));
  EXPECT_TRUE(Find(u"start_root_row_1")->IsVisible());
  EXPECT_EQ(Text(u"start_root_1"), u"/data/root");
  // The row cuts a long folder in its middle: its tool tip, over the row and its text, is whole.
  EXPECT_EQ(Find(u"start_root_row_1")->GetToolTipText(), u"/data/root");
  EXPECT_EQ(Find(u"start_root_1")->GetToolTipText(), u"/data/root");
  EXPECT_TRUE(Enabled(u"start_remove_1"));
  for (std::u16string_view n : {u"2", u"6"}) {
    EXPECT_FALSE(Find(u"start_root_row_" + std::u16string(n))->IsVisible(true));
    EXPECT_EQ(Text(u"start_root_" + std::u16string(n)), u"");
    EXPECT_EQ(Find(u"start_root_" + std::u16string(n))->GetToolTipText(), u"");
    EXPECT_FALSE(Enabled(u"start_remove_" + std::u16string(n)));
  }
  impl().SetStatusMessage(u"");
  // The user can still add five more; the seventh gives the limit notice, never the picker.
  for (int i = 2; i <= 5; ++i) {
    desktop_.ScriptFolder(u"/data/extra" + std::u16string(1, char16_t(u'0' + i)) + u"/");
    impl().AddScanFolder();
  }
  desktop_.ScriptFolder(u"/data/bidi_\u202etxt.exe");
  impl().AddScanFolder();
  ASSERT_EQ(impl().scan_flow().folders().Folders(UiPage::Duplicate).size(), 6u);
  EXPECT_EQ(Text(u"start_root_5"), u"/data/extra5");
  EXPECT_EQ(Find(u"start_root_5")->GetToolTipText(), u"/data/extra5");
  // A folder's name reads in its stored order, its bidi control a mark; the list keeps the name.
  EXPECT_EQ(impl().scan_flow().folders().Folders(UiPage::Duplicate).back(), u"/data/bidi_\u202etxt.exe");
  EXPECT_EQ(Text(u"start_root_6"), u"/data/bidi_\u2b1atxt.exe");
  EXPECT_EQ(Find(u"start_root_6")->GetToolTipText(), u"/data/bidi_\u2b1atxt.exe");
  EXPECT_TRUE(Find(u"start_root_row_6")->IsVisible(true));
  EXPECT_EQ(impl().scan_flow().folders().Folders(UiPage::Large), std::vector<std::u16string>{u"/data/root"});

  int notices = 0;
  impl().questions().show_folder_limit_notice = [&] { ++notices; };
  impl().AddScanFolder();
  EXPECT_EQ(notices, 1);
  impl().questions().show_folder_limit_notice = nullptr;
  impl().AddScanFolder();
  const auto boxes = desktop_.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"最多显示 6 个扫描文件夹；请先移除一个文件夹。");
  EXPECT_EQ(boxes[0].caption, u"提示");
  EXPECT_EQ(boxes[0].type, platform::MB_ICONINFORMATION);
  EXPECT_EQ(desktop_.FolderTitles().size(), 5u);
  EXPECT_EQ(desktop_.FolderTitles().front(), u"选择要扫描的文件夹");
  EXPECT_EQ(impl().status_text(), u"");
}

// After "Start scan" without a folder the status line asks for one; the folder the user adds
// answers it, on each page that asks.
TEST_F(PagesTest, AFolderAddedClearsTheAskForOne) {
  ASSERT_TRUE(AttachAndEnablePages());
  ASSERT_TRUE(host_->EnableSessions());
  for (UiPage page : {UiPage::Large, UiPage::Duplicate}) {
    SCOPED_TRACE(int(page));
    ASSERT_TRUE(impl().CommitPageState(At(page, S::Start)));
    impl().ClearScanFolderList();
    EXPECT_FALSE(impl().StartScan(UiPageEvent::StartScan, "test"));
    EXPECT_EQ(impl().status_text(), u"请至少添加一个要扫描的文件夹。");
    EXPECT_TRUE(Find(u"status_message")->IsVisible(true));
    desktop_.ScriptFolder(U16(program_.home()));
    impl().AddScanFolder();
    EXPECT_EQ(impl().scan_flow().folders().Folders(page).size(), 1u);
    EXPECT_EQ(impl().status_text(), u"");
    EXPECT_FALSE(Find(u"status_message")->IsVisible(true));
  }
}

TEST_F(PagesTest, AddRemoveAndClearRefuseWhatTheyMust) {
  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_SCAN_ROOT", "/data/root");
  ASSERT_TRUE(AttachAndEnablePages());
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Start)));
  const struct {
    std::optional<std::u16string> pick;
    const char16_t* status;
    size_t size;
  } cases[] = {
      {std::nullopt, u"", 1},                              // cancelled: nothing
      {u"", u"无法读取所选文件夹。", 1},                   // an item without a path
      {u"/data/root/", u"该文件夹已经在扫描列表中。", 1},  // the same folder with its separator
      {u"/DATA/ROOT", u"", 2},                             // another folder on POSIX
      {u"/", u"", 3},                                      // the root keeps its separator
      {u"/data/root//", u"该文件夹已经在扫描列表中。", 3},
  };
  for (const auto& c : cases) {
    impl().SetStatusMessage(u"");
    desktop_.ScriptFolder(c.pick);
    impl().AddScanFolder();
    EXPECT_EQ(impl().status_text(), c.status) << (c.pick ? sessions::testing::U8(*c.pick) : "cancel");
    EXPECT_EQ(impl().scan_flow().folders().Folders(UiPage::Large).size(), c.size);
  }
  EXPECT_EQ(impl().scan_flow().folders().Folders(UiPage::Large).back(), u"/");

  impl().RemoveScanFolderRow(6);  // beyond the list: nothing but a redraw
  EXPECT_EQ(impl().scan_flow().folders().Folders(UiPage::Large).size(), 3u);
  impl().RemoveScanFolderRow(1);
  EXPECT_EQ(impl().scan_flow().folders().Folders(UiPage::Large), (std::vector<std::u16string>{u"/DATA/ROOT", u"/"}));
  EXPECT_EQ(Text(u"start_root_1"), u"/DATA/ROOT");
  EXPECT_FALSE(Find(u"start_root_row_3")->IsVisible(true));

  // Outside Start and on the junk page the buttons do nothing.
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Report)));
  impl().ClearScanFolderList();
  impl().RemoveScanFolderRow(1);
  desktop_.ScriptFolder(u"/data/other");
  impl().AddScanFolder();
  EXPECT_EQ(impl().scan_flow().folders().Folders(UiPage::Large).size(), 2u);
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Junk, S::Start)));
  impl().AddScanFolder();
  impl().ClearScanFolderList();
  EXPECT_EQ(desktop_.FolderTitles().size(), 6u);  // the one scripted pick above is still unused
  EXPECT_EQ(impl().scan_flow().folders().Folders(UiPage::Large).size(), 2u);

  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Start)));
  impl().ClearScanFolderList();
  EXPECT_TRUE(impl().scan_flow().folders().Folders(UiPage::Large).empty());
  EXPECT_FALSE(Find(u"start_root_row_1")->IsVisible(true));
  EXPECT_EQ(impl().scan_flow().folders().Folders(UiPage::Virus), std::vector<std::u16string>{u"/data/root"});
}

// When no picker answers, a box says why in the user's language (the user's own cancel says
// nothing) and the list stays as it was.
TEST_F(PagesTest, WhyNoPickerAnsweredIsToldInABox) {
  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_SCAN_ROOT", "/data/root");
  ASSERT_TRUE(AttachAndEnablePages());
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Start)));
  const std::u16string limit = NumberText(uint64_t(platform::OpenFileLimit(std::numeric_limits<long>::max())));
  const struct {
    platform::FolderPick answer;
    std::u16string box;  // empty: none
  } cases[] = {
      {platform::FolderPick::kCancelled, u""},
      {platform::FolderPick::kNoPicker, u"没有可用的文件夹选择器（请安装 zenity）。"},
      {platform::FolderPick::kNoDescriptors,
       u"文件夹选择器未能启动：打开的文件过多（上限为 " + limit + u"）。请提高打开文件数的上限后重试。"},
      {platform::FolderPick::kPickerFailed, u"文件夹选择器（zenity）出错，未选择任何文件夹。"},
  };
  impl().SetStatusMessage(u"");
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.answer));
    const size_t before = desktop_.MessageBoxes().size();
    desktop_.ScriptFolderAnswer(c.answer);
    impl().AddScanFolder();
    const auto boxes = desktop_.MessageBoxes();
    if (c.box.empty()) {
      EXPECT_EQ(boxes.size(), before);
    } else {
      ASSERT_EQ(boxes.size(), before + 1);
      EXPECT_EQ(boxes.back().text, c.box);
      EXPECT_EQ(boxes.back().caption, u"提示");
      EXPECT_EQ(boxes.back().type, platform::MB_ICONERROR);
    }
    EXPECT_EQ(impl().status_text(), u"");
    EXPECT_EQ(impl().scan_flow().folders().Folders(UiPage::Large), std::vector<std::u16string>{u"/data/root"});
  }
  // The window's notice says it when it is installed.
  std::vector<std::u16string> notices;
  impl().questions().show_notice = [&](const std::u16string& text) { notices.push_back(text); };
  const size_t boxes = desktop_.MessageBoxes().size();
  desktop_.ScriptFolderAnswer(platform::FolderPick::kNoPicker);
  impl().AddScanFolder();
  EXPECT_EQ(notices, std::vector<std::u16string>{u"没有可用的文件夹选择器（请安装 zenity）。"});
  EXPECT_EQ(desktop_.MessageBoxes().size(), boxes);
}

// --- the virus Start page's panel

TEST_F(PagesTest, PanelFollowsTheDatabaseStatus) {
  ASSERT_TRUE(AttachAndEnablePages());  // no sessions: the panel shows the database alone
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Virus, S::Start)));
  const int64_t mib = 1048576;
  const struct {
    virus::VirusDbStatus status;
    const char16_t* hint;
    const char16_t* dot;
    const char16_t* check;
    bool check_enabled;
    int progress;  // -1: hidden
  } cases[] = {
      {{1, u"", 0, 0}, u"正在检查病毒库更新…", u"skin_virus_state_busy", u"检测引擎", false, -1},
      {{2, u"镜像 A", 45 * mib, 90 * mib},
       u"正在下载病毒库… 50% 镜像 A",
       u"skin_virus_state_busy",
       u"检测引擎",
       false,
       500},
      {{2, u"", 90 * mib, 90 * mib}, u"正在下载病毒库… 100%", u"skin_virus_state_busy", u"检测引擎", false, 1000},
      {{2, u"", 5, 0}, u"正在下载病毒库…", u"skin_virus_state_busy", u"检测引擎", false, 0},
      {{3, u"", 1, 1000}, u"正在安装病毒库…", u"skin_virus_state_busy", u"检测引擎", false, 1000},
      {{4, u"", 0, 0}, u"病毒库已就绪，正在启动检测引擎…", u"skin_virus_state_pending", u"检测引擎", true, -1},
      {{5, u"damaged", 0, 0}, kDbFailed, u"skin_virus_state_error", u"重试", true, -1},
      {{7, u"", 0, 0}, kDbFailed, u"skin_virus_state_pending", u"检测引擎", true, -1},
  };
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.status.type) + "/" + std::to_string(c.status.current);
    impl().virus_flow().UpdateDatabasePanel(c.status);
    EXPECT_EQ(Text(u"engine_status"), c.hint) << label;
    EXPECT_EQ(Dot(), c.dot) << label;
    EXPECT_EQ(Text(u"button_check_engine"), c.check) << label;
    EXPECT_EQ(Enabled(u"button_check_engine"), c.check_enabled) << label;
    EXPECT_FALSE(Enabled(u"button_scan")) << label;
    auto* progress = dynamic_cast<SOUI::SProgress*>(Find(u"virus_db_progress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->IsVisible(), c.progress >= 0) << label;
    if (c.progress >= 0) {
      EXPECT_EQ(progress->GetValue(), c.progress) << label;
    }
  }
  impl().virus_flow().UpdateDatabasePanel({5, u"damaged", 0, 0});
  EXPECT_EQ(Find(u"engine_status")->GetToolTipText(), u"damaged");

  // Without a database: how to get the system's, and "重试" looks at it again.
  fs::remove(Database() / "main.cvd");
  impl().virus_flow().UpdateDatabasePanel({});
  EXPECT_EQ(Text(u"engine_status"), kNotInstalled);
  EXPECT_EQ(Text(u"button_check_engine"), u"重试");
  EXPECT_EQ(Dot(), u"skin_virus_state_pending");
  impl().virus_flow().UpdateDatabasePanel({5, u"", 0, 0});
  EXPECT_EQ(Text(u"button_check_engine"), u"重试");
  EXPECT_EQ(Text(u"engine_status"), kDbFailed);
  // The folder a run read, named while the settings already name another: the page says what
  // the run looked at.
  const fs::path config = fs::path(program_.root()).parent_path() / "config" / "OvBrevaloTessin";
  fs::create_directories(config);
  virus::testing::WriteFile(config / "config.ini", "[VirusDb]\nSystemFolder=/srv/elsewhere\n");
  virus::VirusDbStatus none;
  none.source = virus::VirusDbSource{false, "/srv/clamav db"};
  impl().virus_flow().OnDatabaseStatus(none);
  EXPECT_EQ(Text(u"engine_status"),
            u"/srv/clamav db 中没有病毒库：需由 freshclam 联网下载，下载完成后请点击「重试」。");
  impl().virus_flow().UpdateDatabasePanel({});
  EXPECT_EQ(Text(u"engine_status"), u"/srv/clamav db 中没有病毒库：需由 freshclam 联网下载，下载完成后请点击「重试」。")
      << "a status of the page's own keeps the run's folder";
  // A folder too long for the status's four lines is shortened in its middle, its last folders
  // kept, so that the rest of the text, the remedy at its end, stays whole.
  std::string deep = "/srv";
  while (deep.size() < 400) deep += "/mirror-of-the-office";
  none.source = virus::VirusDbSource{false, deep + "/signatures"};
  impl().virus_flow().OnDatabaseStatus(none);
  SOUI::SWindow* status = Find(u"engine_status");
  const std::u16string shortened = Text(u"engine_status");
  EXPECT_TRUE(shortened.starts_with(u"/srv/\u2026/")) << SOUI::U8(shortened);
  EXPECT_NE(shortened.find(
                u"/mirror-of-the-office/signatures 中没有病毒库：需由 freshclam 联网下载，下载完成后请点击「重试」。"),
            std::u16string::npos)
      << SOUI::U8(shortened);
  const SOUI::RECT box = status->GetContentRect();
  ASSERT_GT(box.right - box.left, 0);
  EXPECT_LE(status->GetDesiredSize(box.right - box.left, -1).cy, box.bottom - box.top) << SOUI::U8(shortened);
  // A last name too long for the lines by itself gives way in its middle too, both its ends shown.
  none.source = virus::VirusDbSource{false, "/srv/start" + std::string(240, 'n') + "end"};
  impl().virus_flow().OnDatabaseStatus(none);
  const std::u16string cut = Text(u"engine_status");
  EXPECT_TRUE(cut.starts_with(u"\u2026/startnnn")) << SOUI::U8(cut);
  EXPECT_NE(cut.find(u"nnn\u2026nnn"), std::u16string::npos) << SOUI::U8(cut);
  EXPECT_NE(cut.find(u"nnnend 中没有病毒库：需由 freshclam 联网下载，下载完成后请点击「重试」。"), std::u16string::npos)
      << SOUI::U8(cut);
  EXPECT_LE(status->GetDesiredSize(box.right - box.left, -1).cy, box.bottom - box.top) << SOUI::U8(cut);

  // A run from a resource service: the database is downloaded, "下载病毒库", and a failed
  // download points at the network.
  none.source = virus::VirusDbSource{true, {}};
  impl().virus_flow().OnDatabaseStatus(none);
  EXPECT_EQ(Text(u"engine_status"), kServiceNotInstalled);
  EXPECT_EQ(Text(u"button_check_engine"), u"下载病毒库");
  impl().virus_flow().UpdateDatabasePanel({5, u"network down", 0, 0});
  EXPECT_EQ(Text(u"engine_status"), kServiceDbFailed);
  EXPECT_EQ(Text(u"button_check_engine"), u"重试");
  fs::remove(config / "config.ini");

  // Off the virus Start page the copy and hint change, the widgets do not.
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Start)));
  impl().virus_flow().UpdateDatabasePanel({3, u"", 0, 0});
  EXPECT_EQ(impl().virus_flow().panel_hint(), u"正在安装病毒库…");
  EXPECT_EQ(impl().virus_flow().db_status().type, 3);
}

// --- the virus flow on the worker
// A worker that never says Ready: the engine stays initializing.
TEST_F(PagesTest, WhileTheEngineStartsThePanelIsBusyAndARetryWaits) {
  const fs::path worker = fs::path(program_.root()) / "VirusWorker" / "Sarnovel.VirusWorker.Native";
  fs::remove(worker);
  virus::testing::WriteFile(worker, "#!/bin/sh\nexec sleep 120\n");
  fs::permissions(worker, fs::perms::owner_all);
  ASSERT_TRUE(EnableOnVirusStart());
  ASSERT_TRUE(kit::test::RunUntil(
      [&] { return impl().virus_session()->GetStatus().state == virus::NativeVirusState::Initializing; }, 30000));
  kit::test::RunUntilIdle();
  EXPECT_EQ(Text(u"engine_status"), u"正在启动病毒检测引擎，首次加载可能需要一些时间…");
  EXPECT_EQ(Dot(), u"skin_virus_state_busy");
  EXPECT_EQ(Text(u"button_check_engine"), u"检测引擎");
  EXPECT_FALSE(Enabled(u"button_check_engine"));
  EXPECT_FALSE(Enabled(u"button_scan"));
  // A scan asked for now waits for the engine rather than starting another one.
  EXPECT_FALSE(impl().StartScan(UiPageEvent::StartScan, "test"));
  EXPECT_TRUE(impl().virus_flow().pending_scan());
  EXPECT_EQ(impl().status_text(), u"正在启动病毒检测引擎，首次加载可能需要一些时间…");
  EXPECT_EQ(impl().virus_session()->GetStatus().state, virus::NativeVirusState::Initializing);
}

TEST_F(PagesTest, ScanAskedWithoutDatabaseStartsOnceTheEngineIsReadyAndRemovesTheThreat) {
  const fs::path tree = ScanTree(1);
  fs::remove(Database() / "main.cvd");
  ASSERT_TRUE(EnableOnVirusStart());
  EXPECT_EQ(Text(u"button_check_engine"), u"重试");

  EXPECT_FALSE(impl().StartScan(UiPageEvent::StartScan, "test"));
  EXPECT_EQ(impl().status_text(), kNotInstalled);
  EXPECT_EQ(Text(u"engine_status"), kNotInstalled);
  EXPECT_EQ(requests_, std::vector<bool>{false});
  EXPECT_TRUE(impl().virus_flow().pending_scan());
  EXPECT_EQ(StateOf(UiPage::Virus), S::Start);

  // The downloader's hand-off: the session lets the (missing) database go, the database is
  // laid out, Ready restores the session on it.
  ASSERT_TRUE(impl().BeginVirusDatabaseInstall());
  virus::testing::WriteFile(Database() / "main.cvd", "placeholder\n");
  impl().OnVirusDatabaseStatus({virus::kVirusDbReady, u"", 0, 0});
  EXPECT_FALSE(impl().virus_flow().install_in_progress());
  ASSERT_TRUE(WaitFor(UiPage::Virus, S::Report));
  EXPECT_FALSE(impl().virus_flow().pending_scan());
  EXPECT_TRUE(impl().virus_flow().engine_ready());
  EXPECT_EQ(impl().report_pages().row_count(), 1u);
  const sessions::ReportItem* row = impl().report_pages().binder()->VirusRow(1);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->path, U16((tree / "threat1.txt").string()));
  EXPECT_EQ(row->detail, U16(virus::testing::kThreatNameReported));

  std::vector<std::u16string> asked;
  impl().questions().confirm_permanent_delete = [&](const std::u16string& path) {
    asked.push_back(path);
    return true;
  };
  const uint64_t size = fs::file_size(tree / "threat1.txt");
  impl().OnReportItemAction(1, impl().CurrentIdentity().epoch);
  ASSERT_TRUE(WaitFor(UiPage::Virus, S::CleanComplete));
  EXPECT_EQ(asked, std::vector<std::u16string>{row ? U16((tree / "threat1.txt").string()) : u""});
  EXPECT_FALSE(fs::exists(tree / "threat1.txt"));
  EXPECT_TRUE(fs::exists(tree / "clean.txt"));
  EXPECT_EQ(Text(u"clean_succeeded_size"), FormatByteSize(size));
  EXPECT_EQ(Text(u"clean_failed_size"), u"0 B");
}

TEST_F(PagesTest, DeletingOneOfTwoThreatsReturnsToTheReport) {
  const fs::path tree = ScanTree(2);
  ASSERT_TRUE(EnableOnVirusStart());
  // The engine is starting: the scan waits for it and then starts by itself.
  impl().StartScan(UiPageEvent::StartScan, "test");
  ASSERT_TRUE(WaitFor(UiPage::Virus, S::Report));
  ASSERT_EQ(impl().report_pages().row_count(), 2u);
  int asked = 0;
  impl().questions().confirm_permanent_delete = [&](const std::u16string&) { return ++asked == 2; };
  const std::u16string first = impl().report_pages().binder()->VirusRow(1)->path;
  impl().OnReportItemAction(1, impl().CurrentIdentity().epoch);  // declined
  EXPECT_EQ(StateOf(UiPage::Virus), S::Report);
  impl().OnReportItemAction(1, impl().CurrentIdentity().epoch - 1);  // stale: not even asked
  EXPECT_EQ(asked, 1);
  impl().OnReportItemAction(1, impl().CurrentIdentity().epoch);
  ASSERT_TRUE(kit::test::RunUntil([&] { return !impl().virus_session()->IsCleaning(); }, 60000));
  ASSERT_TRUE(WaitFor(UiPage::Virus, S::Report));
  EXPECT_FALSE(fs::exists(first));
  const sessions::ReportItem* removed = impl().report_pages().binder()->VirusRow(1);
  const sessions::ReportItem* left = impl().report_pages().binder()->VirusRow(2);
  ASSERT_TRUE(removed && left);
  EXPECT_FALSE(removed->enabled);
  EXPECT_TRUE(left->enabled);
  EXPECT_TRUE(left->checked);
  EXPECT_TRUE(fs::exists(left->path));
}

// A removal that cannot delete a threat goes back to the Report with the sizes as status and
// notice; the row stays offered.
TEST_F(PagesTest, ARemovalThatFailsReturnsToTheReportWithTheSizes) {
  const fs::path tree = ScanTree(2);
  ASSERT_TRUE(EnableOnVirusStart());
  impl().StartScan(UiPageEvent::StartScan, "test");
  ASSERT_TRUE(WaitFor(UiPage::Virus, S::Report));
  ASSERT_EQ(impl().report_pages().row_count(), 2u);
  const sessions::ReportItem gone = *impl().report_pages().binder()->VirusRow(1);
  const uint64_t kept_size = impl().report_pages().binder()->VirusRow(2)->size;
  // The first threat is replaced by a folder of the same name holding a file: it is refused.
  fs::remove(sessions::testing::U8(gone.path));
  fs::create_directory(sessions::testing::U8(gone.path));
  virus::testing::WriteFile(fs::path(sessions::testing::U8(gone.path)) / "keep.txt", "keep\n");
  ASSERT_TRUE(impl().CleanSelected());
  ASSERT_TRUE(kit::test::RunUntil([&] { return !impl().virus_session()->IsCleaning(); }, 60000));
  ASSERT_TRUE(WaitFor(UiPage::Virus, S::Report));
  const CleanTotals& totals = impl().clean_flow().totals(UiPage::Virus);
  EXPECT_EQ(totals.freed_bytes, kept_size);
  EXPECT_EQ(totals.remaining_bytes, gone.size);
  EXPECT_EQ(impl().status_text(), FormatCleanSizes(kept_size, gone.size));
  EXPECT_EQ(Text(u"report_notice"), FormatCleanSizes(kept_size, gone.size));
  const sessions::ReportItem* row = impl().report_pages().binder()->VirusRow(1);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->enabled);
  EXPECT_FALSE(impl().report_pages().binder()->VirusRow(2)->enabled);
  EXPECT_TRUE(fs::exists(fs::path(sessions::testing::U8(gone.path)) / "keep.txt"));
}

TEST_F(PagesTest, EngineFailureShowsTheRetryAndForgetsThePendingScan) {
  ScanTree(1);
  ::setenv("SARNOVEL_VIRUS_DB_FILE", "missing.ndb", 1);
  ASSERT_TRUE(EnableOnVirusStart());
  ASSERT_TRUE(kit::test::RunUntil([&] { return !impl().virus_flow().engine_error().empty(); }, 60000));
  EXPECT_EQ(Text(u"engine_status"), kEngineFailed);
  EXPECT_EQ(impl().status_text(), kEngineFailed);
  EXPECT_EQ(Dot(), u"skin_virus_state_error");
  EXPECT_EQ(Text(u"button_check_engine"), u"重试");
  EXPECT_TRUE(Enabled(u"button_check_engine"));
  EXPECT_FALSE(Enabled(u"button_scan"));

  // A scan asked for now restarts the engine, which fails again: nothing is left pending.
  EXPECT_FALSE(impl().StartScan(UiPageEvent::StartScan, "test"));
  // The old failure may still be the status when the restart is asked: wait for the restart's
  // own ending, which must also drop the pending scan.
  EXPECT_TRUE(kit::test::RunUntil(
      [&] {
        return impl().virus_session()->GetStatus().state == virus::NativeVirusState::Failed &&
               !impl().virus_flow().pending_scan();
      },
      60000));
  kit::test::RunUntilIdle();
  EXPECT_FALSE(impl().virus_flow().pending_scan());
  EXPECT_EQ(StateOf(UiPage::Virus), S::Start);
}

TEST_F(PagesTest, RetryAfterADamagedDatabaseAsksForAForcedDownload) {
  ::unsetenv("SARNOVEL_VIRUS_DB_FILE");  // the worker loads every file: the placeholder is damage
  ASSERT_TRUE(EnableOnVirusStart());
  ASSERT_TRUE(kit::test::RunUntil([&] { return !impl().virus_flow().engine_error().empty(); }, 60000));
  EXPECT_EQ(impl().virus_session()->GetStatus().errorCode, u"engine_init");
  EXPECT_EQ(Text(u"button_check_engine"), u"重试");
  impl().CheckEngine();
  EXPECT_EQ(requests_, std::vector<bool>{true});
  EXPECT_EQ(impl().virus_session()->GetStatus().state, virus::NativeVirusState::Failed);
}

TEST_F(PagesTest, InstallIsRefusedDuringAScanAndRestoresTheSessionAfterwards) {
  ScanTree(1);
  ASSERT_TRUE(EnableOnVirusStart());
  ASSERT_TRUE(kit::test::RunUntil([&] { return impl().virus_flow().engine_ready(); }, 60000));
  ASSERT_TRUE(impl().StartScan(UiPageEvent::StartScan, "test"));
  EXPECT_FALSE(impl().BeginVirusDatabaseInstall());
  ASSERT_TRUE(WaitFor(UiPage::Virus, S::Report));
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Virus, S::Start)));

  EXPECT_TRUE(impl().BeginVirusDatabaseInstall());
  EXPECT_TRUE(impl().virus_flow().install_in_progress());
  EXPECT_FALSE(impl().virus_flow().engine_ready());
  EXPECT_TRUE(impl().BeginVirusDatabaseInstall());  // already in progress
  EXPECT_FALSE(impl().StartScan(UiPageEvent::StartScan, "test"));
  EXPECT_EQ(impl().status_text(), u"正在安装病毒库…");

  impl().OnVirusDatabaseStatus({virus::kVirusDbFailed, u"bad archive", 0, 0});
  EXPECT_FALSE(impl().virus_flow().install_in_progress());
  // Reconfigured on the folder resolved again, the engine starts again on the Start page.
  ASSERT_TRUE(kit::test::RunUntil([&] { return impl().virus_flow().engine_ready(); }, 60000));
  EXPECT_EQ(Dot(), u"skin_virus_state_ready");
  EXPECT_EQ(Text(u"button_check_engine"), u"已就绪");
  EXPECT_FALSE(Enabled(u"button_check_engine"));
  EXPECT_TRUE(Enabled(u"button_scan"));
}

// Two store generations: the session follows the active one after every install, and a failed
// install puts it back on the previous generation.
TEST_F(PagesTest, AfterAnInstallTheSessionRunsOnTheFolderResolvedAgain) {
  const std::string root = virus::testing::N(virus::GetVirusDbRoot(env_));
  const auto active = [this] { return fs::path(virus::testing::N(GetActiveVirusDbDir(env_))); };
  ASSERT_EQ(virus::testing::InstallOnce(root, "first\n", "a"), "");
  const fs::path first = active();
  ASSERT_NE(first, fs::path(Database()));
  fs::copy_file(Database() / virus::testing::kDatabaseFile, first / virus::testing::kDatabaseFile);
  ASSERT_TRUE(EnableOnVirusStart());
  ASSERT_TRUE(kit::test::RunUntil([&] { return impl().virus_flow().engine_ready(); }, 60000));

  // The second generation lacks the test signatures: an engine on it fails.
  ASSERT_TRUE(host_->BeginVirusDatabaseInstall());
  ASSERT_EQ(virus::testing::InstallOnce(root, "second\n", "b"), "");
  const fs::path second = active();
  ASSERT_NE(second, first);
  impl().OnVirusDatabaseStatus({virus::kVirusDbReady, u"", 0, 0});
  ASSERT_TRUE(kit::test::RunUntil([&] { return !impl().virus_flow().engine_error().empty(); }, 60000));
  EXPECT_EQ(Dot(), u"skin_virus_state_error");

  // An install that fails leaves the second generation unusable: the previous one is active.
  ASSERT_TRUE(impl().BeginVirusDatabaseInstall());
  fs::remove(second / "main.cvd");
  ASSERT_EQ(active(), first);
  host_->OnVirusDatabaseStatus({virus::kVirusDbFailed, u"activation failed", 0, 0});
  EXPECT_FALSE(impl().virus_flow().install_in_progress());
  ASSERT_TRUE(kit::test::RunUntil([&] { return impl().virus_flow().engine_ready(); }, 60000));
  EXPECT_EQ(Dot(), u"skin_virus_state_ready");
}

// The worker runs on the store under the environment's data folder, not the platform's.
TEST(VirusWorkerConfig, TheActiveDatabaseIsInTheEnvironmentsStore) {
  platform::testing::TempTree tree;
  sarnovel::testing::FakeEnvironment env;
  env.SetDataHome(tree.Path("data"));
  env.SetProgramFolder(tree.Path("program"));
  const std::string root = virus::testing::N(virus::GetVirusDbRoot(env));
  ASSERT_EQ(root, tree.Path("data/Orvantis/Brevalo/VirusWorker/database"));
  EXPECT_EQ(GetActiveVirusDbDir(env), u"") << "nothing installed and no program database";
  ASSERT_EQ(virus::testing::InstallOnce(root, "sig", "a"), "");
  const std::string active = virus::testing::N(GetActiveVirusDbDir(env));
  EXPECT_EQ(active.rfind(root + "/.versions/generation-", 0), 0u) << active;
  EXPECT_TRUE(IsActiveVirusDbDirValid(env));
  EXPECT_EQ(virus::testing::N(BuildVirusWorkerConfig(env, 0).databaseDir), active);
}

}  // namespace
}  // namespace sarnovel::content
