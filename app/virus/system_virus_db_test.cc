#include "app/virus/system_virus_db.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "app/foundation/testing/fake_environment.h"
#include "app/virus/native_virus_db_check.h"
#include "app/virus/system_db_refusal_text.h"
#include "app/virus/testing/virus_db_test_support.h"
#include "app/virus/virus_db_downloader.h"
#include "app/virus/virus_db_status.h"
#include "app/virus/virus_db_store.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "virus_worker/test/test_database.h"

namespace sarnovel::virus {
namespace {

namespace fs = std::filesystem;
using namespace sarnovel::virus::testing;

TEST(SystemVirusDbTexts, HeadersTagsAndVersionOrder) {
  EXPECT_EQ(ParseClamAvHeaderVersion("ClamAV-VDB:15 Dec 2026 12-11 +0000:27500:1:216:x:y:b:1"), 27500u);
  for (const char* bad :
       {"", "ClamAV-VDB:", "ClamAV-VDB:t::1", "ClamAV-VDB:t:12a:1", "clamav-vdb:t:1:1", "ClamAV-VDB:t:99999999999:1"}) {
    EXPECT_FALSE(ParseClamAvHeaderVersion(bad)) << bad;
  }
  const ClamAvVersions v{{"main", 62}, {"daily", 27500}, {"bytecode", 335}};
  EXPECT_EQ(FormatClamAvTag(v), "clamav main=62 daily=27500 bytecode=335");
  EXPECT_EQ(ParseClamAvTag(FormatClamAvTag(v)), v);
  EXPECT_FALSE(ParseClamAvTag("2026.1"));
  EXPECT_FALSE(ParseClamAvTag("clamav main=1"));  // no daily
  EXPECT_FALSE(ParseClamAvTag("clamav main=1 daily=x"));

  const struct {
    const char* name;
    ClamAvVersions system;
    VersionOrder order;
  } rows[] = {
      {"same", v, VersionOrder::kSame},
      {"daily newer", {{"main", 62}, {"daily", 27501}, {"bytecode", 335}}, VersionOrder::kNewer},
      {"daily older", {{"main", 62}, {"daily", 27499}, {"bytecode", 335}}, VersionOrder::kOlder},
      {"main newer, daily older", {{"main", 63}, {"daily", 27499}, {"bytecode", 335}}, VersionOrder::kOlder},
      {"bytecode gone", {{"main", 62}, {"daily", 27501}}, VersionOrder::kOlder},
  };
  for (const auto& row : rows) EXPECT_EQ(CompareClamAvVersions(row.system, v), row.order) << row.name;
  EXPECT_EQ(CompareClamAvVersions(v, {{"main", 62}, {"daily", 27500}}), VersionOrder::kNewer) << "bytecode added";
}

// A system folder under a temporary root with databases sigtool builds. Only ClamAV's key signs
// a ".cvd", so the worker takes the test signatures through SARNOVEL_VIRUS_DB_FILE (an absolute
// path) unless a test clears it to let libclamav verify the copied files themselves.
class SystemVirusDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::FolderInputs inputs;
    inputs.program_folder = tree_.Folder("program", 0700);
    inputs.home = tree_.Folder("home");
    inputs.xdg_data_home = tree_.Folder("data");
    folders_.emplace(inputs);
    system_ = tree_.Folder("system");
    WriteTestDatabase(tree_.root());  // <root>/database/<test file>, <root>/certs/clamav.crt
    ::setenv("SARNOVEL_VIRUS_DB_FILE", (fs::path(tree_.root()) / "database" / kDatabaseFile).c_str(), 1);
    root_ = N(GetVirusDbRoot(SystemEnvironment()));
  }
  void TearDown() override { ::unsetenv("SARNOVEL_VIRUS_DB_FILE"); }

  void Put(const std::string& name, unsigned version) {
    BuildUnsignedContainer(fs::path(system_) / (name + ".tmp"), version, {NdbLine(kThreatName, kThreatMarker)});
    // As freshclam does: the new file is renamed over the old one.
    fs::rename(fs::path(system_) / (name + ".tmp"), fs::path(system_) / name);
  }

