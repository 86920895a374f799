// A child's environment: the one given whole, and the one for a child that reads UTF-8 arguments,
// decided by the locale the child would load.
#include "platform/sys/process_spawn.h"

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace sarnovel::platform {
namespace {

// What a program writes on its standard output, run with `environment` (null: this process's).
std::string Output(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>* environment) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
  SpawnStdio stdio;
  stdio.out = fds[1];
  SpawnedProcess child;
  const int error = SpawnProcess(program, args, stdio, &child, environment);
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  if (error != 0) return "start failed: " + std::to_string(error);
  int status = 0;
  WaitForProcess(child, -1, &status);
  if (child.pidfd >= 0) ::close(child.pidfd);
  return out;
}

TEST(SpawnProcessTest, AGivenEnvironmentIsTheChildsWholeOneAndNoneGivenIsThisProcesss) {
  ::setenv("BREVALO_SPAWN_MARK", "inherited", 1);
  const std::vector<std::string> given = {"ONE=1", "TWO=two words", "LC_ALL=C.UTF-8"};
  EXPECT_EQ(Output("env", {}, &given), "ONE=1\nTWO=two words\nLC_ALL=C.UTF-8\n") << "found on this process's PATH";
  const std::vector<std::string> none;
  EXPECT_EQ(Output("/usr/bin/env", {}, &none), "");
  EXPECT_NE(Output("env", {}, nullptr).find("\nBREVALO_SPAWN_MARK=inherited\n"), std::string::npos);
  ::unsetenv("BREVALO_SPAWN_MARK");
}

// Sets the locale variables of a case and puts the previous ones back when it goes.
class LocaleVariables {
 public:
  LocaleVariables() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~LocaleVariables() {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) {
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
  }
  static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG", "LANGUAGE"};

 private:
  std::vector<std::optional<std::string>> saved_;
};

bool Installed(const char* name) {
  const locale_t locale = ::newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  ::freelocale(locale);
  return true;
}

TEST(Utf8ChildEnvironmentTest, ALocaleWithoutTheUtf8CodesetIsReplacedByCUtf8AndTheRestKept) {
  ASSERT_TRUE(Installed("C.UTF-8")) << "part of the C library";
  // A UTF-8 locale named but not installed loads as none at all: the child would get "C".
  const bool german_installed = Installed("de_DE.UTF-8");
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> set;
    bool replaced;  // started under LC_ALL=C.UTF-8
  } cases[] = {
      {"nothing set", {}, true},
      {"LANG=C", {{"LANG", "C"}}, true},
      {"LANG=POSIX", {{"LANG", "POSIX"}}, true},
      {"a UTF-8 locale not installed", {{"LANG", "de_DE.UTF-8"}}, !german_installed},
      {"C.UTF-8", {{"LANG", "C.UTF-8"}}, false},
      {"C.utf8 as locale -a names it", {{"LANG", "C.utf8"}}, false},
      {"LC_ALL=C over a UTF-8 LANG", {{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, true},
      {"LC_CTYPE UTF-8 over LANG=C", {{"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, false},
      // One category that does not load fails the whole locale.
      {"messages of a locale not installed", {{"LANG", "C.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, !german_installed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LocaleVariables restore;
    for (const auto& [name, value] : c.set) ::setenv(name, value, 1);
    ::setenv("LANGUAGE", "de", 1);
    const std::optional<std::vector<std::string>> environment = Utf8ChildEnvironment();
    ASSERT_EQ(environment.has_value(), c.replaced);
    if (!environment) continue;
    // This environment, its LC_ALL (if any) replaced: the child's charmap is UTF-8.
    std::vector<std::string> expected;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("LC_ALL=", 0) != 0) expected.emplace_back(*e);
    }
    expected.emplace_back("LC_ALL=C.UTF-8");
    EXPECT_EQ(*environment, expected);
    EXPECT_EQ(Output("locale", {"charmap"}, &*environment), "UTF-8\n");
  }
}

}  // namespace
}  // namespace sarnovel::platform
