// The worker and ClamAV's own clamscan agree on which files of Debian's clamav-testfiles are
// threats, given the same database, limits and parsers.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/testing/temp_tree.h"
#include "virus_worker/scan/clamav_engine.h"
#include "virus_worker/test/test_database.h"
#include "virus_worker/test/worker_client.h"

// POSIX leaves this declaration to the program; Capture passes it on so the child gets this
// process's environment.
extern char** environ;

namespace sarnovel::virus::testing {
namespace {

namespace fs = std::filesystem;

// Runs a program with an argument vector and returns its standard output.
std::string Capture(const std::vector<std::string>& args) {
  int out[2];
  // Close-on-exec keeps both pipe ends out of the started program; the copy that dup2 makes as its
  // standard output stays open.
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // argv needs writable strings, and its pointers lead into this vector, so it must not change
  // until the spawn is done.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go first: while it is open, the read below would not reach the
  // end of the output.
  close(out[1]);
  // Read before waiting, because a child that fills the pipe blocks until someone reads and would
  // not exit.
  const std::string text = ReadToEnd(out[0]);
  close(out[0]);
  // After a failed spawn there is no child to wait for, and the text is empty.
  if (rc == 0) waitpid(pid, nullptr, 0);
  return text;
}

// The same limits and parsers the worker's engine uses.
std::vector<std::string> ClamscanLimits() {
  return {"--max-filesize=32M",        "--max-scansize=64M", "--max-recursion=3", "--heuristic-alerts=yes",
          "--scan-archive=yes",        "--scan-elf=yes",     "--scan-pdf=yes",    "--scan-swf=yes",
          "--scan-hwp3=yes",           "--scan-xmldocs=yes", "--scan-mail=yes",   "--scan-ole2=yes",
          "--scan-html=yes",           "--scan-pe=yes",      "--scan-onenote=no", "--scan-image=no",
          "--scan-image-fuzzy-hash=no"};
}

TEST(ClamscanParity, SameThreatsAsClamscanOnTheTestFiles) {
  // Both come with the package lists: without them the test machine is broken.
  ASSERT_TRUE(fs::is_directory(CLAMAV_TESTFILES_DIR) && !std::string(CLAMSCAN_PROGRAM).empty() &&
              std::string(CLAMSCAN_PROGRAM).find("NOTFOUND") == std::string::npos)
      << "clamav-testfiles or clamscan missing: bash scripts/install-packages.sh test";
  platform::testing::TempTree temp;
  const std::filesystem::path dir{temp.root()};
  const fs::path tree = dir / "tree";
  fs::create_directories(tree / "nested");
  for (const auto& entry : fs::directory_iterator(CLAMAV_TESTFILES_DIR))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), tree / entry.path().filename());
  // One threat and one clean file sit a folder deeper, so both scanners must descend to agree.
  WriteFile(tree / "nested" / "marker.txt", std::string("abc") + kThreatMarker);
  WriteFile(tree / "nested" / "clean.txt", "clean");

  // A signature for the code of clam.exe, which every test file wraps, packs or embeds.
  std::ifstream clam(fs::path(CLAMAV_TESTFILES_DIR) / "clam.exe", std::ios::binary);
  const std::string exe((std::istreambuf_iterator<char>(clam)), std::istreambuf_iterator<char>());
  // 0x1f8 + 0x20 = 0x218, the end of the 32 bytes cut out below; a shorter file would give a
  // shorter signature or make substr throw.
  ASSERT_GE(exe.size(), 0x218u);
  WriteTestDatabase(dir, {NdbLine("Sarnovel.Test.ClamExe", exe.substr(0x1f8, 0x20))});
  const fs::path db_file = dir / "database" / kDatabaseFile;

  // Path to threat name, in the same form as the map built from the worker's messages.
  std::map<std::string, std::string> expected;
  std::vector<std::string> args = {CLAMSCAN_PROGRAM, "--database=" + db_file.string(), "--recursive", "--infected",
                                   "--no-summary"};
  for (const auto& a : ClamscanLimits()) args.push_back(a);
  args.push_back(tree.string());
  std::istringstream lines(Capture(args));
  for (std::string line; std::getline(lines, line);) {
    // For "/t/f: X FOUND" the colon is at 4 and " FOUND" at 7, so the path is the first 4
    // characters and the name is 1 character from 6. Searching from the right keeps a path that
    // itself contains ": " whole.
    const auto colon = line.rfind(": ");
    const auto found = line.rfind(" FOUND");
    if (colon == std::string::npos || found == std::string::npos) continue;
    expected[line.substr(0, colon)] = line.substr(colon + 2, found - colon - 2);
  }
  // Without a lower bound, two empty maps would pass as agreement.
  ASSERT_GE(expected.size(), 10u) << "clamscan found too little for a meaningful comparison";

  WorkerLaunch launch;
  launch.args = {"--database", (dir / "database").string(), "--certs", (dir / "certs").string()};
  launch.env = {{kDatabaseFileVariable, kDatabaseFile}};
  WorkerClient worker(launch);
  auto ready = worker.Read();
  ASSERT_TRUE(ready);
  // The scan is requested only after the worker has announced itself ready.
  ASSERT_EQ(ready->Type(), MessageType::kReady);
  worker.Send(Message(MessageType::kStartScan, {"p", tree.string()}));
  std::vector<Message> seen;
  auto complete = worker.ReadUntil(MessageType::kComplete, &seen, std::chrono::seconds(120));
  ASSERT_TRUE(complete);
  std::map<std::string, std::string> reported;
  for (const auto& m : seen) {
    if (m.Type() == MessageType::kThreat) reported[m.fields[1]] = m.fields[2];
    // An error on any file fails the test, since a file the worker could not scan says nothing
    // about parity.
    if (m.Type() == MessageType::kError) ADD_FAILURE() << m.fields[1] << ": " << m.fields[2];
  }
  // Compares names as well as paths, so the same file found under another signature is a
  // difference too.
  EXPECT_EQ(reported, expected);
  // The map keeps one entry per path, so a threat reported twice would show up here as a higher
  // total.
  EXPECT_EQ(complete->fields[2], std::to_string(reported.size()));
  worker.Send(Message(MessageType::kShutdown, {}));
  EXPECT_EQ(worker.Wait(), 0);
}

}  // namespace
}  // namespace sarnovel::virus::testing