  bool Verify(const std::u16string& generation, const std::atomic<bool>* cancel, std::u16string& error) {
    NativeVirusWorkerConfig config;
    config.workerExecutable = W(VIRUS_WORKER_PROGRAM);
    config.databaseDir = generation;
    config.certsDir = W(tree_.root() + "/certs");
    config.readyTimeoutMs = 60000;
    ++verified_;
    return LoadsInVirusWorker(config, cancel, error);
  }

  SystemDbInstallResult Install(bool force = false) {
    SystemDbInstallOptions options;
    options.folder = system_;
    options.force = force;
    options.verify = [this](const std::u16string& generation, std::u16string& error) {
      return Verify(generation, nullptr, error);
    };
    return InstallSystemVirusDb(W(root_), Active(), options);
  }

  std::u16string Active() const { return ResolveActiveVirusDbDirIn(W(root_), u""); }
  std::string Tag() const {
    VirusDbManifest manifest;
    ReadVirusDbManifest(Active(), manifest);
    return manifest.tag;
  }
  std::vector<std::string> Generations() const {
    return Exists(root_ + "/.versions") ? ListNames(root_ + "/.versions") : std::vector<std::string>{};
  }

  TempTree tree_;
  std::optional<platform::testing::ScopedFolders> folders_;
  std::string system_;
  std::string root_;
  int verified_ = 0;
};

TEST_F(SystemVirusDbTest, InstallsANewerDatabaseAndKeepsTheActiveOneOtherwise) {
  // Nothing there: nothing installed, the store untouched.
  SystemDbInstallResult r = Install();
  EXPECT_EQ(r.outcome, SystemDbOutcome::kMissing);
  EXPECT_FALSE(Exists(root_));
  Put("main.cvd", 3);
  EXPECT_EQ(Install().outcome, SystemDbOutcome::kMissing) << "main without daily";
  // A folder without its database is told from no folder at all.
  SystemDbFiles files;
  std::string detail;
  EXPECT_EQ(ScanSystemVirusDb(system_, files, detail), SystemDbScan::kMissing);
  EXPECT_FALSE(files.no_folder);
  EXPECT_EQ(detail, "missing=daily");
  EXPECT_EQ(ScanSystemVirusDb(system_ + "/none", files, detail), SystemDbScan::kMissing);
  EXPECT_TRUE(files.no_folder);
  EXPECT_EQ(detail, "missing=folder");

  Put("daily.cld", 100);
  r = Install();
  ASSERT_EQ(r.outcome, SystemDbOutcome::kInstalled) << N(r.error);
  const std::u16string first = Active();
  EXPECT_EQ(first, r.generation);
  EXPECT_EQ(Tag(), "clamav main=3 daily=100");
  EXPECT_EQ(ListNames(N(first)), (std::vector<std::string>{"daily.cld", "main.cvd", "virusdb.manifest.txt"}));
  EXPECT_FALSE(Exists(root_ + "/.staging"));
  EXPECT_EQ(verified_, 1);
  // Copies, not links: freshclam replacing its file leaves the generation as it was.
  struct stat in_system, in_store;
  ASSERT_EQ(::stat((system_ + "/daily.cld").c_str(), &in_system), 0);
  ASSERT_EQ(::stat((N(first) + "/daily.cld").c_str(), &in_store), 0);
  EXPECT_NE(in_system.st_ino, in_store.st_ino);
  const std::string copied = TempTree::Read(N(first) + "/daily.cld");
  Put("daily.cld", 99);
  EXPECT_EQ(TempTree::Read(N(first) + "/daily.cld"), copied);

  // Older (the daily went back), damaged, or the same again: nothing changes. Each row starts
  // from the files the row before left.
  const struct {
    const char* name;
    std::function<void()> change;
    SystemDbOutcome outcome;
  } kept[] = {
      {"older daily", [] {}, SystemDbOutcome::kNotNewer},
      {"damaged header", [&] { WriteAll(system_ + "/daily.cld", "ClamAV-VDB:cut short"); }, SystemDbOutcome::kDamaged},
      {"not a container", [&] { WriteAll(system_ + "/daily.cld", std::string(600, 'x')); }, SystemDbOutcome::kDamaged},
      {"same versions", [&] { Put("daily.cld", 100); }, SystemDbOutcome::kCurrent},
  };
  const std::vector<std::string> generations = Generations();
  for (const auto& row : kept) {
    SCOPED_TRACE(row.name);
    row.change();
    EXPECT_EQ(Install().outcome, row.outcome);
    EXPECT_EQ(Active(), first);
    EXPECT_EQ(Generations(), generations);
    EXPECT_FALSE(Exists(root_ + "/.staging"));
  }
  EXPECT_EQ(verified_, 1) << "nothing was loaded for a run that installed nothing";

  // A newer daily, now in the other form, and bytecode: installed; the older .cld is passed
  // over for the newer .cvd.
  Put("daily.cvd", 101);
  Put("bytecode.cvd", 7);
  r = Install();
  ASSERT_EQ(r.outcome, SystemDbOutcome::kInstalled) << N(r.error);
  EXPECT_EQ(Tag(), "clamav main=3 daily=101 bytecode=7");
  EXPECT_EQ(ListNames(N(Active())),
            (std::vector<std::string>{"bytecode.cvd", "daily.cvd", "main.cvd", "virusdb.manifest.txt"}));
  // The same versions with force (the engine failed on them): installed again.
  EXPECT_EQ(Install(/*force=*/true).outcome, SystemDbOutcome::kInstalled);
}

