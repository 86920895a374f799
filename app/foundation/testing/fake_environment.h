// Test support: an environment whose clock moves only when the test says so (or is the real
// one) and whose variables live in the object, not in the process. Folders and file operations
// stay real unless a test sets a folder or makes writes fail.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/foundation/environment.h"
#include "platform/os/mutex.h"
#include "platform/thread_annotations.h"

namespace sarnovel::testing {

class FakeEnvironment : public Environment {
 public:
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
  std::string TempFolder() const override {
    platform::MutexLock lock(mu_);
    return temp_folder_ ? *temp_folder_ : Environment::TempFolder();
  }
  // An empty text stands for a temporary folder that cannot be had.
  void SetTempFolder(std::optional<std::string> folder) {
    platform::MutexLock lock(mu_);
    temp_folder_ = std::move(folder);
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

 private:
  mutable platform::Mutex mu_;
  bool steady_ GUARDED_BY(mu_);
  Clock::time_point now_ GUARDED_BY(mu_){std::chrono::hours(1)};
  std::map<std::string, std::string> variables_ GUARDED_BY(mu_);
  std::optional<std::string> program_folder_ GUARDED_BY(mu_);
  std::optional<std::string> temp_folder_ GUARDED_BY(mu_);
  bool fail_writes_ GUARDED_BY(mu_) = false;
};

}  // namespace sarnovel::testing
