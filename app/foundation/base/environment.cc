/*
 * Passes each question on to the C library, the file system or the platform layer and keeps no
 * answer. The switch readers go through the virtual Variable, so a derived class that replaces it
 * changes them too, while Present is a separate query that must be replaced on its own. Failed
 * queries come back as none or false.
 */
#include "app/foundation/base/environment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/fs/unique_fd.h"
#include "platform/sys/drives.h"
#include "platform/sys/user_folders.h"

namespace sarnovel {

Environment::Clock::time_point Environment::Now() const { return Clock::now(); }

std::optional<std::string> Environment::Variable(std::string_view name) const {
  // The name is copied into a string because a string_view need not end in a NUL, which getenv
  // requires.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool Environment::Present(std::string_view name) const { return std::getenv(std::string(name).c_str()) != nullptr; }

bool Environment::IsExactlyOne(std::string_view name) const {
  const std::optional<std::string> value = Variable(name);
  return value && *value == "1";
}

bool Environment::StartsWithOne(std::string_view name) const {
  const std::optional<std::string> value = Variable(name);
  // front() relies on Variable giving none for an empty value; an override has to keep that rule.
  return value && value->size() <= 7 && value->front() == '1';
}

bool Environment::UiProbeOn() const { return IsExactlyOne("SARNOVEL_UI_PROBE"); }

std::string Environment::ProgramFolder() const { return platform::ProgramFolder(); }

std::string Environment::HomeFolder() const { return platform::HomeFolder(); }

std::string Environment::ConfigHome() const { return platform::ConfigHome(); }

std::string Environment::DataHome() const { return platform::DataHome(); }

std::string Environment::TempFolder() const { return platform::UserTempFolder(); }

std::optional<uint64_t> Environment::FreeBytes(const std::string& path) const {
  uint64_t available = 0, total = 0;
  if (platform::DiskSpaceOf(path, &available, &total) != 0) return std::nullopt;
  return available;
}

bool Environment::MakeFolders(const std::string& path) const {
  // The error_code overloads do not throw on a file system error. The code itself is ignored
  // because the check below decides: an existing folder counts as success, a file at the path does
  // not.
  std::error_code ignored;
  std::filesystem::create_directories(path, ignored);
  return std::filesystem::is_directory(path, ignored);
}

bool Environment::WriteFile(const std::string& path, std::string_view bytes) const {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return false;
  while (!bytes.empty()) {
    // write may take fewer bytes than asked, so the loop drops what was written and goes on; an
    // interrupted call is repeated. An empty input skips the loop and leaves an empty file.
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

int Environment::Spawn(const std::string& program, const std::vector<std::string>& args,
                       const platform::SpawnStdio& stdio, platform::SpawnedProcess* child) const {
  return platform::SpawnProcess(program, args, stdio, child);
}

const Environment& SystemEnvironment() {
  static const Environment system;
  return system;
}

}  // namespace sarnovel
