// The virus flow on its own, over a stand-in host and without a virus session: the questions
// before a scan, the engine's updates and the scan they start, and the panel's hint for each
// database status. A virus scan's updates are the scan flow's (scan_flow_test.cc).
#include "app/content/virus_flow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/testing/page_states.h"
#include "app/content/testing/stand_in_host.h"
#include "app/content/testing/test_program_folder.h"
#include "app/content/virus_db_texts.h"
#include "app/foundation/testing/fake_environment.h"
#include "app/virus/system_db_refusal_text.h"
#include "app/virus/system_virus_db.h"
#include "kit/window/swindow.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace sarnovel::content {
namespace {

namespace fs = std::filesystem;
using NativeVirusState = virus::NativeVirusState;
using S = UiPageState;

using testing::At;

// The current operation is the virus scan of epoch 1.
class StandInHost : public testing::StandInHost {
 public:
  bool IsCurrent(const NativeUiOperationIdentity& identity) const override { return identity == current; }

  NativeUiOperationIdentity current{UiPage::Virus, 1};
};

class VirusFlowTest : public ::testing::Test {
 protected:
  virus::NativeVirusUpdate Update(NativeVirusState state, uint64_t files = 0, std::u16string error = {}) {
    virus::NativeVirusUpdate u;
    u.state = state;
    u.scannedFiles = files;
    u.errorMessage = std::move(error);
    return u;
  }