// Without the test signatures' variable the worker loads the copied files themselves, and
// libclamav refuses a ".cvd" that ClamAV did not sign: the generation is discarded and the
// active one stays.
TEST_F(SystemVirusDbTest, AGenerationTheWorkerRefusesIsNeverActivated) {
  Put("main.cvd", 1);
  Put("daily.cvd", 1);
  ASSERT_EQ(Install().outcome, SystemDbOutcome::kInstalled);
  const std::u16string first = Active();
  const std::vector<std::string> generations = Generations();

  ::unsetenv("SARNOVEL_VIRUS_DB_FILE");
  Put("daily.cvd", 2);
  const SystemDbInstallResult r = Install();
  EXPECT_EQ(r.outcome, SystemDbOutcome::kDamaged);
  EXPECT_EQ(N(r.error), "cl_load failed: Can't verify database integrity");
  EXPECT_EQ(Active(), first);
  EXPECT_EQ(Generations(), generations);
  EXPECT_FALSE(Exists(root_ + "/.staging"));
}

// The database files and their folder belong to root, the clamav account or this user, and
// nobody else can write them; otherwise the folder is no source at all: nothing is read from it,
// and the refusal names the entry, its owner and its mode, and says what it was refused for.
TEST_F(SystemVirusDbTest, AFolderOthersCouldChangeIsNoSource) {
  Put("main.cld", 3);
  Put("daily.cvd", 100);
  const struct passwd* account = ::getpwnam("clamav");
  const std::optional<uid_t> clamav = account ? std::optional<uid_t>(account->pw_uid) : std::nullopt;
  const struct {
    const char* name;
    std::function<void()> change;
    const char* refused;  // relative to the tree; empty when the folder is a source
    const char* says;
  } rows[] = {
      {"root's", [] {}, "", ""},
      {"the clamav account's",
       [&] {
         if (!clamav) return;  // no such account here: root's files again
         for (const char* e : {"system", "system/main.cld", "system/daily.cvd"}) {
           ASSERT_EQ(::chown(tree_.Path(e).c_str(), *clamav, *clamav), 0);
         }
       },
       "", ""},
      {"a folder others can write", [&] { ASSERT_EQ(::chmod(system_.c_str(), 0777), 0); }, "system",
       "can be written by others: owner root (0) mode 0777"},
      {"a folder of another user", [&] { ASSERT_EQ(::chown(system_.c_str(), 65534, 65534), 0); }, "system",
       "belongs to another user: owner nobody (65534) mode 0755"},
      {"a daily file of another user", [&] { ASSERT_EQ(::chown((system_ + "/daily.cvd").c_str(), 65534, 65534), 0); },
       "system/daily.cvd", "belongs to another user: owner nobody (65534)"},
      {"a main file others can write", [&] { ASSERT_EQ(::chmod((system_ + "/main.cld").c_str(), 0666), 0); },
       "system/main.cld", "can be written by others"},
      {"a link into a closed folder inside an open one",
       [&] {
         tree_.Folder("open/closed");
         ASSERT_EQ(::chmod(tree_.Path("open").c_str(), 0777), 0);
         fs::rename(system_ + "/daily.cvd", tree_.Path("open/closed/daily.cvd"));
         tree_.Symlink(tree_.Path("open/closed/daily.cvd"), "system/daily.cvd");
       },
       "open", "can be written by others"},
      {"a FIFO named main.cvd",
       [&] {
         fs::remove(system_ + "/main.cld");
         tree_.Fifo("system/main.cvd");
       },
       "system/main.cvd", "is a FIFO, not a regular file"},
      {"a FIFO where the folder is",
       [&] {
         fs::remove_all(system_);
         tree_.Fifo("system");
       },
       "system", "is a FIFO, not a folder"},
      {"a file where the folder is",
       [&] {
         fs::remove_all(system_);
         tree_.Write("system", "x");
       },
       "system", "is a regular file, not a folder: owner root (0) mode 0644"},
      {"a socket where the folder is",
       [&] {
         fs::remove_all(system_);
         tree_.Socket("system");
       },
       "system", "is a socket, not a folder"},
      {"a device where the folder is",
       [&] {
         fs::remove_all(system_);
         tree_.Symlink("/dev/null", "system");
       },
       "system", "is a device, not a folder"},
      {"no folder at all: nothing to refuse", [&] { fs::remove_all(system_); }, "", ""},
  };
  // What each refusal is for, by what its line says.
  const auto kind_of = [](const std::string& says) {
    if (says.find("written by others") != std::string::npos) return SystemDbRefusalKind::kOpenToOthers;
    if (says.find("another user") != std::string::npos) return SystemDbRefusalKind::kForeignOwner;
    if (says.find(", not a") != std::string::npos) return SystemDbRefusalKind::kWrongKind;
    return SystemDbRefusalKind::kNone;
  };
  // What stands in the folder's place, which the page names, by the same line.
  const auto found_of = [](const std::string& says) {
    if (says.find("not a regular file") != std::string::npos) return SystemDbFound::kDatabaseFile;
    for (const auto& [kind, found] : {std::pair{"a FIFO,", SystemDbFound::kFifo},
                                      {"a socket,", SystemDbFound::kSocket},
                                      {"a device,", SystemDbFound::kDevice},
                                      {"a regular file,", SystemDbFound::kRegularFile}}) {
      if (says.find(kind) != std::string::npos) return found;
    }
    return SystemDbFound::kUnknown;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.change();
    const std::string refusal = SystemVirusDbRefusal(system_);
    EXPECT_EQ(JudgeSystemVirusDbFolder(system_).kind, kind_of(row.says));
    EXPECT_EQ(JudgeSystemVirusDbFolder(system_).found, found_of(row.says));
    if (*row.refused == '\0') {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_EQ(refusal.rfind(tree_.Path(row.refused) + " ", 0), 0u) << refusal;
      EXPECT_NE(refusal.find(row.says), std::string::npos) << refusal;
      const SystemDbInstallResult r = Install();
      EXPECT_EQ(r.outcome, SystemDbOutcome::kUntrusted);
      EXPECT_EQ(r.refusal.kind, kind_of(row.says));
      EXPECT_EQ(N(r.error), refusal);
      EXPECT_FALSE(Exists(root_));
    }
    // Back to root's own files in a closed folder.
    fs::remove_all(tree_.Path("open"));
    fs::remove_all(system_);
    system_ = tree_.Folder("system");
    Put("main.cld", 3);
    Put("daily.cvd", 100);
  }
  EXPECT_EQ(verified_, 0) << "nothing from a refused folder reached the worker";
}

