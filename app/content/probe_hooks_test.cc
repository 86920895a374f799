// The "SARNOVEL_" variables as the host reads them, and the host driven by them alone.
#include "app/content/probe_hooks.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>

#include "app/content/report_views.h"
#include "app/content/testing/switching_fixture.h"
#include "app/foundation/testing/fake_environment.h"
#include "app/sessions/testing/session_test_support.h"

namespace sarnovel::content {
namespace {

namespace fs = std::filesystem;
using sessions::testing::ListFilesWithSizes;
using sessions::testing::U8;
using sessions::testing::WriteFileWithFolders;
using testing::ParseProbe;
using testing::ProbeValue;
using S = UiPageState;

using sarnovel::testing::FakeEnvironment;

// Sets a variable of `env` for one scope; nullopt leaves it unset.
class ScopedEnv {
 public:
  ScopedEnv(FakeEnvironment& env, const char* name, std::optional<std::string> value) : env_(env), name_(name) {
    env_.Set(name, std::move(value));
  }
  ~ScopedEnv() { env_.Set(name_, std::nullopt); }

 private:
  FakeEnvironment& env_;
  const char* name_;
};

struct FlagRow {
  const char* name;
  std::optional<std::string> value;
  bool on;
};
const FlagRow kFlagRows[] = {
    {"one", "1", true},   {"true", "true", false},        {"blank before", " 1", false}, {"ten", "10", false},
    {"empty", "", false}, {"unset", std::nullopt, false}, {"one blank", "1 ", false},
};

TEST(ProbeHooks, ASwitchIsOnOnlyWhenExactlyOne) {
  FakeEnvironment env_;
  for (const FlagRow& row : kFlagRows) {
    SCOPED_TRACE(row.name);
    ScopedEnv flag(env_, "SARNOVEL_AUTO_CLEAN", row.value);
    EXPECT_EQ(IsEnvFlagSet(env_, "SARNOVEL_AUTO_CLEAN"), row.on);
    {
      ScopedEnv probe(env_, "SARNOVEL_UI_PROBE", "1");
      EXPECT_EQ(IsTestHookEnabled(env_, "SARNOVEL_AUTO_CLEAN"), row.on);
    }
    // Without the probe no hook works.
    EXPECT_FALSE(IsTestHookEnabled(env_, "SARNOVEL_AUTO_CLEAN"));
    // The probe's own value is held to the same rule.
    ScopedEnv on(env_, "SARNOVEL_AUTO_SCAN", "1");
    ScopedEnv probe(env_, "SARNOVEL_UI_PROBE", row.value);
    EXPECT_EQ(IsTestHookEnabled(env_, "SARNOVEL_AUTO_SCAN"), row.on);
  }
  ScopedEnv empty(env_, "SARNOVEL_SCAN_ROOT", "");
  EXPECT_EQ(ReadEnvironmentVariable(env_, "SARNOVEL_SCAN_ROOT"), std::nullopt);
  ScopedEnv set(env_, "SARNOVEL_SCAN_ROOT", " /x ");
  EXPECT_EQ(ReadEnvironmentVariable(env_, "SARNOVEL_SCAN_ROOT"), " /x ");
}

TEST(ProbeHooks, TheAutoPageIgnoresAsciiCaseAndFallsBackToJunk) {
  FakeEnvironment env_;
  const struct {
    std::optional<std::string> value;
    UiPage page;
  } rows[] = {{"large", UiPage::Large},         {"LARGE", UiPage::Large},
              {"DUPLICATE", UiPage::Duplicate}, {"Duplicate", UiPage::Duplicate},
              {"virus", UiPage::Virus},         {"ViRuS", UiPage::Virus},
              {"junk", UiPage::Junk},           {"duplicates", UiPage::Junk},
              {" virus", UiPage::Junk},         {"", UiPage::Junk},
              {std::nullopt, UiPage::Junk}};
  for (const auto& row : rows) {
    ScopedEnv page(env_, "SARNOVEL_AUTO_PAGE", row.value);
    EXPECT_EQ(GetAutoPage(env_), row.page) << row.value.value_or("<unset>");
  }
}

// What decides what is scanned, protected and removed acts only under the probe.
TEST(ProbeHooks, TheOverridesOfWhatIsScannedProtectedAndRemovedNeedTheProbe) {
  const struct {
    const char* name;
    std::optional<std::u16string> (ProbeHooks::*read)() const;
  } rows[] = {
      {"SARNOVEL_USER_HOME", &ProbeHooks::UserHome},
      {"SARNOVEL_SYSTEM_ROOT", &ProbeHooks::SystemRoot},
      {"SARNOVEL_JUNK_RULES_PATH", &ProbeHooks::JunkRulesPath},
      {"SARNOVEL_SCAN_ROOT", &ProbeHooks::ScanRoot},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeEnvironment env;
    const ProbeHooks hooks(env);
    env.Set(row.name, "/elsewhere");
    for (const std::optional<std::string>& probe :
         std::initializer_list<std::optional<std::string>>{std::nullopt, "0", "true", " 1"}) {
      env.Set("SARNOVEL_UI_PROBE", probe);
      EXPECT_EQ((hooks.*row.read)(), std::nullopt) << probe.value_or("<unset>");
    }
    env.Set("SARNOVEL_UI_PROBE", "1");
    EXPECT_EQ((hooks.*row.read)(), u"/elsewhere");
    // Read when used: the probe switched off later takes the override back.
    env.Set("SARNOVEL_UI_PROBE", std::nullopt);
    EXPECT_EQ((hooks.*row.read)(), std::nullopt);
  }
}

using HookTest = testing::SwitchingTest;

// The page chosen after the sessions are enabled: the automatic page works alone; the automatic
// scan needs the probe; an unknown page is the junk page.
TEST_F(HookTest, TheAutoPageAndAutoScanVariablesAfterTheSessionsAreEnabled) {
  const struct {
    const char* name;
    std::optional<std::string> probe, page, scan;
    UiPage shown;
    UiPageState state;
  } rows[] = {
      {"page alone", std::nullopt, "DUPLICATE", std::nullopt, UiPage::Duplicate, S::Start},
      {"page large alone", std::nullopt, "large", std::nullopt, UiPage::Large, S::Start},
      {"unknown page", std::nullopt, "nowhere", std::nullopt, UiPage::Junk, S::Start},
      {"scan without the probe", std::nullopt, "large", "1", UiPage::Large, S::Start},
      {"scan with probe true", "true", "large", "1", UiPage::Large, S::Start},
      {"scan ten", "1", "large", "10", UiPage::Large, S::Start},
      {"scan with the probe", "1", "large", "1", UiPage::Large, S::Scanning},
  };
  const std::string root = program_.home() + "/empty";
  fs::create_directories(root);
  env_.Set("SARNOVEL_SCAN_ROOT", root.c_str());
  ::setenv("SARNOVEL_SCAN_HOLD_MS", "60000", 1);  // a started scan stays in Scanning
  ASSERT_TRUE(AttachAndEnablePages());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedEnv probe(env_, "SARNOVEL_UI_PROBE", row.probe);
    ScopedEnv page(env_, "SARNOVEL_AUTO_PAGE", row.page);
    ScopedEnv scan(env_, "SARNOVEL_AUTO_SCAN", row.scan);
    ASSERT_TRUE(impl().CommitPageState(UiPageStateMachine{}));
    ASSERT_TRUE(host_->EnableSessions());
    ASSERT_TRUE(kit::test::RunUntil([&] { return impl().page_state().current == row.shown; }, 20000));
    kit::test::RunUntilIdle();
    EXPECT_EQ(impl().page_state().current, row.shown);
    EXPECT_EQ(impl().page_state().CurrentState(), row.state);
    if (row.state == S::Scanning) {
      EXPECT_EQ(CountEvents("scan_start", "entry_point", "auto_scan"), 1);
    }
    host_->ShutdownSessions();
  }
}

TEST_F(HookTest, AutoScanOfTheVirusPagePostsNoTaskAndWaitsForTheEngine) {
  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_AUTO_SCAN", "1");
  env_.Set("SARNOVEL_AUTO_PAGE", "virus");
  // Without a database no engine starts, so any task seen would be the hook's own.
  fs::remove(fs::path(program_.database()) / "main.cvd");
  ASSERT_TRUE(AttachAndEnablePages());
  const int messages = window_->ui_task_messages;
  ASSERT_TRUE(host_->EnableSessions());
  kit::test::RunUntilIdle();
  EXPECT_TRUE(impl().virus_flow().pending_scan());
  EXPECT_EQ(window_->ui_task_messages, messages);
  EXPECT_EQ(impl().page_state().current, UiPage::Junk);
  EXPECT_EQ(impl().page_state().CurrentState(), S::Start);
  // Leaving for another page forgets the pending virus scan.
  ASSERT_TRUE(host_->SwitchModule(UiPage::Large));
  EXPECT_FALSE(impl().virus_flow().pending_scan());
}

class AutoJunkTest : public testing::SwitchingTest {
 protected:
  void SetUp() override {
    SwitchingTest::SetUp();
    const std::string& home = program_.home();
    WriteFileWithFolders(home + "/.cache/thumbnails/normal/a.png", std::string(3000, 'a'));
    WriteFileWithFolders(home + "/.cache/thumbnails/large/b.png", std::string(5000, 'b'));
    WriteFileWithFolders(home + "/.cache/pip/http/c/d/e", std::string(7000, 'c'));
    WriteFileWithFolders(home + "/Downloads/setup.deb", std::string(13000, 'd'));
    WriteFileWithFolders(home + "/Documents/letter.odt", std::string(17000, 'l'));
  }
  // Paths of the enabled checked items below `groups`.
  static void Checked(const std::vector<sessions::ReportGroup>& groups, std::set<std::string>& out) {
    for (const auto& group : groups) {
      for (const auto& item : group.items) {
        if (item.enabled && item.checked) out.insert(U8(item.path));
      }
      Checked(group.children, out);
    }
  }
};

// Start to CleanComplete with no call from the test: the probe documents on the way name every
// state in order, and exactly the report's default selection is removed.
TEST_F(AutoJunkTest, AutoScanAndAutoCleanTakeTheJunkPageHome) {
  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_AUTO_SCAN", "1");
  env_.Set("SARNOVEL_AUTO_CLEAN", "1");
  const std::string top = program_.home();
  const std::vector<std::string> before = ListFilesWithSizes(top);
  std::set<std::string> selected;
  on_probe_ = [&](const std::string& document) {
    auto* views = static_cast<ReportViews*>(impl().report_pages().binder());
    if (selected.empty() && ProbeValue(ParseProbe(document), "ui_state") == "\"Report\"" && views->junk()) {
      Checked(views->junk()->model().groups(), selected);
    }
  };
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(WaitFor(UiPage::Junk, {S::CleanComplete, S::FoundNothing}));
  ASSERT_EQ(StateOf(UiPage::Junk), S::CleanComplete);
  const std::vector<std::string> seen = StatesSeen();
  std::vector<std::string> wanted = {"\"Scanning\"", "\"GenerateReport\"", "\"Report\"", "\"Cleaning\"",
                                     "\"CleanComplete\""};
  auto at = seen.begin();
  for (const std::string& state : wanted) {
    at = std::find(at, seen.end(), state);
    ASSERT_NE(at, seen.end()) << state << " missing or out of order";
  }
  EXPECT_EQ(ProbeValue(ParseProbe(ReadProbe()), "ui_state"), "\"CleanComplete\"");
  ASSERT_FALSE(selected.empty());
  std::vector<std::string> expected;
  for (const std::string& line : before) {
    if (!selected.count(top + "/" + line.substr(0, line.rfind(' ')))) expected.push_back(line);
  }
  EXPECT_EQ(ListFilesWithSizes(top), expected);
  EXPECT_TRUE(fs::exists(program_.home() + "/Documents/letter.odt"));
}

// A report in which nothing is selected is cleaned whole: the large-file page selects no row by
// itself, so the automatic clean selects them all first.
TEST_F(AutoJunkTest, AutoCleanOfAReportWithNothingSelectedCleansItWhole) {
  const std::string root = program_.home() + "/big";
  sessions::testing::WriteSparseFile(root + "/a.iso", 300ull << 20);
  sessions::testing::WriteSparseFile(root + "/b.iso", 200ull << 20);
  env_.Set("SARNOVEL_SCAN_ROOT", root.c_str());
  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_AUTO_SCAN", "1");
  env_.Set("SARNOVEL_AUTO_CLEAN", "1");
  env_.Set("SARNOVEL_AUTO_PAGE", "large");
  std::vector<std::string> expected;
  for (const std::string& line : ListFilesWithSizes(program_.home())) {
    if (line.rfind("big/", 0) != 0) expected.push_back(line);
  }
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(WaitFor(UiPage::Large, {S::CleanComplete, S::Report, S::FoundNothing}));
  kit::test::RunUntilIdle();
  EXPECT_EQ(StateOf(UiPage::Large), S::CleanComplete);
  EXPECT_EQ(impl().clean_flow().totals(UiPage::Large).freed_bytes, 500ull << 20);
  EXPECT_EQ(ListFilesWithSizes(program_.home()), expected);
}

TEST_F(AutoJunkTest, AutoCancelEndsTheScanInStartWithNothingRemoved) {
  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_AUTO_SCAN", "1");
  env_.Set("SARNOVEL_AUTO_CLEAN", "1");
  env_.Set("SARNOVEL_AUTO_CANCEL_SCAN", "1");
  ::setenv("SARNOVEL_SCAN_HOLD_MS", "60000", 1);  // running updates come while the scan is held
  const std::string top = program_.home();
  const std::vector<std::string> before = ListFilesWithSizes(top);
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(kit::test::RunUntil([&] { return CountEvents("scan_cancel_result") > 0; }, 60000));
  ASSERT_TRUE(WaitFor(UiPage::Junk, {S::Start}));
  EXPECT_EQ(impl().status_text(), u"扫描已取消。");
  EXPECT_EQ(CountEvents("scan_cancel_click"), 1);
  EXPECT_EQ(ListFilesWithSizes(top), before);
  const std::vector<std::string> seen = StatesSeen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "\"Scanning\""), seen.end());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), "\"Report\""), seen.end());
}

