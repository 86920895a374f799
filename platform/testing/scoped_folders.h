// Test support: points the per-user folder lookups (and, when given, the machine registry hive)
// at a test's own tree for the object's lifetime, then puts back what was in force before it, so
// scopes nest and no test can leave the process pointing at a removed tree.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/sys/registry.h"
#include "platform/sys/user_folders.h"

namespace sarnovel::platform::testing {

class ScopedFolders {
 public:
  // `machine_registry` nullopt leaves the machine hive where it is.
  explicit ScopedFolders(FolderInputs inputs, std::optional<std::string> machine_registry = std::nullopt)
      : inputs_before_(FolderInputsForTesting()), machine_before_(MachineRegistryFolderForTesting()) {
    SetFolderInputsForTesting(std::move(inputs));
    if (machine_registry) SetMachineRegistryFolderForTesting(std::move(machine_registry));
  }
  ~ScopedFolders() {
    SetMachineRegistryFolderForTesting(std::move(machine_before_));
    SetFolderInputsForTesting(std::move(inputs_before_));
  }
  ScopedFolders(const ScopedFolders&) = delete;
  ScopedFolders& operator=(const ScopedFolders&) = delete;

 private:
  std::optional<FolderInputs> inputs_before_;
  std::optional<std::string> machine_before_;
};

}  // namespace sarnovel::platform::testing