// The downloader's road without a resource service: its statuses, as the content host gets them.
class SystemRoadTest : public SystemVirusDbTest {
 protected:
  void MakeDownloader() {
    downloader_ = std::make_unique<VirusDbDownloader>(
        VirusDbDownloader::SystemSource{system_,
                                        [this](const std::u16string& generation, const std::atomic<bool>* cancel,
                                               std::u16string& error) { return Verify(generation, cancel, error); }},
        env_);
    downloader_->SetStatusCallback([this](const VirusDbStatus& status) {
      std::lock_guard lock(mutex_);
      std::string name = VirusDbStatusTypeName(status.type);
      if (!status.message.empty()) name += ": " + N(status.message);
      statuses_.push_back(name);
      if (status.type == kVirusDbReady || status.type == kVirusDbFailed || status.type == kVirusDbNotInstalled) {
        ended_ = true;
        changed_.notify_all();
      }
    });
  }
  // No window: the statuses reach the callback directly, on the run's thread.
  std::vector<std::string> Run() {
    {
      std::lock_guard lock(mutex_);
      statuses_.clear();
      ended_ = false;
    }
    std::u16string error;
    EXPECT_TRUE(downloader_->Start(nullptr, error)) << N(error);
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(120), [&] { return ended_; }));
    return statuses_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> statuses_;
  bool ended_ = false;
  sarnovel::testing::FakeEnvironment env_;
  std::unique_ptr<VirusDbDownloader> downloader_;  // goes first: its thread reports into the above
};