// The harmless threat: written into "SARNOVEL_SCAN_ROOT" and seeded as the only threat when a
// virus scan found none; a place it cannot be written leaves the scan without it.
class ThreatFixtureTest : public testing::SwitchingTest {
 protected:
  bool ReadyEngine() {
    if (!Enable() || !impl().virus_session()->StartEngine([](const virus::NativeVirusUpdate&) {})) return false;
    return kit::test::RunUntil([&] { return impl().virus_session()->IsReady(); }, 60000);
  }
  // The virus page as a scan that found nothing leaves it.
  void FinishEmptyVirusScan() {
    UiPageStateMachine scanning;
    scanning.current = UiPage::Virus;
    scanning.states[3] = S::Scanning;
    ASSERT_TRUE(impl().CommitPageState(scanning));
    impl().scan_flow().FinishNativeScan(impl().CurrentIdentity(), false);
  }
  // A smoke folder with one clean file, and the hooks that scan the virus page by themselves
  // with the threat fixture; returns the folder.
  std::string AutoScanTheVirusPage() {
    const std::string root = program_.home() + "/smoke";
    WriteFileWithFolders(root + "/clean.txt", "nothing to see\n");
    env_.Set("SARNOVEL_SCAN_ROOT", root.c_str());
    env_.Set("SARNOVEL_UI_PROBE", "1");
    env_.Set("SARNOVEL_AUTO_SCAN", "1");
    env_.Set("SARNOVEL_AUTO_PAGE", "virus");
    env_.Set("SARNOVEL_VIRUS_THREAT_FIXTURE", "1");
    return root;
  }
};

