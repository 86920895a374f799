// Test support: a temporary XDG tree (configuration home, registry hives) and a process
// environment without the locale and probe variables, both restored when the object goes.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "app/foundation/testing/fake_environment.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::shell::testing {

class SettingsRoots {
 public:
  // The tree goes in `parent`, by default the system's temporary folder.
  explicit SettingsRoots(const std::string& parent = {})
      : tree_(0755, parent), folders_(Inputs(tree_), tree_.Path("machine")) {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(name);
    }
    tree_.Folder("config");
  }
  ~SettingsRoots() {
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  SettingsRoots(const SettingsRoots&) = delete;
  SettingsRoots& operator=(const SettingsRoots&) = delete;

  const platform::testing::TempTree& tree() const { return tree_; }
  std::string Config(const std::string& relative = {}) const {
    return relative.empty() ? tree_.Path("config") : tree_.Path("config/" + relative);
  }
  std::string Root(const std::string& relative = {}) const {
    return relative.empty() ? Config("OvBrevaloTessin") : Config("OvBrevaloTessin/" + relative);
  }
  std::string Legacy(const std::string& relative = {}) const {
    return relative.empty() ? Config("OvBrevalo") : Config("OvBrevalo/" + relative);
  }
  std::string IniPath() const { return Root("config.ini"); }
  // An environment for the code under test, without variables until the test sets them.
  sarnovel::testing::FakeEnvironment& env() { return env_; }
  const Environment& env() const { return env_; }

 private:
  static platform::FolderInputs Inputs(const platform::testing::TempTree& tree) {
    platform::FolderInputs in;
    in.home = tree.Path("home");
    in.xdg_config_home = tree.Path("config");
    return in;
  }

  static constexpr const char* kVariables[] = {
      "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "SARNOVEL_UI_PROBE", "SARNOVEL_UI_PROBE_CONFIG_ROOT"};
  platform::testing::TempTree tree_;
  platform::testing::ScopedFolders folders_;
  sarnovel::testing::FakeEnvironment env_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace sarnovel::shell::testing
