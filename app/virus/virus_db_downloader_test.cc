#include "app/virus/virus_db_downloader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "app/online/config_root.h"
#include "app/online/resource_codec.h"
#include "app/online/testing/resource_stand_in.h"
#include "app/virus/archive_extraction.h"
#include "app/virus/testing/virus_db_downloader_test_support.h"
#include "app/virus/testing/virus_db_test_support.h"
#include "app/virus/virus_db_install_lock.h"
#include "app/virus/virus_db_store.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/sys/private_profile.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"
#include "platform/win/message_queue.h"

namespace sarnovel::virus {
namespace {

using namespace sarnovel::virus::testing;
using Clock = std::chrono::steady_clock;
using Seq = std::vector<std::string>;

const Seq kInstalled = {"Checking", "Installing", "Ready"};
const Seq kCurrent = {"Checking", "Ready"};

class DownloaderTest : public DownloaderFixture {
 protected:
  // Installs `content` as the active generation through a whole run.
  void InstallThroughRun(const std::string& name, const std::string& content) {
    Announce(MakeArchive(name, content));
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(Sequence(), kInstalled);
    ASSERT_EQ(ActiveMainCvd(), content);
  }
  // Generations and pointer files of the store.
  std::vector<std::string> StoreState() const {
    std::vector<std::string> out = ListNames(Root() + "/.versions");
    for (const char* pointer : {"current.generation", "current.generation.bak"}) {
      out.push_back(std::string(pointer) + "=" +
                    (Exists(Root() + "/" + pointer) ? TempTree::Read(Root() + "/" + pointer) : ""));
    }
    return out;
  }
  // config.ini [VirusDb] MaxUnpackedBytes; an empty text leaves the default.
  void SetUnpackLimit(const std::u16string& text) {
    const std::u16string file = GetConfigIniPath(env_);
    const std::string path = platform::Utf16ToUtf8Lossless(file);
    platform::CreateFolderChain(path.substr(0, path.rfind('/')), 0700);
    platform::WritePrivateProfileStringW(u"VirusDb", u"MaxUnpackedBytes", text.c_str(), file.c_str());
  }
};

TEST_F(DownloaderTest, DownloadedAndInstalled) {
  // Big enough for the service to report progress on the way; random-looking, so 7-Zip cannot
  // shrink it, as it cannot a signed database.
  const std::string signatures = platform::testing::PatternBytes(3 << 20, 1);
  const std::string archive = MakeArchive("db1.7z", signatures);
  Announce(archive);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Sequence(), kInstalled);
  const std::vector<VirusDbStatus> statuses = Statuses();
  // Downloading only between Checking and Installing, never going back, each with the total.
  const auto first_installing = std::find_if(statuses.begin(), statuses.end(),
                                             [](const VirusDbStatus& s) { return s.type == kVirusDbInstalling; });
  int64_t last = -1;
  int downloading = 0;
  for (auto it = statuses.begin(); it != first_installing; ++it) {
    if (it->type != kVirusDbDownloading) continue;
    ++downloading;
    EXPECT_GE(it->current, last);
    EXPECT_TRUE(it->total == 0 || it->total == static_cast<int64_t>(TempTree::Read(archive).size()));
    last = it->current;
  }
  EXPECT_GE(downloading, 1);
  EXPECT_EQ(ActiveMainCvd(), signatures);
  VirusDbManifest manifest;
  ASSERT_TRUE(ReadVirusDbManifest(ResolveActiveVirusDbDirIn(W(Root()), u""), manifest));
  EXPECT_EQ(manifest, (VirusDbManifest{LastAnnouncedMd5(), "virusdb-test", "db1.7z"}));
  EXPECT_FALSE(Exists(Root() + "/.staging")) << "the archive goes with the staging folder";
  EXPECT_FALSE(downloader_->IsRunning());
}

// The local database is current: no download, Ready at once.
TEST_F(DownloaderTest, LocalCurrentRoads) {
  InstallThroughRun("db1.7z", "signatures one");
  const std::string md5 = LastAnnouncedMd5();
  const std::string upper = platform::AsciiUppered<char>(md5);
  ASSERT_NE(upper, md5);
  struct Row {
    const char* name;
    std::function<void()> arrange;
  } rows[] = {
      {"same MD5 in other letter case, same tag", [&] { Announce(tree_.Path("archives/db1.7z"), upper); }},
      {"empty remote tag",
       [&] {
         const std::string url = server_->Url("/files/none");
         stand_in_->SetReplyMaker([=](const std::string& nonce) {
           return online_testing::EncryptedReply(online_testing::EntryPlaintext(url, md5, "db1.7z", 100, ""),
                                                 std::to_string(std::time(nullptr)), nonce, kServiceKey);
         });
       }},
      {"empty remote MD5", [&] { script_->edit_entry = [](ResourceEntry& e) { e.file_md5.clear(); }; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    stand_in_->SetReplyMaker(nullptr);
    script_->edit_entry = nullptr;
    row.arrange();
    const size_t requests = server_->Requests().size();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Sequence(), kCurrent);
    const std::vector<std::string> events = Events();
    EXPECT_EQ(events.back(), "download.skipped reason=local_current");
    // Only the refresh went out.
    EXPECT_EQ(server_->Requests().size(), requests + 1);
  }
  // A different non-empty tag downloads again.
  script_->edit_entry = [](ResourceEntry& e) { e.tag = u"virusdb-next"; };
  stand_in_->SetReplyMaker(nullptr);
  Announce(tree_.Path("archives/db1.7z"));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Sequence(), kInstalled);
}

// A forced run (the engine could not load the installed files) installs the announced entry
// even when it equals the installed generation.
TEST_F(DownloaderTest, AForcedRunInstallsAnEntryEqualToTheInstalledOne) {
  InstallThroughRun("db1.7z", "signatures one");
  const std::vector<std::string> before = StoreState();
  const std::u16string first = ResolveActiveVirusDbDirIn(W(Root()), u"");
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Sequence(), kCurrent);
  ASSERT_TRUE(RunToEnd(nullptr, true));
  EXPECT_EQ(Sequence(), kInstalled);
  EXPECT_EQ(ActiveMainCvd(), "signatures one");
  const std::u16string second = ResolveActiveVirusDbDirIn(W(Root()), u"");
  EXPECT_NE(second, first) << "a new generation, not the one that failed";
  EXPECT_NE(StoreState(), before);
  // The next plain run finds it current again.
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Sequence(), kCurrent);
}