TEST_F(ThreatFixtureTest, AVirusScanWithoutThreatsReportsTheFixtureFile) {
  const std::string root = program_.home() + "/smoke";
  fs::create_directories(root);
  env_.Set("SARNOVEL_SCAN_ROOT", root.c_str());
  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_VIRUS_THREAT_FIXTURE", "1");
  ASSERT_TRUE(ReadyEngine());
  FinishEmptyVirusScan();
  EXPECT_EQ(StateOf(UiPage::Virus), S::GenerateReport);
  const std::string file = root + "/sarnovel-smoke-threat.bin";
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            "sarnovel-virus-smoke-threat-fixture\n");
  const std::vector<virus::NativeVirusThreat> threats = impl().virus_session()->GetThreats();
  ASSERT_EQ(threats.size(), 1u);
  EXPECT_EQ(U8(threats[0].path), file);
  EXPECT_EQ(threats[0].fileName, u"sarnovel-smoke-threat.bin");
  EXPECT_EQ(threats[0].threatName, u"Sarnovel.Smoke.Threat");
  EXPECT_EQ(threats[0].sizeBytes, 36u);
  struct stat written {};
  ASSERT_EQ(::lstat(file.c_str(), &written), 0);
  EXPECT_EQ(threats[0].file, virus::ThreatFileOf(written)) << "the file written is the one its removal deletes";
  EXPECT_FALSE(threats[0].removed);
  ASSERT_TRUE(WaitFor(UiPage::Virus, {S::Report, S::FoundNothing, S::Start}));
}