  testing::TestProgramFolder program_;
  sarnovel::testing::FakeEnvironment env_;
  StandInHost host_;
  // The window's request for the database: each is recorded.
  std::vector<bool> database_asked_;
  std::function<void(bool)> request_ = [this](bool force) { database_asked_.push_back(force); };
  VirusFlow flow_{env_, host_, host_, host_, host_, host_, request_, 0};
};

// Without a database the scan waits for one and the window is asked for it; with one but no
// engine the scan waits for the engine, and nothing is downloaded.
TEST_F(VirusFlowTest, AScanWaitsForTheDatabaseOrTheEngine) {
  EXPECT_FALSE(flow_.ScanAllowed());
  EXPECT_TRUE(flow_.pending_scan());
  EXPECT_EQ(host_.status, u"正在启动病毒检测引擎，首次加载可能需要一些时间…");
  EXPECT_TRUE(database_asked_.empty());

  fs::remove(fs::path(program_.database()) / "main.cvd");
  fs::remove(fs::path(program_.database()) / "sarnovel-test.ndb");
  VirusFlow bare(env_, host_, host_, host_, host_, host_, request_, 0);
  EXPECT_FALSE(bare.ScanAllowed());
  EXPECT_TRUE(bare.pending_scan());
  // The status line as shown: the folder freshclam fills, and that it needs the network.
  EXPECT_EQ(host_.status, u"/var/lib/clamav 中没有病毒库：需由 freshclam 联网下载，下载完成后请点击「重试」。");
  EXPECT_EQ(bare.panel_hint(), VirusDbNotInstalledText(virus::ResolveVirusDbSource(env_)));
  EXPECT_EQ(database_asked_, std::vector<bool>{false});
  // The check-engine button does nothing without sessions or away from the virus Start page.
  bare.CheckEngine();
  EXPECT_EQ(database_asked_, std::vector<bool>{false});
  // Without a session the downloader's hand-off is refused.
  EXPECT_FALSE(bare.BeginDatabaseInstall());
  EXPECT_FALSE(bare.install_in_progress());
}

// The engine's readiness starts a pending scan: from a settled page it switches to the virus
// page first; a busy page, or no pending scan, starts nothing.
TEST_F(VirusFlowTest, TheEngineReadyStartsAPendingScanFromASettledPage) {
  const struct {
    const char* what;
    UiPageStateMachine given;
    bool pending;
    UiPage shown;
    bool scanned;
  } rows[] = {
      {"virus Start", At(UiPage::Virus, S::Start), true, UiPage::Virus, true},
      {"junk Report", At(UiPage::Junk, S::Report), true, UiPage::Virus, true},
      {"large FoundNothing", At(UiPage::Large, S::FoundNothing), true, UiPage::Virus, true},
      {"junk Scanning", At(UiPage::Junk, S::Scanning), true, UiPage::Junk, false},
      {"virus Report", At(UiPage::Virus, S::Report), true, UiPage::Virus, false},
      {"nothing pending", At(UiPage::Virus, S::Start), false, UiPage::Virus, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    StandInHost host;
    host.page = row.given;
    VirusFlow flow(env_, host, host, host, host, host, request_, 0);
    if (row.pending) flow.WantScan();
    flow.OnEngineUpdate(Update(NativeVirusState::Ready));
    EXPECT_TRUE(flow.engine_ready());
    EXPECT_FALSE(flow.pending_scan());
    EXPECT_EQ(flow.panel_hint(), u"ClamAV 已就绪。");
    EXPECT_EQ(host.status, u"ClamAV 引擎已就绪。");
    EXPECT_GE(host.probes, 1);
    EXPECT_EQ(host.page.current, row.shown);
    EXPECT_EQ(host.scans_started, row.scanned ? std::vector<std::string>{"auto_scan"} : std::vector<std::string>{});
  }
  // While shutting down an update changes nothing.
  host_.stopping = true;
  flow_.WantScan();
  flow_.OnEngineUpdate(Update(NativeVirusState::Ready));
  EXPECT_FALSE(flow_.engine_ready());
  EXPECT_TRUE(flow_.pending_scan());
}

TEST_F(VirusFlowTest, AnEngineFailureForgetsThePendingScanAndKeepsTheError) {
  flow_.WantScan();
  flow_.OnEngineUpdate(Update(NativeVirusState::Ready));
  flow_.WantScan();
  flow_.OnEngineUpdate(Update(NativeVirusState::Failed, 0, u"engine_init: no signatures"));
  EXPECT_FALSE(flow_.engine_ready());
  EXPECT_FALSE(flow_.pending_scan());
  EXPECT_EQ(flow_.engine_error(), u"engine_init: no signatures");
  EXPECT_EQ(flow_.panel_hint(), VirusEngineFailedText(virus::ResolveVirusDbSource(env_)));
  EXPECT_EQ(host_.status, VirusEngineFailedText(virus::ResolveVirusDbSource(env_)));
  // Leaving the virus page forgets a pending scan as well.
  flow_.WantScan();
  flow_.PageEntered(UiPage::Large);
  EXPECT_FALSE(flow_.pending_scan());
}

// A run says what it read: the scan that asked for the database names the folder that run
// looked in, whatever config.ini said before it.
TEST_F(VirusFlowTest, TheScanThatAskedNamesTheFolderTheRunRead) {
  fs::remove(fs::path(program_.database()) / "main.cvd");
  fs::remove(fs::path(program_.database()) / "sarnovel-test.ndb");
  VirusFlow flow(env_, host_, host_, host_, host_, host_, request_, 0);
  EXPECT_FALSE(flow.ScanAllowed());
  EXPECT_EQ(host_.status, u"/var/lib/clamav 中没有病毒库：需由 freshclam 联网下载，下载完成后请点击「重试」。");
  EXPECT_EQ(database_asked_, std::vector<bool>{false});
  for (int32_t type : {virus::kVirusDbChecking, virus::kVirusDbNotInstalled}) {
    virus::VirusDbStatus status;
    status.type = type;
    status.source = virus::VirusDbSource{false, "/srv/clamav"};
    flow.OnDatabaseStatus(status);
  }
  EXPECT_EQ(host_.status, u"/srv/clamav 中没有病毒库：需由 freshclam 联网下载，下载完成后请点击「重试」。");
  EXPECT_EQ(flow.panel_hint(), u"%s 中没有病毒库：需由 freshclam 联网下载，下载完成后请点击「重试」。");
}

TEST_F(VirusFlowTest, ThePanelHintFollowsTheDatabaseStatus) {
  const struct {
    int32_t type;
    bool engine_ready;
    std::u16string hint;
  } rows[] = {
      {virus::kVirusDbNotInstalled, false, std::u16string(VirusDbNotInstalledText(virus::ResolveVirusDbSource(env_)))},
      {virus::kVirusDbChecking, false, u"正在检查病毒库更新…"},
      {virus::kVirusDbDownloading, false, u"正在下载病毒库…"},
      {virus::kVirusDbInstalling, false, u"正在安装病毒库…"},
      {virus::kVirusDbReady, false, u"病毒库已就绪，正在启动检测引擎…"},
      {virus::kVirusDbReady, true, u"ClamAV 已就绪。"},
      {virus::kVirusDbFailed, false, std::u16string(VirusDbFailedText(virus::ResolveVirusDbSource(env_)))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    VirusFlow flow(env_, host_, host_, host_, host_, host_, request_, 0);
    if (row.engine_ready) flow.OnEngineUpdate(Update(NativeVirusState::Ready));
    virus::VirusDbStatus status;
    status.type = row.type;
    flow.UpdateDatabasePanel(status);
    EXPECT_EQ(flow.panel_hint(), row.hint);
    EXPECT_EQ(flow.db_status().type, row.type);
    // An unknown status keeps the hint.
    status.type = 99;
    flow.UpdateDatabasePanel(status);
    EXPECT_EQ(flow.panel_hint(), row.hint);
  }
}

// On the system's road, a failed install over a refused database folder says what it was refused
// for, and the text shown names the folder.
TEST_F(VirusFlowTest, AFailedInstallFromARefusedSystemFolderSaysWhy) {
  platform::testing::TempTree tree;
  const std::string folder = tree.Path("clamav");
  tree.Write("clamav/daily.cvd", "daily");
  tree.Write("config/OvBrevaloTessin/config.ini", "[VirusDb]\nSystemFolder=" + folder + "\n");
  env_.SetConfigHome(tree.Path("config"));
  virus::VirusDbStatus failed;
  failed.type = virus::kVirusDbFailed;
  virus::VirusDbStatus not_installed;
  not_installed.type = virus::kVirusDbNotInstalled;
  const struct {
    const char* name;
    std::function<void()> change;
    std::u16string hint;
  } rows[] = {
      {"open to others", [&] { ASSERT_EQ(::chmod(folder.c_str(), 0777), 0); },
       u"系统的 ClamAV 病毒库目录 %s 可被他人更改，未使用。请让该目录及其中的文件只属于 root 或 clamav、他人不可写入，"
       u"然后点击「重试」。"},
      {"another user's file", [&] { ASSERT_EQ(::chown((folder + "/daily.cvd").c_str(), 65534, 65534), 0); },
       u"系统的 ClamAV 病毒库目录 %s 或其中的文件属于其他用户，未使用。请让该目录及其中的文件只属于 root 或 "
       u"clamav，然后点击「重试」。"},
      {"a FIFO named main.cvd", [&] { tree.Fifo("clamav/main.cvd"); },
       u"系统的 ClamAV 病毒库目录 %s 中的病毒库不是普通文件，未使用。请用 freshclam 重新下载后点击「重试」。"},
      {"closed, root's own files", [&] { tree.Write("clamav/main.cvd", "main"); },
       u"系统的 ClamAV 病毒库无法使用，请用 freshclam 更新后点击「重试」。"},
      // What stands in the folder's place is named (last: the others need the folder).
      {"a FIFO where the folder is", [&] { tree.Fifo("clamav"); },
       u"系统的 ClamAV 病毒库目录 %s 是 FIFO，不是目录，未使用。"
       u"请在 config.ini 的 [VirusDb] SystemFolder 中指定目录（snvirus setting VirusDb SystemFolder "
       u"DIR），然后点击「重试」。"},
      {"a socket where the folder is", [&] { tree.Socket("clamav"); },
       u"系统的 ClamAV 病毒库目录 %s 是套接字，不是目录，未使用。"
       u"请在 config.ini 的 [VirusDb] SystemFolder 中指定目录（snvirus setting VirusDb SystemFolder "
       u"DIR），然后点击「重试」。"},
      {"a device where the folder is", [&] { tree.Symlink("/dev/null", "clamav"); },
       u"系统的 ClamAV 病毒库目录 %s 是设备，不是目录，未使用。"
       u"请在 config.ini 的 [VirusDb] SystemFolder 中指定目录（snvirus setting VirusDb SystemFolder "
       u"DIR），然后点击「重试」。"},
      {"a file where the folder is", [&] { tree.Write("clamav", "x"); },
       u"系统的 ClamAV 病毒库目录 %s 是普通文件，不是目录，未使用。"
       u"请在 config.ini 的 [VirusDb] SystemFolder 中指定目录（snvirus setting VirusDb SystemFolder "
       u"DIR），然后点击「重试」。"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (std::filesystem::is_directory(std::filesystem::symlink_status(folder))) {
      ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
      ASSERT_EQ(::chown((folder + "/daily.cvd").c_str(), ::geteuid(), ::getegid()), 0);
      ::unlink((folder + "/main.cvd").c_str());
    }
    if (std::string_view(row.name).ends_with("where the folder is")) std::filesystem::remove_all(folder);
    row.change();
    VirusFlow flow(env_, host_, host_, host_, host_, host_, request_, 0);
    flow.UpdateDatabasePanel(failed);
    EXPECT_EQ(flow.panel_hint(), row.hint);
    // Before any retry the page already says what is wrong, unless nothing is refused.
    flow.UpdateDatabasePanel(not_installed);
    if (std::string_view(row.name).starts_with("closed"))
      EXPECT_EQ(flow.panel_hint(), u"%s 中没有病毒库：需由 freshclam 联网下载，下载完成后请点击「重试」。");
    else
      EXPECT_EQ(flow.panel_hint(), row.hint);
  }
  // As the user reads it, with the folder in its place.
  std::filesystem::remove(folder);
  tree.Write("clamav/daily.cvd", "daily");
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const std::u16string shown =
      VirusDbTextShown(VirusDbFailedText(virus::ResolveVirusDbSource(env_)), virus::ResolveVirusDbSource(env_));
  EXPECT_NE(shown.find(platform::Utf8ToUtf16Lossless(folder)), std::u16string::npos);
}

// The hint's tool tip names a refused folder whole from the start, before any run: the message a
// run's refusal would carry; a folder that is not refused, and the service's road, have none.
TEST_F(VirusFlowTest, TheToolTipNamesARefusedFolderBeforeAnyRun) {
  fs::remove(fs::path(program_.database()) / "main.cvd");
  fs::remove(fs::path(program_.database()) / "sarnovel-test.ndb");
  platform::testing::TempTree tree;
  const std::string folder = tree.Path("clamav");
  tree.Write("clamav/daily.cvd", "daily");
  tree.Write("config/OvBrevaloTessin/config.ini", "[VirusDb]\nSystemFolder=" + folder + "\n");
  env_.SetConfigHome(tree.Path("config"));
  {
    VirusFlow flow(env_, host_, host_, host_, host_, host_, request_, 0);
    flow.SessionsEnabled(false);
    EXPECT_EQ(flow.db_status().type, virus::kVirusDbNotInstalled);
    EXPECT_EQ(flow.db_status().message, u"");
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  VirusFlow flow(env_, host_, host_, host_, host_, host_, request_, 0);
  flow.SessionsEnabled(false);
  EXPECT_EQ(flow.db_status().type, virus::kVirusDbNotInstalled);
  EXPECT_EQ(platform::Utf16ToUtf8Lossless(flow.db_status().message),
            "系统的 ClamAV 病毒库目录 " + folder + " 可被他人更改（" + folder + "：所有者 root (0)，权限 0777）");
  // A scan asked for before the database keeps it.
  host_.page.current = UiPage::Virus;
  EXPECT_FALSE(flow.ScanAllowed());
  EXPECT_NE(flow.db_status().message.find(platform::Utf8ToUtf16Lossless(folder)), std::u16string::npos);
  // With a service nothing is refused.
  tree.Write("config/OvBrevaloTessin/config.ini", "[Online]\nResourceBaseUrl=https://example.invalid/\n");
  VirusFlow service(env_, host_, host_, host_, host_, host_, request_, 0);
  service.SessionsEnabled(false);
  EXPECT_EQ(service.db_status().message, u"");
}

// The hint's tool tip tells the problem the hint line tells at every step: the engine's failure in
// the page's words with the engine's own after them, then the refused folder named whole with its
// owner and mode once the retry found it open to others, and nothing while the engine starts anew.
TEST_F(VirusFlowTest, TheToolTipTellsWhatTheHintLineTells) {
  platform::testing::TempTree tree;
  const std::string folder = tree.Path("clamav");
  tree.Write("clamav/daily.cvd", "daily");
  tree.Write("config/OvBrevaloTessin/config.ini", "[VirusDb]\nSystemFolder=" + folder + "\n");
  env_.SetConfigHome(tree.Path("config"));
  SOUI::SWindow root;
  auto* line = new SOUI::SWindow();
  line->SetName(u"engine_status");
  root.InsertChild(line);
  StandInHost host;
  host.window = &root;
  host.page = At(UiPage::Virus, S::Start);
  VirusFlow flow(env_, host, host, host, host, host, request_, 0);
  const virus::VirusDbSource source = virus::ResolveVirusDbSource(env_);
  const std::u16string engine_failed = VirusDbTextShown(VirusEngineFailedText(source), source);
  const std::u16string libclamav = u"cl_load failed: Can't verify database integrity";
  // What the downloader sends when the retry finds the folder refused.
  const auto refused = [&] {
    virus::VirusDbStatus status;
    status.type = virus::kVirusDbFailed;
    status.message = virus::SystemDbRefusalMessage(virus::JudgeSystemVirusDbFolder(folder), folder, nullptr);
    status.source = source;
    return status;
  };
  const std::string open_folder =
      "系统的 ClamAV 病毒库目录 " + folder + " 可被他人更改（" + folder + "：所有者 root (0)，权限 0777）";

  flow.OnEngineUpdate(Update(NativeVirusState::Failed, 0, libclamav));
  EXPECT_EQ(line->GetWindowText(), engine_failed);
  EXPECT_EQ(line->GetToolTipText(), engine_failed + u"\n" + libclamav);

  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  flow.OnDatabaseStatus(refused());
  // The line names the folder and what it was refused for (judged now, open to others).
  const std::u16string refused_line = VirusDbTextShown(VirusDbFailedText(source), source);
  EXPECT_NE(refused_line.find(u"可被他人更改"), std::u16string::npos);
  EXPECT_EQ(line->GetWindowText(), refused_line);
  EXPECT_EQ(platform::Utf16ToUtf8Lossless(line->GetToolTipText()), open_folder);

  // The engine fails again: its failure is the problem once more.
  flow.OnEngineUpdate(Update(NativeVirusState::Failed, 0, libclamav));
  EXPECT_EQ(line->GetToolTipText(), engine_failed + u"\n" + libclamav);
  flow.UpdateDatabasePanel(refused());
  EXPECT_EQ(platform::Utf16ToUtf8Lossless(line->GetToolTipText()), open_folder);

  flow.OnEngineUpdate(Update(NativeVirusState::Initializing));
  EXPECT_EQ(line->GetWindowText(), u"正在启动病毒检测引擎，首次加载可能需要一些时间…");
  EXPECT_EQ(line->GetToolTipText(), u"");
  flow.OnEngineUpdate(Update(NativeVirusState::Ready));
  EXPECT_EQ(line->GetWindowText(), u"ClamAV 已就绪。");
  EXPECT_EQ(line->GetToolTipText(), u"");
  // An engine that failed without words of its own still has the page's sentence as its tip.
  flow.OnEngineUpdate(Update(NativeVirusState::Failed));
  EXPECT_EQ(line->GetToolTipText(), engine_failed);
}

}  // namespace
}  // namespace sarnovel::content
