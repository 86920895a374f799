// Test support: an environment whose clock moves only when the test says so (or is the real
// one) and whose variables live in the object, not in the process. Folders, file operations and
// process starts stay real unless a test replaces them here; a folder left unset is platform's,
// which the test fixtures point at a temporary tree.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/foundation/base/environment.h"
#include "platform/os/mutex.h"
#include "platform/thread_annotations.h"

namespace sarnovel::testing {

class FakeEnvironment : public Environment {
 public:
  using Spawner = std::function<int(const std::string& program, const std::vector<std::string>& args,
                                    const platform::SpawnStdio& stdio, platform::SpawnedProcess* child)>;

  // kManual: time stands still until Advance; kSteady: the real steady clock (for tests that
  // run whole flows and time nothing themselves).
  enum class ClockMode { kManual, kSteady };
  explicit FakeEnvironment(ClockMode mode = ClockMode::kManual) : steady_(mode == ClockMode::kSteady) {}

  Clock::time_point Now() const override {
    platform::MutexLock lock(mu_);
    return steady_ ? Clock::now() : now_;
  }
  // A steady clock stops where it is and moves on only by Advance from now on.
  void Freeze() {
    platform::MutexLock lock(mu_);
    if (steady_) now_ = Clock::now();
    steady_ = false;
  }
  // Moves the manual clock on.
  void Advance(Clock::duration by) {
    platform::MutexLock lock(mu_);
    now_ += by;
  }

  std::optional<std::string> Variable(std::string_view name) const override {
    platform::MutexLock lock(mu_);
    const auto it = variables_.find(std::string(name));
    if (it == variables_.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  bool Present(std::string_view name) const override {
    platform::MutexLock lock(mu_);
    return variables_.count(std::string(name)) != 0;
  }
  // nullopt unsets.
  void Set(std::string_view name, std::optional<std::string> value) {
    platform::MutexLock lock(mu_);
    if (value) {
      variables_[std::string(name)] = *value;
    } else {
      variables_.erase(std::string(name));
    }
  }

  std::string ProgramFolder() const override {
    platform::MutexLock lock(mu_);
    return program_folder_ ? *program_folder_ : Environment::ProgramFolder();
  }
  void SetProgramFolder(std::optional<std::string> folder) {
    platform::MutexLock lock(mu_);
    program_folder_ = std::move(folder);
  }
  std::string ConfigHome() const override {
    platform::MutexLock lock(mu_);
    return config_home_ ? *config_home_ : Environment::ConfigHome();
  }
  // An empty text stands for a configuration folder that is unknown.
  void SetConfigHome(std::optional<std::string> folder) {
    platform::MutexLock lock(mu_);
    config_home_ = std::move(folder);
  }
  std::string DataHome() const override {
    platform::MutexLock lock(mu_);
    return data_home_ ? *data_home_ : Environment::DataHome();
  }
  // An empty text stands for a data folder that is unknown.
  void SetDataHome(std::optional<std::string> folder) {
    platform::MutexLock lock(mu_);
    data_home_ = std::move(folder);
  }
  std::string TempFolder() const override {
    platform::MutexLock lock(mu_);
    return temp_folder_ ? *temp_folder_ : Environment::TempFolder();
  }
  // An empty text stands for a temporary folder that cannot be had.
  void SetTempFolder(std::optional<std::string> folder) {
    platform::MutexLock lock(mu_);
    temp_folder_ = std::move(folder);
  }
  std::optional<uint64_t> FreeBytes(const std::string& path) const override {
    {
      platform::MutexLock lock(mu_);
      if (free_bytes_) return *free_bytes_;
    }
    return Environment::FreeBytes(path);
  }
  // The free space every folder reports (nullopt: the real one).
  void SetFreeBytes(std::optional<uint64_t> bytes) {
    platform::MutexLock lock(mu_);
    free_bytes_ = bytes;
  }

  bool WriteFile(const std::string& path, std::string_view bytes) const override {
    {
      platform::MutexLock lock(mu_);
      if (fail_writes_) return false;
    }
    return Environment::WriteFile(path, bytes);
  }
  void FailWrites(bool fail) {
    platform::MutexLock lock(mu_);
    fail_writes_ = fail;
  }

  int Spawn(const std::string& program, const std::vector<std::string>& args, const platform::SpawnStdio& stdio,
            platform::SpawnedProcess* child) const override {
    Spawner spawner;
    {
      platform::MutexLock lock(mu_);
      spawner = spawner_;
    }
    return spawner ? spawner(program, args, stdio, child) : Environment::Spawn(program, args, stdio, child);
  }
  // Starts go to `spawner` instead (null: real starts again).
  void SetSpawner(Spawner spawner) {
    platform::MutexLock lock(mu_);
    spawner_ = std::move(spawner);
  }

 private:
  mutable platform::Mutex mu_;
  bool steady_ GUARDED_BY(mu_);
  Clock::time_point now_ GUARDED_BY(mu_){std::chrono::hours(1)};
  std::map<std::string, std::string> variables_ GUARDED_BY(mu_);
  std::optional<std::string> program_folder_ GUARDED_BY(mu_);
  std::optional<std::string> config_home_ GUARDED_BY(mu_);
  std::optional<std::string> data_home_ GUARDED_BY(mu_);
  std::optional<std::string> temp_folder_ GUARDED_BY(mu_);
  std::optional<uint64_t> free_bytes_ GUARDED_BY(mu_);
  bool fail_writes_ GUARDED_BY(mu_) = false;
  Spawner spawner_ GUARDED_BY(mu_);
};

// An environment without variables, for calls that read one only when given no code of their own.
inline const Environment& NoVariables() {
  static const FakeEnvironment env;
  return env;
}

}  // namespace sarnovel::testing