TEST_F(ThreatFixtureTest, AFixtureThatCannotBeWrittenIsSkippedAndTheScanFindsNothing) {
  const struct {
    const char* name;
    bool link;
  } rows[] = {{"under a file", false}, {"a link in its place", true}};
  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_VIRUS_THREAT_FIXTURE", "1");
  ASSERT_TRUE(ReadyEngine());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string root = program_.home() + "/blocked-" + (row.link ? "link" : "file");
    const std::string elsewhere = program_.home() + "/elsewhere.txt";
    if (row.link) {
      fs::create_directories(root);
      { std::ofstream(elsewhere) << "kept"; }
      fs::create_symlink(elsewhere, root + "/sarnovel-smoke-threat.bin");
    } else {
      { std::ofstream(root) << "a file"; }
      root += "/below";
    }
    env_.Set("SARNOVEL_SCAN_ROOT", root.c_str());
    ASSERT_TRUE(impl().CommitPageState(UiPageStateMachine{}));
    FinishEmptyVirusScan();
    EXPECT_TRUE(impl().virus_session()->GetThreats().empty());
    // The report is built without a threat and finds nothing.
    ASSERT_TRUE(WaitFor(UiPage::Virus, {S::Report, S::FoundNothing, S::Start}));
    EXPECT_EQ(StateOf(UiPage::Virus), S::FoundNothing);
    if (row.link) {
      std::ifstream in(elsewhere);
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "kept");
    }
  }
}

