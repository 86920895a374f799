/*
 * Spawns command-line tools and waits for them, reads folder names from the environment, and
 * starts junk scans on paths widened to UTF-16 units.
 */
#include "bench_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "engine/src/scan/scan_harness.h"

extern char** environ;

namespace brevalo::bench {

std::string DataFolder(const char* variable) {
  const char* value = std::getenv(variable);
  return value == nullptr ? std::string() : std::string(value);
}

int RunTool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The array borrows the strings' own storage, so argv must stay unchanged until the spawn. It
  // needs at least one entry, since args[0] names the program.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // A child ended by a signal has no exit status, so it also gives -1.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Each byte becomes one unit without decoding, so only ASCII paths keep their meaning.
std::u16string Widen(const std::string& path) { return std::u16string(path.begin(), path.end()); }

bool RunJunkScan(sn_product_scan* scan, const std::string& home, const std::string& rules) {
  sarnovel::engine::testing::ScanRequestTexts request;
  request.mode = SN_MODE_JUNK;
  request.user_home = Widen(home);
  request.rules_path = Widen(rules);
  return sarnovel::engine::testing::StartScan(scan, request) == SN_OK;
}

}  // namespace brevalo::bench