TEST_F(DownloaderTest, FailedRoadsEndWithOneFailedStatus) {
  const std::string good = MakeArchive("good.7z", "signatures good");
  const std::string damaged = tree_.Write("archives/damaged.7z", TempTree::Read(good).substr(0, 60));
  const std::string incomplete = MakeArchive("incomplete.7z", std::nullopt);
  const Seq after_refresh = {"Checking"};
  std::string served;
  struct Row {
    const char* name;
    std::function<void()> arrange;
    Seq statuses;  // before the Failed one
    std::string failed;
  } rows[] = {
      {"refresh failed (the curl diagnostics are cut)",
       [&] {
         online_testing::Reply r;
         r.status = 500;
         r.body = "oops";
         server_->Static(std::string("/svc/") + kResourceRefreshPath, r);
       },
       after_refresh, "-2;服务器响应异常(HTTP 500)"},
      {"no resource", [&] { script_->no_entry = true; }, after_refresh, "服务器未配置病毒库资源"},
      {"entry not copied out", [&] { script_->lookup_fails = true; }, after_refresh, "服务器未配置病毒库资源"},
      {"staging not created",
       [&] {
         file_ops_.fail = [](const std::string& op, const std::string& path) {
           return op == "MakeFolderChain" && path.ends_with("/.staging");
         };
       },
       after_refresh, "无法创建病毒库临时目录 (5)"},
      {"download refused (the text whole)", [&] { script_->refuse_download = true; }, after_refresh,
       "-1;对象正在销毁,无法提交任务"},
      {"download failed: 404",
       [&] {
         online_testing::Reply missing;
         missing.status = 404;
         server_->Static(served, missing);
       },
       after_refresh, "-5;资源文件下载失败(HTTP 404)"},
      {"download failed: wrong MD5", [&] { Announce(good, "00112233445566778899aabbccddeeff"); }, after_refresh,
       "-6;文件MD5校验失败"},
      {"extraction failed", [&] { Announce(damaged); }, {"Checking", "Installing"}, "7z 解压失败 (exit=2)"},
      {"incomplete database", [&] { Announce(incomplete); }, {"Checking", "Installing"}, "下载的病毒库不完整"},
      {"prepare failed",
       [&] {
         file_ops_.fail = [](const std::string& op, const std::string& path) {
           return op == "MakeFolder" && path.ends_with(".pending");
         };
       },
       {"Checking", "Installing"},
       "failed to create pending generation (5)"},
      {"hand-off refused",
       [&] { downloader_->SetSessionsShutdownCallback([] { return false; }); },
       {"Checking", "Installing"},
       "无法安全停止病毒扫描会话，病毒库更新已取消"},
      {"archive over the unpack limit",
       [&] { SetUnpackLimit(u"5"); },
       {"Checking", "Installing"},
       "病毒库解压后过大 (31 字节，上限 5 字节)"},
      {"activation failed",
       [&] {
         file_ops_.fail = [](const std::string& op, const std::string& path) {
           return op == "WriteNewFile" && path.find("/current.generation") != std::string::npos;
         };
       },
       {"Checking", "Installing"},
       "failed to activate virus database generation (5)"},
  };
  InstallThroughRun("previous.7z", "signatures previous");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    downloader_.reset();
    MakeDownloader();
    file_ops_.fail = nullptr;
    server_->Static(std::string("/svc/") + kResourceRefreshPath, online_testing::Reply{});
    stand_in_ = std::make_unique<online_testing::ResourceStandIn>(*server_, "/svc/", kServiceKey);
    served = Announce(good);
    // The previous generation is told apart from `good` by its tag.
    script_->edit_entry = [](ResourceEntry& e) { e.tag = u"virusdb-new"; };
    const std::vector<std::string> before = StoreState();
    SetUnpackLimit(u"");
    row.arrange();
    ASSERT_TRUE(RunToEnd());
    Seq expected = row.statuses;
    expected.push_back("Failed: " + row.failed);
    EXPECT_EQ(Sequence(), expected);
    file_ops_.fail = nullptr;
    EXPECT_EQ(ActiveMainCvd(), "signatures previous");
    EXPECT_EQ(StoreState(), before) << "pointers and generations unchanged";
    EXPECT_FALSE(Exists(Root() + "/.staging")) << "a failed run leaves nothing it downloaded or extracted";
    EXPECT_FALSE(downloader_->IsRunning());
  }
  // The setting: a positive decimal number of bytes, else the default.
  for (const char16_t* text : {u"", u"0", u"12abc", u"-5"}) {
    SetUnpackLimit(text);
    EXPECT_EQ(LoadMaxUnpackedBytes(env_), kDefaultMaxUnpackedBytes);
  }
  SetUnpackLimit(u"1000");
  EXPECT_EQ(LoadMaxUnpackedBytes(env_), 1000u);
  for (const char* event : {"resource.missing", "resource.lookup_failed"}) {
    EXPECT_NE(Log().find(std::string("event=\"") + event + "\" detail=\"mark=sarnovel_virusdb\""), std::string::npos)
        << event;
  }
}

