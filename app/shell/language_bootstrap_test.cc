/*
 * Runs the start-up language choice against temporary settings folders, with the desktop's locale
 * supplied through environment variables. Most tests are tables of rows: each row gets its own
 * settings root, writes a config.ini or leaves it out, makes the call and then checks the result,
 * the file and, where an app exists, the translator. The order inside a row matters: the locale
 * variables and the file must be in place before the call, and the app with its language bundles
 * must exist before translations can be installed. The last tests cover when the file is written,
 * a read-only file and a foreign reader.
 */
#include "app/shell/language_bootstrap.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "app/shell/testing/settings_roots.h"
#include "app/ui/testing/theme_test_app.h"
#include "kit/translator/translator.h"
#include "platform/sys/private_profile.h"
#include "platform/testing/child_checks.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

const KitResourceBundle* shell_lang_program();
const KitResourceBundle* shell_lang_shared();

// POSIX leaves this declaration to the program. RunPython hands it to posix_spawnp so that python3
// inherits the test's environment.
extern char** environ;

namespace sarnovel::shell {
namespace {

using platform::testing::TempTree;
using testing::SettingsRoots;

// Builds the bytes of a settings file: the byte-order mark, then each unit with its low byte
// first. For example 清 (U+6E05) becomes 05 6E and the letter l becomes 6C 00; the zero bytes
// survive because they are appended by count, not as a C string.
std::string Utf16LeFile(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return bytes;
}

// Compared with a plain string, nullopt is unequal even to the empty one, so an expected u"" means
// that the key is present without a value.
std::optional<std::u16string> IniValue(const SettingsRoots& roots, const char16_t* section, const char16_t* key) {
  return platform::ReadProfileValue(platform::Utf8ToUtf16Lossless(roots.IniPath()), section, key);
}

// Tells a file from another one put in its place under the same name. 0 stands for a failed lstat.
ino_t Inode(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The stored code wins when the table has it, in either case: "Tw" gives 54 although the locale is
// German. "XX" is in no row, so fr-FR decides and gives 57; nb-NO matches no prefix and ends at
// English, 55.
TEST(LanguageBootstrap, ResolveUiLanguage) {
  struct Row {
    const char* name;
    std::optional<std::u16string> user_select;  // nullopt: no config.ini at all
    std::u16string_view locale;
    int32_t id;
  } rows[] = {
      {"no settings file: the locale", std::nullopt, u"de-DE", 60},
      {"lower-case choice", u"tw", u"de-DE", 54},
      {"mixed-case choice", u"Tw", u"de-DE", 54},
      {"unknown choice: the locale", u"XX", u"fr-FR", 57},
      {"System Default: the locale", u"", u"zh-HK", 54},
      {"no locale match: English", u"", u"nb-NO", 55},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SettingsRoots roots;
    if (row.user_select) {
      roots.tree().Write("config/OvBrevaloTessin/config.ini",
                         Utf16LeFile(u"[LangConfig]\r\nUserSelectLang=" + *row.user_select + u"\r\n"));
    } else {
      // Just the folder is made, so the settings file itself has to come from the call.
      roots.tree().Folder("config/OvBrevaloTessin");
    }
    const UiLanguageEntry* found = ResolveUiLanguage(roots.env(), row.locale);
    // Stops the test here on null, as the next line dereferences the pointer.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, row.id);
    if (!row.user_select) {
      EXPECT_EQ(TempTree::Read(roots.IniPath()), "\xFF\xFE") << "created empty in UTF-16LE";
    }
  }
}

// The saved name and the installed translations can differ. Dutch has a row with the code nl, but
// its name is in neither list that FindLanguage searches, so "English" is saved while the
// translator speaks nl. For Thai the translator is expected to report en, with 确定 in English and
// 清理 left as the source text.
TEST(LanguageBootstrap, SavesTheNameAndSpeaksTheLanguage) {
  struct Row {
    const char* name;
    const char* lang_env;  // LANG; null for none
    std::u16string user_select;
    std::u16string app_lang;
    SOUI::SStringW translator_language;
    std::vector<std::pair<std::u16string_view, std::u16string_view>> texts;  // source, shown
  } rows[] = {
      {"Chinese keeps the source texts", "zh_CN.UTF-8", u"", u"Simplified", u"", {{u"清理", u"清理"}}},
      {"German with the shared English",
       "de_DE.UTF-8",
       u"",
       u"German",
       u"de",
       {{u"清理", u"Bereinigen"}, {u"确定", u"OK"}}},
      {"Dutch is saved as English and gets the shared English",
       "nl_NL.UTF-8",
       u"",
       u"English",
       u"nl",
       {{u"清理", u"Opschonen"}, {u"确定", u"OK"}}},
      {"Thai is saved as English", "th_TH.UTF-8", u"", u"English", u"en", {{u"清理", u"清理"}, {u"确定", u"OK"}}},
      {"the user's choice over the locale",
       "de_DE.UTF-8",
       u"tw",
       u"Traditional",
       u"tw",
       {{u"清理", u"清除"}, {u"确定", u"確定"}}},
      {"no locale: English", nullptr, u"", u"English", u"en", {{u"确定", u"OK"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SettingsRoots roots;
    // Must precede the call, which reads the locale itself. The row with null sets nothing and so
    // relies on no locale variable of an earlier row still being set.
    if (row.lang_env) setenv("LANG", row.lang_env, 1);
    roots.tree().Write("config/OvBrevaloTessin/config.ini",
                       Utf16LeFile(u"[LangConfig]\r\nUserSelectLang=" + row.user_select + u"\r\n"));
    SOUI::testing::ThemeTestApp app;
    app.AddBundle(shell_lang_program());
    app.AddBundle(shell_lang_shared());
    EXPECT_TRUE(BootstrapUiLanguage(roots.env()));
    // The current name is shared by the whole process and outlives a row, so each row also checks
    // that the name left by the one before was replaced.
    EXPECT_EQ(GetCurrentLanguageName(), row.app_lang);
    EXPECT_EQ(IniValue(roots, u"App", u"lang"), row.app_lang);
    EXPECT_EQ(IniValue(roots, u"LangConfig", u"UserSelectLang"), row.user_select) << "the choice stays";
    SOUI::ITranslatorMgr* tr = app.app().GetTranslator();
    EXPECT_EQ(tr->GetLanguage(), row.translator_language);
    for (const auto& [source, shown] : row.texts) EXPECT_EQ(tr->tr(source, u"text"), shown);
  }
}

// Before the user's choice is installed (a box start-up shows on its way to failing) the
// texts are the locale's, picked as the choice would be, whatever the settings hold.
TEST(LanguageBootstrap, TheLocalesLanguageStandsInBeforeTheChoice) {
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    SOUI::SStringW translator_language;
    std::u16string_view shown;  // of 清理
  } rows[] = {
      {"LANG", {{"LANG", "de_DE.UTF-8"}}, u"de", u"Bereinigen"},
      {"LC_MESSAGES over LANG", {{"LC_MESSAGES", "nl_NL.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, u"nl", u"Opschonen"},
      {"LC_ALL over LC_MESSAGES", {{"LC_ALL", "de_DE.UTF-8"}, {"LC_MESSAGES", "nl_NL.UTF-8"}}, u"de", u"Bereinigen"},
      {"Chinese keeps the source texts", {{"LANG", "zh_CN.UTF-8"}}, u"", u"清理"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SettingsRoots roots;
    for (const auto& [name, value] : row.env) setenv(name, value, 1);
    // The stored choice, tw, is a language that no row expects, so a call that followed the
    // settings would fail every row.
    roots.tree().Write("config/OvBrevaloTessin/config.ini", Utf16LeFile(u"[LangConfig]\r\nUserSelectLang=tw\r\n"));
    const std::string before = TempTree::Read(roots.IniPath());
    // A new app for each row: the Chinese row comes last and installs nothing, so a translator
    // kept from the German row before it would still report de.
    SOUI::testing::ThemeTestApp app;
    app.AddBundle(shell_lang_program());
    app.AddBundle(shell_lang_shared());
    InstallLocaleUiLanguage();
    SOUI::ITranslatorMgr* tr = app.app().GetTranslator();
    EXPECT_EQ(tr->GetLanguage(), row.translator_language);
    EXPECT_EQ(tr->tr(u"清理", u"text"), row.shown);
    EXPECT_EQ(TempTree::Read(roots.IniPath()), before) << "the settings are neither read for it nor written";
  }
}

// The file has no [LangConfig], so the choice is empty and zh-CN leads to the row named
// "Simplified". Chinese installs no translations, which is why no app is needed here.
TEST(LanguageBootstrap, WritesTheNameOnlyWhenItDiffers) {
  SettingsRoots roots;
  setenv("LANG", "zh_CN.UTF-8", 1);
  roots.tree().Write("config/OvBrevaloTessin/config.ini", Utf16LeFile(u"[App]\r\nlang=Simplified\r\n"));
  const ino_t first = Inode(roots.IniPath());
  EXPECT_TRUE(BootstrapUiLanguage(roots.env()));
  EXPECT_EQ(Inode(roots.IniPath()), first) << "the same value is not written again";

  roots.tree().Write("config/OvBrevaloTessin/config.ini", Utf16LeFile(u"[App]\r\nlang=simplified\r\n"));
  EXPECT_TRUE(BootstrapUiLanguage(roots.env()));
  EXPECT_EQ(IniValue(roots, u"App", u"lang"), u"Simplified") << "compared case-sensitively";
}

// The German locale asks for "German" in [App] lang. Where the file already says so, no write is
// tried and start-up goes on; where it says "English", the write fails, the result is false and
// the old value stays.
TEST(LanguageBootstrap, ReadOnlySettingsFile) {
  struct Row {
    const char* name;
    std::u16string app_lang;
    bool result;
  } rows[] = {
      {"the right value starts", u"German", true},
      {"another value cannot be saved", u"English", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SettingsRoots roots;
    setenv("LANG", "de_DE.UTF-8", 1);
    roots.tree().Write("config/OvBrevaloTessin/config.ini", Utf16LeFile(u"[App]\r\nlang=" + row.app_lang + u"\r\n"));
    // Everyone may still read the file, which the first row needs to find its value already right.
    // The mode alone would not stop root from writing, hence the call under another user.
    chmod(roots.IniPath().c_str(), 0444);
    // Owned by root in a folder of root's: nobody can write it or replace it.
    EXPECT_EQ(platform::testing::RunAsNobody([&roots] { return BootstrapUiLanguage(roots.env()); }), row.result);
    EXPECT_EQ(IniValue(roots, u"App", u"lang"), row.app_lang);
  }
}

// Runs python3 with `script` and one argument; its stdout, or nullopt when it failed.
std::optional<std::string> RunPython(const char* script, const std::string& argument) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe; its copy of the read end is
  // closed, since only the parent reads.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // The argument vector takes pointers to non-const characters, so the strings are copied into
  // local buffers that live until the spawn has returned.
  std::string arg = argument;
  char python[] = "python3", dash_c[] = "-c";
  std::string code = script;
  char* argv[] = {python, dash_c, code.data(), arg.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before reading: while one is open, read never reports
  // the end and the loop below would hang.
  close(fds[1]);
  std::string out;
  char buffer[512];
  // Reads to the end before waiting for the child, which could otherwise block on a full pipe and
  // never exit. When the spawn failed the loop does not run.
  for (ssize_t n; rc == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // The test of rc comes first so that waitpid is not called with the initial pid of -1, which
  // would wait for any child.
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// Starts without a config.ini, lets the call create and fill it, then has Python read the saved
// name back. Python's utf-16 codec takes the byte order from the mark, so the mark must still be
// there after the write.
TEST(LanguageBootstrap, NewSettingsFileIsUtf16ForOtherReaders) {
  SettingsRoots roots;
  setenv("LANG", "ja_JP.UTF-8", 1);
  roots.tree().Folder("config/OvBrevaloTessin");
  EXPECT_TRUE(BootstrapUiLanguage(roots.env()));
  EXPECT_EQ(TempTree::Read(roots.IniPath()).substr(0, 2), "\xFF\xFE");
  const char kRead[] = R"(
import configparser, sys
cp = configparser.ConfigParser(interpolation=None)
with open(sys.argv[1], encoding='utf-16') as f:
    cp.read_file(f)
sys.stdout.write(cp['App']['lang'])
)";
  EXPECT_EQ(RunPython(kRead, roots.IniPath()), "Japanese");
}

}  // namespace
}  // namespace sarnovel::shell