// The hooks alone: the virus page's automatic scan waits for the engine the sessions start,
// scans once, and its report holds the fixture alone; cleaning that row deletes the file.
TEST_F(ThreatFixtureTest, AutoScanOfTheVirusPageReportsTheFixtureAloneAndCleaningDeletesIt) {
  const std::string root = AutoScanTheVirusPage();
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(WaitFor(UiPage::Virus, {S::Report, S::FoundNothing}));
  ASSERT_EQ(StateOf(UiPage::Virus), S::Report);
  EXPECT_EQ(impl().page_state().current, UiPage::Virus);
  EXPECT_FALSE(impl().virus_flow().pending_scan());
  EXPECT_EQ(CountEvents("scan_start", "entry_point", "auto_scan"), 1);
  const std::string file = root + "/sarnovel-smoke-threat.bin";
  EXPECT_EQ(impl().report_pages().row_count(), 1u);
  const sessions::ReportItem* row = impl().report_pages().binder()->VirusRow(1);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(U8(row->path), file);
  EXPECT_EQ(row->detail, u"Sarnovel.Smoke.Threat");
  EXPECT_EQ(impl().report_pages().binder()->VirusRow(2), nullptr);
  EXPECT_EQ(ProbeValue(ParseProbe(ReadProbe()), "ui_state"), "\"Report\"");

  ASSERT_TRUE(impl().StartClean());
  ASSERT_TRUE(WaitFor(UiPage::Virus, {S::CleanComplete, S::Report, S::Start}));
  EXPECT_EQ(StateOf(UiPage::Virus), S::CleanComplete);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(root + "/clean.txt"));
  EXPECT_EQ(CountEvents("scan_start"), 1);
}

// The automatic cancel reaches a virus scan too: its first running update cancels it, the page
// ends in Start and no fixture is written.
TEST_F(ThreatFixtureTest, AutoCancelEndsTheVirusScanInStart) {
  const std::string root = AutoScanTheVirusPage();
  env_.Set("SARNOVEL_AUTO_CANCEL_SCAN", "1");
  ::setenv("SARNOVEL_SCAN_HOLD_MS", "5000", 1);  // the worker holds the scan at its start
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(kit::test::RunUntil([&] { return CountEvents("scan_cancel_result") > 0; }, 60000));
  ASSERT_TRUE(WaitFor(UiPage::Virus, {S::Start}));
  EXPECT_EQ(impl().page_state().current, UiPage::Virus);
  EXPECT_EQ(impl().status_text(), u"扫描已取消。");
  EXPECT_EQ(CountEvents("scan_cancel_click"), 1);
  const std::vector<std::string> seen = StatesSeen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "\"Scanning\""), seen.end());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), "\"Report\""), seen.end());
  EXPECT_FALSE(fs::exists(root + "/sarnovel-smoke-threat.bin"));
  EXPECT_TRUE(fs::exists(root + "/clean.txt"));
}

// Without the hook an empty virus scan never writes a fixture.
TEST_F(ThreatFixtureTest, WithoutTheProbeNoFixtureIsWritten) {
  const std::string root = program_.home() + "/smoke";
  fs::create_directories(root);
  env_.Set("SARNOVEL_SCAN_ROOT", root.c_str());
  env_.Set("SARNOVEL_VIRUS_THREAT_FIXTURE", "1");
  ASSERT_TRUE(ReadyEngine());
  FinishEmptyVirusScan();
  EXPECT_EQ(StateOf(UiPage::Virus), S::FoundNothing);
  EXPECT_FALSE(fs::exists(root + "/sarnovel-smoke-threat.bin"));
}

}  // namespace
}  // namespace sarnovel::content
