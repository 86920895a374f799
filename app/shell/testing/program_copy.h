// Test support: the windowed program run as a user would run it, each case with its own copy of
// the built program folder (files hard-linked where the file system allows, so a case may remove
// one without touching the build) and its own runtime, home and XDG folders.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/reachable_copy.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::shell::testing {

class ProgramCase {
 public:
  // The program folder `folder` (default: the built one) copied for this case; beside the build,
  // or, `for_nobody`, where uid 65534 can reach it (the build may sit in a private folder).
  explicit ProgramCase(const std::string& folder = {}, bool for_nobody = false);
  ~ProgramCase();
  ProgramCase(const ProgramCase&) = delete;
  ProgramCase& operator=(const ProgramCase&) = delete;

  const std::string& program_folder() const { return program_folder_; }
  std::string program() const { return program_folder_ + "/OvBrevaloTessin"; }
  std::string log() const { return program_folder_ + "/virusdb-download.log"; }
  // The case's folders: run (XDG_RUNTIME_DIR), home, config, data, cache.
  std::string Folder(const std::string& name) const { return tree_.Path(name); }
  const platform::testing::TempTree& tree() const { return tree_; }

  // The environment a child gets: this process's, with the case's folders, and `changes`
  // ({name, value}; an empty value removes the variable).
  std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& changes = {}) const;
  // The event names of the diagnostic log's lines, in order; only those of process `pid` when
  // it is not 0.
  std::vector<std::string> LogEvents(pid_t pid = 0) const;

 private:
  platform::testing::TempTree tree_;  // the case's own folders
  platform::testing::TempTree copy_;  // beside the build, so files can be hard-linked
  std::optional<platform::testing::ReachableCopy> reachable_;
  std::string program_folder_;
};

// How the child starts beyond its arguments and environment.
struct StartConditions {
  bool nobody = false;                 // drops to uid and gid 65534 first
  bool standard_closed = false;        // descriptors 0-2 closed (the output file then stays empty)
  unsigned long open_files_limit = 0;  // RLIMIT_NOFILE when not 0
  bool without_proc = false;           // /proc hidden under an empty folder (needs root: a mount namespace)
};

// A child process with its standard output and error in one file, killed when still running at
// the end.
class ProgramRun {
 public:
  // `nobody`: the child drops to uid and gid 65534 before it starts the program.
  ProgramRun(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& output_file, bool nobody = false);
  ProgramRun(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& output_file, const StartConditions& start);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // The exit code; 128 + the signal for a signal; -1 when it did not end in time.
  int Exit(std::chrono::milliseconds limit);
  bool Running();
  std::string Output() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string output_file_;
};

}  // namespace sarnovel::shell::testing
