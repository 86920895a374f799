/*
 * Checks where config.ini is looked for, which facts come out of it and what the machine code
 * looks like. The fixture redirects the folder lookups into a temporary tree and supplies a fake
 * environment, so the settings under test are the test's own. One test lets Python's configparser
 * write the file, so the reader meets text made by another program. The machine-code test passes
 * id files of its own.
 */
#include "app/online/product_facts.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/foundation/testing/fake_environment.h"
#include "app/online/config_root.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"
#include "platform/text/utf.h"

extern char** environ;

namespace sarnovel {
namespace {

using platform::testing::ScopedFolders;
using platform::testing::TempTree;

using platform::testing::U16;

// Runs the script with args as sys.argv[1] onward and waits for it. The result is the exit status,
// or -1 when the process could not be started or did not exit normally.
int RunPython(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv_s = {"python3", "-c", script};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv_s must be complete by now: adding to it later could move the strings and leave these
  // pointers dangling.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, 0 for success, and looks python3 up in PATH.
  if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Points the folder lookups at a temporary home; the probe variables are the environment's.
class ConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::FolderInputs inputs;
    inputs.home = tree_.root();
    inputs.xdg_config_home = tree_.Path("cfg");
    folders_.emplace(inputs);
  }
  // Declared before folders_ and so destroyed after it: the redirection ends while the tree object
  // still exists.
  TempTree tree_;
  std::optional<ScopedFolders> folders_;
  sarnovel::testing::FakeEnvironment env_;
};

// The probe root is expected to count only when the switch is exactly "1" and the root is not
// empty; "11" and "1 " fall back to the configuration home. Trailing separators are cut except for
// "/" itself. A relative root is taken from the working directory, hence the getcwd call.
TEST_F(ConfigFixture, RootAndSettingsPath) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string normal = tree_.Path("cfg/OvBrevaloTessin");
  struct Row {
    const char* name;
    const char* probe;  // null: unset
    const char* probe_root;
    std::string root;
    bool used_probe;
  } rows[] = {
      {"configuration home", nullptr, nullptr, normal, false},
      {"probe root without its trailing separators", "1", "/srv/probe//", "/srv/probe", true},
      {"probe root with a backslash at its end", "1", "/srv/probe\\", "/srv/probe", true},
      {"the file-system root stays whole", "1", "/", "/", true},
      {"relative probe root", "1", "rel/dir/", std::string(cwd) + "/rel/dir", true},
      {"probe switch 11", "11", "/srv/probe", normal, false},
      {"probe switch with a blank", "1 ", "/srv/probe", normal, false},
      {"probe without a root", "1", "", normal, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both variables are set or cleared for each row, so none inherits the previous row's.
    env_.Set("SARNOVEL_UI_PROBE", row.probe ? std::optional<std::string>(row.probe) : std::nullopt);
    env_.Set("SARNOVEL_UI_PROBE_CONFIG_ROOT",
             row.probe_root ? std::optional<std::string>(row.probe_root) : std::nullopt);
    std::u16string root;
    // Starts as the opposite of the expected value, so a call that does not write it fails the
    // row.
    bool probe = !row.used_probe;
    ASSERT_TRUE(GetConfigRoot(env_, root, &probe));
    EXPECT_EQ(root, U16(row.root));
    EXPECT_EQ(probe, row.used_probe);
    // Appending to "/" would give "//config.ini", so that row has its own expected path.
    EXPECT_EQ(GetConfigIniPath(env_), U16(row.root == "/" ? "/config.ini" : row.root + "/config.ini"));
  }
}

TEST_F(ConfigFixture, UnknownConfigurationFolderGivesNothing) {
  const ScopedFolders nothing_known(platform::FolderInputs{});
  std::u16string root = u"untouched";
  EXPECT_FALSE(GetConfigRoot(env_, root));
  EXPECT_EQ(GetConfigIniPath(env_), u"");
  // No root means no path, and the empty path is what makes the load return nullopt.
  EXPECT_FALSE(LoadProductFacts(env_).has_value());
}

// The root follows the configuration home of the environment handed in; only an environment
// that names none falls back to the platform's (here the fixture's tree).
TEST_F(ConfigFixture, RootFollowsTheEnvironmentsConfigurationHome) {
  struct Row {
    const char* name;
    std::optional<std::string> config_home;
    bool found;
    std::string root;
  } rows[] = {
      {"the environment's own", tree_.Path("own"), true, tree_.Path("own/OvBrevaloTessin")},
      {"a trailing separator is not doubled", tree_.Path("own") + "/", true, tree_.Path("own/OvBrevaloTessin")},
      {"none of its own: the platform's", std::nullopt, true, tree_.Path("cfg/OvBrevaloTessin")},
      {"unknown", "", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Nullopt and "" differ here: nullopt falls back to the tree's cfg, while "" makes the lookup
    // fail.
    env_.SetConfigHome(row.config_home);
    std::u16string root;
    EXPECT_EQ(GetConfigRoot(env_, root), row.found);
    if (row.found) {
      EXPECT_EQ(root, U16(row.root));
    }
    EXPECT_EQ(GetConfigIniPath(env_), row.found ? U16(row.root + "/config.ini") : u"");
  }
}

TEST_F(ConfigFixture, MissingSettingsFileReadsEmptyAndCreatesNothing) {
  const std::optional<ProductFacts> facts = LoadProductFacts(env_);
  ASSERT_TRUE(facts.has_value());
  // Written out as literals, so a new product version needs them changed as well.
  EXPECT_EQ(facts->version, u"2.0.5");
  EXPECT_EQ(facts->current_version, u"2.0.5");
  for (const std::u16string* value :
       {&facts->online_version, &facts->force_update, &facts->user_id, &facts->report_switch, &facts->reporter_url,
        &facts->usage_channel_id, &facts->usage_channel_key, &facts->report_host_url, &facts->resource_base_url,
        &facts->resource_service_key, &facts->app_service_base_url, &facts->ca_file}) {
    EXPECT_EQ(*value, u"");
  }
  struct stat st;
  // The test did not create cfg, so a successful stat would mean that the load had.
  EXPECT_NE(::stat(tree_.Path("cfg").c_str(), &st), 0);
}

TEST_F(ConfigFixture, SettingsWrittenByPythonFillTheFacts) {
  ::mkdir(tree_.Path("cfg").c_str(), 0755);
  ::mkdir(tree_.Path("cfg/OvBrevaloTessin").c_str(), 0755);
  // configparser writes the keys in lower case; lookups ignore case.
  constexpr char kWrite[] = R"(
import configparser, sys
cp = configparser.ConfigParser(interpolation=None)
cp['App'] = {'lang': 'zh_CN'}
cp['Online'] = {
  'ResourceBaseUrl': 'https://res.example.test/api/',
  'ResourceServiceKey': 'k3y',
  'ReportHostUrl': 'https://report.example.test',
  'ReporterUrl': 'https://usage.example.test/r',
  'ReportSwitch': '1',
  'UsageChannelId': 'chan',
  'UsageChannelKey': 'chankey',
  'AppServiceBaseUrl': 'https://app.example.test/',
  'OnlineVersion': '2.1.0',
  'ForceUpdate': '1',
  'UserId': '用户42',
  'CaFile': '/etc/ssl/certs/ca-certificates.crt',
}
with open(sys.argv[1], 'w', encoding='utf-16') as f:
    cp.write(f)
)";
  // Python's utf-16 codec puts a byte order mark at the start, which the reader has to cope with.
  // A failed script ends the test here, before an absent file could be taken for a reading error.
  ASSERT_EQ(RunPython(kWrite, {tree_.Path("cfg/OvBrevaloTessin/config.ini")}), 0);
  const std::optional<ProductFacts> facts = LoadProductFacts(env_);
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->resource_base_url, u"https://res.example.test/api/");
  EXPECT_EQ(facts->resource_service_key, u"k3y");
  EXPECT_EQ(facts->report_host_url, u"https://report.example.test");
  EXPECT_EQ(facts->reporter_url, u"https://usage.example.test/r");
  EXPECT_EQ(facts->report_switch, u"1");
  EXPECT_EQ(facts->usage_channel_id, u"chan");
  EXPECT_EQ(facts->usage_channel_key, u"chankey");
  EXPECT_EQ(facts->app_service_base_url, u"https://app.example.test/");
  EXPECT_EQ(facts->online_version, u"2.1.0");
  EXPECT_EQ(facts->force_update, u"1");
  // Characters outside ASCII show that the text comes through the UTF-16 file unchanged.
  EXPECT_EQ(facts->user_id, u"用户42");
  EXPECT_EQ(facts->ca_file, u"/etc/ssl/certs/ca-certificates.crt");
  EXPECT_EQ(facts->version, u"2.0.5");
}

TEST(MachineCode, DigestOfTheIdNeverTheIdItself) {
  TempTree tree;
  const std::string id = "0123456789abcdef0123456789abcdef";
  const std::string a = tree.Write("a", id + "\n");
  const std::string b = tree.Write("b", "fedcba9876543210fedcba9876543210\n");
  const std::u16string code = MachineCode(a);
  ASSERT_EQ(code.size(), 32u);
  for (const char16_t c : code) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
  EXPECT_NE(code, U16(id));
  // The code is in upper case, so the check above would pass even if the id were merely converted
  // to upper case; this one compares with that form.
  EXPECT_NE(platform::Utf16ToUtf8Lossless(code), "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(MachineCode(a), code);
  EXPECT_NE(MachineCode(b), code);
  // An empty file and a missing one both yield no id, hence no code.
  EXPECT_EQ(MachineCode(tree.Write("empty", "")), u"");
  EXPECT_EQ(MachineCode(tree.Path("missing")), u"");
}

}  // namespace
}  // namespace sarnovel