// Without MD5 and tag an installed database counts as current; with none installed the
// download cannot be given an identity and is not installed.
TEST_F(DownloaderTest, AnEntryWithoutMd5AndTagIsNotInstalled) {
  Announce(MakeArchive("db1.7z", "signatures one"));
  MakeDownloader();
  script_->edit_entry = [](ResourceEntry& e) {
    e.file_md5.clear();
    e.tag.clear();
  };
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Sequence(), (Seq{"Checking", "Installing", "Failed: 下载完成但缺少资源校验信息"}));
  EXPECT_EQ(ActiveMainCvd(), "<none>");
  EXPECT_TRUE(ListNames(Root() + "/.versions").empty());
}

// A cancel that comes after the refresh finished but before the download is submitted would
// reach neither task of the service.
TEST_F(DownloaderTest, ACancelBetweenRefreshAndDownloadEndsTheRun) {
  Announce(MakeArchive("db1.7z", "signatures one"));
  MakeDownloader();
  std::promise<void> cancelled;
  std::shared_future<void> done = cancelled.get_future().share();
  script_->on_lookup = [done] { done.wait(); };
  std::u16string error;
  ASSERT_TRUE(downloader_->Start(window_->hwnd(), error));
  while (Log().find("event=\"refresh.completed\"") == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  downloader_->Cancel();
  cancelled.set_value();
  PumpUntilFinalStatus();
  EXPECT_EQ(Sequence(), (Seq{"Checking", "Failed: -5;下载已取消"}));
  EXPECT_EQ(ActiveMainCvd(), "<none>");
}

TEST_F(DownloaderTest, StartRefusals) {
  MakeDownloader();
  std::u16string error;
  {
    // Another install (snvirus db-install) holds the store: the UI thread does not wait for it.
    VirusDbInstallLock other;
    ASSERT_TRUE(other.Acquire(W(Root()), std::chrono::milliseconds(0), error));
    EXPECT_FALSE(RunToEnd(&error));
    EXPECT_EQ(error, kVirusDbStoreBusy);
    EXPECT_FALSE(downloader_->IsRunning());
    platform::testing::PumpPending();
    EXPECT_TRUE(Statuses().empty());
    EXPECT_NE(Log().find("event=\"install.lock_failed\""), std::string::npos);
  }

  script_->refuse_refresh = true;
  EXPECT_FALSE(RunToEnd(&error));
  EXPECT_EQ(N(error), "-1;对象正在销毁,无法提交任务");
  EXPECT_FALSE(downloader_->IsRunning());
  platform::testing::PumpPending();
  EXPECT_TRUE(Statuses().empty()) << "a late Checking would overtake the caller's Failed";
  EXPECT_NE(Log().find("event=\"refresh.start_failed\" detail=\"attempt=1 elapsed_ms="), std::string::npos);
  script_->refuse_refresh = false;

  // A staging folder that cannot be removed: no status at all, so the caller's own Failed is
  // the last word.
  tree_.Folder("data/Orvantis");
  tree_.Folder("data/Orvantis/Brevalo");
  tree_.Folder("data/Orvantis/Brevalo/VirusWorker");
  tree_.Folder("data/Orvantis/Brevalo/VirusWorker/database");
  tree_.Folder("data/Orvantis/Brevalo/VirusWorker/database/.staging");
  file_ops_.fail = [](const std::string& op, const std::string&) { return op == "DeleteTree"; };
  EXPECT_FALSE(RunToEnd(&error));
  file_ops_.fail = nullptr;
  EXPECT_EQ(N(error), "无法清理病毒库临时目录 (5)");
  platform::testing::PumpPending();
  EXPECT_TRUE(Statuses().empty());
  EXPECT_NE(Log().find("event=\"staging.discard_failed\" detail=\"database=" + Root() +
                       " error_code=5 error=Permission denied\""),
            std::string::npos);

  // No data folder: no store root.
  platform::FolderInputs inputs;
  inputs.program_folder = program_;
  inputs.xdg_data_home = "";
  inputs.home = "";
  const platform::testing::ScopedFolders no_data(inputs);
  EXPECT_FALSE(RunToEnd(&error));
  EXPECT_EQ(N(error), "无法确定当前用户的病毒库目录");
}

TEST_F(DownloaderTest, ASecondStartWhileRunningIsRefused) {
  // Bytes that do not compress: the transfer lasts seconds, so the cancel at its first progress
  // always meets it, however late a busy machine dispatches that progress.
  const std::string archive = MakeArchive("db1.7z", platform::testing::PatternBytes(20000, 3));
  online_testing::Reply slow;
  slow.file = archive;
  slow.trickle_bytes = 64;
  slow.trickle_delay_ms = 20;
  server_->Static(Announce(archive), slow);
  MakeDownloader();
  std::u16string error;
  ASSERT_TRUE(downloader_->Start(window_->hwnd(), error));
  EXPECT_TRUE(downloader_->IsRunning());
  EXPECT_FALSE(downloader_->Start(window_->hwnd(), error));
  EXPECT_EQ(N(error), "正在下载…");
  on_status_ = [&](const VirusDbStatus& s) {
    if (s.type == kVirusDbDownloading) downloader_->Cancel();
  };
  PumpUntilFinalStatus();
  // The service's cancel text, whichever stage of the transfer the cancel met.
  const Seq seq = Sequence();
  ASSERT_EQ(seq.size(), 2u);
  EXPECT_EQ(seq[0], "Checking");
  EXPECT_EQ(seq[1].rfind("Failed: -5;", 0), 0u) << seq[1];
  EXPECT_EQ(seq[1].find("[curl_code="), std::string::npos) << seq[1];
}

// The road and the system folder are read at every start, not when the downloader is made: a
// setting changed while the window is open is what the next Retry reads, and every status of a
// run says what that run read, so the page can name it.
TEST_F(DownloaderTest, EachStartReadsWhereTheDatabaseComesFrom) {
  const std::u16string ini = GetConfigIniPath(env_);
  const std::string ini_path = platform::Utf16ToUtf8Lossless(ini);
  platform::CreateFolderChain(ini_path.substr(0, ini_path.rfind('/')), 0700);
  const auto set = [&](const char16_t* section, const char16_t* key, const std::string& value) {
    platform::WritePrivateProfileStringW(section, key, platform::Utf8ToUtf16Lossless(value).c_str(), ini.c_str());
  };
  set(u"VirusDb", u"SystemFolder", tree_.Folder("first"));
  MakeDownloaderFromSettings();
  for (const char* name : {"first", "second"}) {
    SCOPED_TRACE(name);
    const std::string folder = tree_.Folder(name);
    set(u"VirusDb", u"SystemFolder", folder);  // with the downloader made long before
    EXPECT_TRUE(downloader_->UsesSystemDatabase());
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Sequence(), (Seq{"Checking", "NotInstalled"}));
    for (const VirusDbStatus& status : Statuses()) {
      ASSERT_TRUE(status.source.has_value());
      EXPECT_EQ(*status.source, (VirusDbSource{false, folder}));
    }
    const std::vector<std::string> events = Events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const std::string& e) {
      return e.rfind("start.requested ", 0) == 0 && e.find("system_folder=" + folder + " ") != std::string::npos;
    })) << Log();
  }
  // A service named now: the next run downloads from it.
  set(u"Online", u"ResourceBaseUrl", stand_in_->BaseUrl());
  set(u"Online", u"ResourceServiceKey", kServiceKey);
  EXPECT_FALSE(downloader_->UsesSystemDatabase());
  ASSERT_TRUE(RunToEnd());
  const std::vector<VirusDbStatus> statuses = Statuses();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front().type, kVirusDbChecking);
  for (const VirusDbStatus& status : statuses) EXPECT_EQ(status.source, (VirusDbSource{true, {}}));
}

}  // namespace
}  // namespace sarnovel::virus
