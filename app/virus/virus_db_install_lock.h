// One install at a time per store: two installs sharing the one staging folder could otherwise
// leave a generation with one archive's manifest and another's main.cvd. The lock is held from
// the staging reset to the activation (or the failure that ends the install).
#pragma once

#include <chrono>
#include <string>

#include "app/virus/virus_db_file_ops.h"
#include "platform/fs/unique_fd.h"

namespace sarnovel::virus {

inline constexpr char16_t kVirusDbStoreBusy[] = u"another install of the virus database is running";
inline constexpr char16_t kVirusDbStoreForeign[] = u"virus database store is owned by another user";
inline constexpr char16_t kVirusDbStoreOpenFailed[] = u"cannot open the virus database store";

class VirusDbInstallLock {
 public:
  // Creates the root when it is missing; refuses a root or ".versions" that another user
  // owns; closes the group and other write bits of those two when they are ours, before
  // anything in the store is trusted; then takes the lock file "<root>/.install.lock",
  // waiting at most `wait`. False with one of the texts above. The root is made through `ops`.
  bool Acquire(const std::u16string& root, std::chrono::milliseconds wait, std::u16string& error_text,
               VirusDbFileOps& ops = RealVirusDbFileOps());
  void Release() { fd_.Reset(); }
  bool held() const { return fd_.valid(); }

 private:
  platform::UniqueFd fd_;
};

}  // namespace sarnovel::virus