TEST_F(SystemRoadTest, StatusesOfEachRoad) {
  MakeDownloader();
  EXPECT_TRUE(downloader_->UsesSystemDatabase());
  EXPECT_EQ(Run(), (std::vector<std::string>{"Checking", "NotInstalled"}));

  Put("main.cld", 5);
  Put("daily.cvd", 50);
  bool handed_off = false;
  downloader_->SetSessionsShutdownCallback([&] { return handed_off = true; });
  EXPECT_EQ(Run(), (std::vector<std::string>{"Checking", "Installing", "Ready"}));
  EXPECT_TRUE(handed_off);
  EXPECT_EQ(Tag(), "clamav main=5 daily=50");
  EXPECT_EQ(Run(), (std::vector<std::string>{"Checking", "Ready"})) << "a second start installs nothing";

  // The sessions keep the database: the new generation goes, the active one stays.
  const std::u16string active = Active();
  Put("daily.cvd", 51);
  downloader_->SetSessionsShutdownCallback([] { return false; });
  EXPECT_EQ(Run(),
            (std::vector<std::string>{"Checking", "Installing", "Failed: 无法安全停止病毒扫描会话，病毒库更新已取消"}));
  EXPECT_EQ(Active(), active);

  // Damaged while a generation is active: that one serves on. With nothing active: Failed.
  WriteAll(system_ + "/daily.cvd", "damaged");
  EXPECT_EQ(Run(), (std::vector<std::string>{"Checking", "Ready"}));
  EXPECT_EQ(Active(), active);
  fs::remove_all(root_);
  EXPECT_EQ(Run(), (std::vector<std::string>{"Checking", "Failed: 系统的 ClamAV 病毒库无法使用"}));

  // A folder others can write: with a generation active it serves on; without one, Failed names
  // the folder whole and the entry refused, with its owner and mode.
  Put("daily.cvd", 52);
  ASSERT_EQ(::chmod(system_.c_str(), 0777), 0);
  EXPECT_EQ(Run(),
            (std::vector<std::string>{"Checking", "Failed: 系统的 ClamAV 病毒库目录 " + system_ + " 可被他人更改（" +
                                                      system_ + "：所有者 root (0)，权限 0777）"}));
  // Another owner, or the wrong kind: the text says so.
  ASSERT_EQ(::chmod(system_.c_str(), 0755), 0);
  ASSERT_EQ(::chown((system_ + "/daily.cvd").c_str(), 65534, 65534), 0);
  EXPECT_EQ(Run(), (std::vector<std::string>{"Checking", "Failed: 系统的 ClamAV 病毒库目录 " + system_ +
                                                             " 或其中的文件属于其他用户（" + system_ +
                                                             "/daily.cvd：所有者 nobody (65534)，权限 0644）"}));
  fs::remove(system_ + "/daily.cvd");
  tree_.Fifo("system/daily.cvd");
  const std::vector<std::string> wrong = Run();
  ASSERT_EQ(wrong.size(), 2u);
  EXPECT_EQ(wrong[1].rfind("Failed: 系统的 ClamAV 病毒库目录 " + system_ + " 不是目录，或其中的病毒库不是普通文件（" +
                               system_ + "/daily.cvd：所有者 root (0)，权限 ",
                           0),
            0u)
      << wrong[1];
}

