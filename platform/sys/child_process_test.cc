/*
 * Runs real children, mostly small shell scripts, to check how their end is reported, how waits
 * time out, and what a child inherits. Tests that read a child's output hand it the write end of a
 * pipe and close their own copy after the start.
 */
#include "platform/sys/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/os/win_error.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {

using testing::TempTree;
namespace {

ChildSpawnOptions Shell(const std::string& script) {
  ChildSpawnOptions options;
  options.argv = {"/bin/sh", "-c", script};
  return options;
}

// A child that ends itself with SIGTERM (15) must read as 143, so its code can't be mistaken for a
// plain exit with 7.
TEST(ChildProcessTest, ExitCodesAndSignals) {
  struct Row {
    const char* name;
    std::string script;
    int code;
    bool signalled;
  } rows[] = {
      {"zero", "exit 0", 0, false},
      {"seven", "exit 7", 7, false},
      {"killed by a signal", "kill -TERM $$", 128 + SIGTERM, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ChildProcess child;
    ASSERT_EQ(child.Start(Shell(row.script)), 0u);
    ASSERT_TRUE(child.Wait(-1));
    EXPECT_EQ(child.exit_code(), row.code);
    EXPECT_EQ(child.signalled(), row.signalled);
  }
}

TEST(ChildProcessTest, MissingProgramIsFileNotFound) {
  ChildProcess child;
  ChildSpawnOptions options;
  options.argv = {"/nonexistent/program"};
  // The failed exec comes back from the start itself, so there is no child left to wait for.
  EXPECT_EQ(child.Start(options), kErrorFileNotFound);
  EXPECT_FALSE(child.running());
}

TEST(ChildProcessTest, WaitTimesOutThenKillEndsIt) {
  ChildProcess child;
  // With exec the shell becomes the sleep, so the kill hits the sleep itself and leaves no
  // grandchild behind.
  ASSERT_EQ(child.Start(Shell("exec sleep 30")), 0u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(child.Wait(50));
  // Holds because the wait rounds its remaining time up to whole milliseconds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  child.Kill();
  ASSERT_TRUE(child.Wait(5000));
  EXPECT_EQ(child.exit_code(), 128 + SIGKILL);
}

TEST(ChildProcessTest, StandardStreamsWorkingFolderAndNoLeakedDescriptors) {
  TempTree tree;
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // Our own descriptor, open without O_CLOEXEC, must not be visible... unless passed; a
  // close-on-exec one never is. The child reports its folder, stdin and the descriptor.
  const int cloexec_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // No stdin is named, so it is /dev/null: the read fails at once and "eof" is printed.
  ChildSpawnOptions options = Shell("pwd; read line || echo eof; [ -e /proc/self/fd/" + std::to_string(cloexec_fd) +
                                    " ] && echo leaked || echo closed");
  options.stdout_fd = out[1];
  options.working_folder = tree.root();
  ChildProcess child;
  ASSERT_EQ(child.Start(options), 0u);
  ::close(out[1]);
  // Reading stops at end of file, which comes only when every copy of the write end is closed;
  // with ours still open, the loop would never end.
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  ::close(cloexec_fd);
  ASSERT_TRUE(child.Wait(-1));
  char real[PATH_MAX];
  // The expected folder is compared with its links resolved, in case the temporary root is reached
  // through one.
  ASSERT_NE(::realpath(tree.root().c_str(), real), nullptr);
  EXPECT_EQ(text, std::string(real) + "\neof\nclosed\n");
}

TEST(ChildProcessTest, NiceIsApplied) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // Niceness is set from outside after the child has started, so the script sleeps first; an
  // immediate look could see the old value. Field 19 of the stat line is the niceness.
  ChildSpawnOptions options = Shell("sleep 0.2; cut -d' ' -f19 /proc/$$/stat");
  options.stdout_fd = out[1];
  options.nice = 10;
  ChildProcess child;
  ASSERT_EQ(child.Start(options), 0u);
  ::close(out[1]);
  char buf[32] = {};
  const ssize_t n = ::read(out[0], buf, sizeof buf - 1);
  ::close(out[0]);
  ASSERT_TRUE(child.Wait(-1));
  ASSERT_GT(n, 0);
  // Relative to ours, also when the tests run under `nice`; the kernel's range ends at 19.
  EXPECT_EQ(std::atoi(buf), std::min(getpriority(PRIO_PROCESS, 0) + 10, 19));
}

TEST(ChildProcessTest, DestructorKillsAndReapsARunningChild) {
  pid_t pid;
  {
    ChildProcess child;
    ASSERT_EQ(child.Start(Shell("exec sleep 30")), 0u);
    pid = child.pid();
  }
  // Signal 0 only asks whether the process exists. A killed but unreaped child would still be
  // found, so ESRCH shows that it was reaped too.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace sarnovel::platform
