/*
 * Tests the choice of language on made-up environments held in maps, then the buffer handling on
 * the real process environment. The second test clears the four variables first and restores them
 * at its end, so the settings of the user running it do not matter.
 */
#include "platform/sys/locale_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/os/win_error.h"

namespace sarnovel::platform {
namespace {

TEST(LocaleName, FromEnvironmentAsGettextPicks) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    std::u16string expected;
  } rows[] = {
      {"LANG with codeset", {{"LANG", "de_DE.UTF-8"}}, u"de-DE"},
      {"LC_ALL over LANG", {{"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, u"fr-FR"},
      {"LC_MESSAGES over LANG", {{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, u"ja-JP"},
      {"empty LC_ALL is unset", {{"LC_ALL", ""}, {"LANG", "it_IT"}}, u"it-IT"},
      {"LANGUAGE first entry", {{"LANGUAGE", "fr:de"}, {"LANG", "en_US.UTF-8"}}, u"fr"},
      {"LANGUAGE empty entries skipped", {{"LANGUAGE", "::pt_BR:de"}, {"LANG", "en_US.UTF-8"}}, u"pt-BR"},
      {"LANGUAGE ignored under C", {{"LANGUAGE", "fr:de"}, {"LANG", "C"}}, u""},
      {"LANGUAGE ignored without a locale", {{"LANGUAGE", "fr"}}, u""},
      {"C", {{"LANG", "C"}}, u""},
      {"C.UTF-8 is no language either", {{"LANG", "C.UTF-8"}}, u""},
      {"POSIX in LC_ALL hides LANG", {{"LC_ALL", "POSIX"}, {"LANG", "de_DE"}}, u""},
      {"traditional Chinese", {{"LANG", "zh_TW.UTF-8"}}, u"zh-TW"},
      {"modifier dropped", {{"LANG", "sr_RS@latin"}}, u"sr-RS"},
      {"codeset and modifier", {{"LANG", "ca_ES.UTF-8@valencia"}}, u"ca-ES"},
      {"nothing set", {}, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Like std::getenv, returns null for a variable that is absent but an empty string for one set
    // to nothing; the "empty LC_ALL" row needs that difference. The pointer stays valid because
    // row.env outlives the call.
    auto lookup = [&](const char* variable) -> const char* {
      auto it = row.env.find(variable);
      return it == row.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(UserLocaleNameFrom(lookup), row.expected);
  }
}

// The process environment, restored afterwards.
class ScopedEnv {
 public:
  ScopedEnv() {
    for (const char* v : kNames) {
      const char* value = std::getenv(v);
      // nullopt records a variable that was not set, so the destructor unsets it again instead of
      // leaving it empty.
      saved_[v] = value ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(v);
    }
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(LocaleName, BufferAndFailures) {
  // Must come before the first lookup, which expects no variable to be set and so error 1168.
  ScopedEnv env;
  char16_t buffer[LOCALE_NAME_MAX_LENGTH];
  EXPECT_EQ(GetUserDefaultLocaleName(buffer, LOCALE_NAME_MAX_LENGTH), 0);
  EXPECT_EQ(GetLastError(), 1168u);

  setenv("LANG", "pt_BR.UTF-8", 1);
  // Five letters of "pt-BR" and the terminator make 6.
  ASSERT_EQ(GetUserDefaultLocaleName(buffer, LOCALE_NAME_MAX_LENGTH), 6);
  EXPECT_EQ(std::u16string(buffer), u"pt-BR");
  EXPECT_EQ(GetUserDefaultLocaleName(buffer, 5), 0) << "no room for the terminator";
  EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
  // The exact size is enough; one unit less failed above.
  EXPECT_EQ(GetUserDefaultLocaleName(buffer, 6), 6);
}

}  // namespace
}  // namespace sarnovel::platform