// The refusal is written in the language the translator gives, asked when the run starts: the
// folder whole, then the entry refused with its owner and mode.
TEST_F(SystemRoadTest, ARefusalReadsInTheTranslatorsLanguage) {
  MakeDownloader();
  const std::map<std::u16string_view, std::u16string> english = {
      {u"系统的 ClamAV 病毒库目录 %s 可被他人更改（%s）", u"Others can change the folder %s (%s)"},
      {u"系统的 ClamAV 病毒库目录 %s 或其中的文件属于其他用户（%s）", u"%s or files in it belong to another user (%s)"},
      {u"%s：所有者 %s，权限 %s", u"%s: owner %s, mode %s"},
  };
  std::vector<std::u16string> asked;
  downloader_->SetTranslator([&](std::u16string_view source) {
    asked.emplace_back(source);
    const auto it = english.find(source);
    return it != english.end() ? it->second : std::u16string(source);
  });
  Put("main.cld", 3);
  Put("daily.cvd", 100);
  ASSERT_EQ(::chmod(system_.c_str(), 0777), 0);
  EXPECT_EQ(Run(), (std::vector<std::string>{"Checking", "Failed: Others can change the folder " + system_ + " (" +
                                                             system_ + ": owner root (0), mode 0777)"}));
  EXPECT_EQ(asked.size(), SystemDbRefusalSources().size()) << "each text once, by Start";
  ASSERT_EQ(::chmod(system_.c_str(), 0755), 0);
  ASSERT_EQ(::chown((system_ + "/main.cld").c_str(), 65534, 65534), 0);
  EXPECT_EQ(Run(),
            (std::vector<std::string>{"Checking", "Failed: " + system_ + " or files in it belong to another user (" +
                                                      system_ + "/main.cld: owner nobody (65534), mode 0644)"}));
}

// The message for each kind of refusal, also one whose entry could not be looked at.
TEST(SystemDbRefusalMessage, NamesTheFolderWholeAndTheEntry) {
  const std::string folder = "/srv/a folder with %s in its name/clamav";
  SystemDbRefusal refusal{SystemDbRefusalKind::kWrongKind, "", SystemDbFound::kFifo, folder, "clamav (105)", "0644"};
  EXPECT_EQ(N(SystemDbRefusalMessage(refusal, folder, nullptr)), "系统的 ClamAV 病毒库目录 " + folder +
                                                                     " 不是目录，或其中的病毒库不是普通文件（" +
                                                                     folder + "：所有者 clamav (105)，权限 0644）");
  refusal = {SystemDbRefusalKind::kUnreadable, "", SystemDbFound::kUnknown, folder + "/daily.cld", "", ""};
  EXPECT_EQ(N(SystemDbRefusalMessage(refusal, folder, nullptr)),
            "系统的 ClamAV 病毒库目录 " + folder + " 无法读取（" + folder + "/daily.cld）");
  EXPECT_EQ(SystemDbRefusalMessage(SystemDbRefusal{}, folder, nullptr), u"");
}

}  // namespace
}  // namespace sarnovel::virus
