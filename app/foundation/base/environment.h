// What the windowed program asks of the machine it runs on, in one object that main creates and
// hands down: the clock, the variables of the process environment (and so the test hooks'
// settings), the folders it is placed in and the free space there, and the file operations and
// process starts that tests replace. The base class does the real thing; a test derives a fake
// and passes that instead.
//
// Nothing is cached: every call goes to its source at the moment it is made, so a hook switched
// while the program runs acts at its next use. All members may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/process_spawn.h"

namespace sarnovel {

class Environment {
 public:
  using Clock = std::chrono::steady_clock;

  Environment() = default;
  virtual ~Environment() = default;
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // --- clock
  virtual Clock::time_point Now() const;

  // --- variables
  // The value of `name`; none when it is unset or empty. The program's one reader of the
  // process environment.
  virtual std::optional<std::string> Variable(std::string_view name) const;
  // Set at all, even to the empty text.
  virtual bool Present(std::string_view name) const;

  // --- switches: the two ways an "on" switch is read, each asked at every call
  // The value is exactly "1" ("10", " 1" and "true" are off): the test hooks, the UI probe, the
  // motion policy and the probes' menu, tray and download switches.
  bool IsExactlyOne(std::string_view name) const;
  // The value starts with '1' and has at most seven characters (it was read into an
  // eight-character buffer, so a longer value counts as unset): the main window's caption and
  // menu switches, where "10" is on.
  bool StartsWithOne(std::string_view name) const;
  // "SARNOVEL_UI_PROBE" is exactly "1": probe documents are written and the test hooks work. The
  // one reader of that switch.
  bool UiProbeOn() const;

  // --- system queries (UTF-8 paths without a trailing '/'; empty when unknown)
  virtual std::string ProgramFolder() const;
  virtual std::string HomeFolder() const;
  // The per-user configuration and data folders (platform::ConfigHome, DataHome).
  virtual std::string ConfigHome() const;
  virtual std::string DataHome() const;
  // The per-user temporary folder (created 0700 when missing).
  virtual std::string TempFolder() const;
  // The bytes we may still write on the file system holding `path`; none when it cannot be asked.
  virtual std::optional<uint64_t> FreeBytes(const std::string& path) const;

  // --- file operations
  // Creates `path` and its missing parents; false when it is not a folder afterwards.
  virtual bool MakeFolders(const std::string& path) const;
  // Writes `bytes` to a regular file at `path`, created 0600 or truncated, never through a link.
  virtual bool WriteFile(const std::string& path, std::string_view bytes) const;

  // --- processes
  // Starts `program` with `args` as argv[1..] (platform::SpawnProcess); 0 or the errno of the
  // failed start.
  virtual int Spawn(const std::string& program, const std::vector<std::string>& args, const platform::SpawnStdio& stdio,
                    platform::SpawnedProcess* child) const;
};

// The process's own environment. Only the programs' mains take it, and hand it on; the few
// callers whose signature is fixed without an environment say why at the call.
const Environment& SystemEnvironment();

}  // namespace sarnovel
