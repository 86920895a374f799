/*
 * Exercises process launching, opener hand-off and local pipe servers against real programs, files
 * and sockets. Plain cases start small system programs and judge them by exit code and by what
 * comes back through pipes. The opener cases put a stub script first in PATH, and the script
 * records its arguments in a file that is read once it has ended. The socket cases point the
 * folder settings at a temporary tree, so the server's socket file lands there and a hand-written
 * client can connect to it. Environment variables and standard descriptors belong to the whole
 * process, so the tests that change them also put them back.
 */
#include "app/foundation/os_helpers/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/sys/user_folders.h"
#include "platform/testing/child_checks.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"

namespace sarnovel {
namespace {

using platform::testing::TempTree;

using platform::testing::U16;
using platform::testing::U8;

// Runs a child with its standard output into a pipe and answers what it wrote.
std::string OutputOf(const std::u16string& program, const std::vector<std::u16string>& args, uint32_t* code) {
  // Both ends are close-on-exec, so the child holds only the descriptors handed to it. The parent
  // must close its own writing end after the start, or the read loop below would never see the end
  // of the data.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
  ChildProcess child;
  child.SetStdOutput(fds[1]);
  const int started = child.Start(program, args, true);
  ::close(fds[1]);
  if (started != 0) {
    ::close(fds[0]);
    // A failed start is answered as text such as "start 2", so a comparison with the expected
    // output fails with the number in view; `code` is left untouched.
    return "start " + std::to_string(started);
  }
  // The pipe is drained before the wait: a child that writes more than the pipe holds would block,
  // and waiting for it first would never end.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  EXPECT_TRUE(child.WaitForExit(code));
  return out;
}

TEST(ChildProcessTest, StartResults) {
  TempTree tree;
  const std::string text = tree.Write("notes.txt", "just text");
  // Without a "#!" line the kernel refuses the file even with its execute bit set. The expected
  // failure shows that no shell is tried in its place.
  const std::string script = tree.Write("noshebang", "echo hi");
  ::chmod(script.c_str(), 0755);
  struct Case {
    std::u16string program;
    int result;
  };
  const Case cases[] = {
      {U16(tree.Path("missing")), ChildProcess::kFileNotFound},
      {u"brevalo-no-such-program-anywhere", ChildProcess::kFileNotFound},
      {U16(text), ChildProcess::kFailed},         // not executable
      {U16(tree.root()), ChildProcess::kFailed},  // a folder
      {U16(script), ChildProcess::kFailed},       // executable, but no program format
      {u"/bin/true", ChildProcess::kStarted},
      {u"true", ChildProcess::kStarted},  // searched in PATH
  };
  for (const Case& c : cases) {
    ChildProcess child;
    EXPECT_EQ(child.Start(c.program, {}, false), c.result) << U8(c.program);
    // A process is held exactly when the start succeeded; each failure must leave the object
    // empty.
    EXPECT_EQ(child.has_process(), c.result == 0);
  }
}

TEST(ChildProcessTest, ArgumentsArriveExactlyAndNothingElseIsInherited) {
  uint32_t code = 99;
  // printf repeats its format for each remaining argument, so every argument shows up in its own
  // brackets. The empty one must appear as "[]", and an unexpanded "$(id)" proves that no shell
  // saw the text.
  EXPECT_EQ(OutputOf(u"/usr/bin/printf", {u"[%s]", u"a b", u"\"quoted\" 'x'", u"", u"中;$(id)"}, &code),
            "[a b][\"quoted\" 'x'][][中;$(id)]");
  EXPECT_EQ(code, 0u);

  // Descriptor 3 or higher stays open across exec unless the launcher closes it, so it would show
  // up in the listing below.
  const int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec on purpose
  ASSERT_GE(leaked, 3);
  EXPECT_EQ(OutputOf(u"/bin/sh", {u"-c", u"ls /proc/$$/fd"}, &code), "0\n1\n2\n");
  ::close(leaked);
  EXPECT_EQ(OutputOf(u"/bin/sh", {u"-c", u"exit 7"}, &code), "");
  EXPECT_EQ(code, 7u);
}

TEST(ChildProcessTest, StandardInputAndErrorGoWhereAsked) {
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ChildProcess child;
  // Only input and output are set. The expected "pipederr" shows that standard error then follows
  // the output pipe.
  child.SetStdInput(in[0]);
  child.SetStdOutput(out[1]);
  ASSERT_EQ(child.Start(u"/bin/sh", {u"-c", u"cat; echo err >&2"}, true), 0);
  ::close(in[0]);
  ::close(out[1]);
  // Five bytes fit into an empty pipe, so this write cannot block although nobody has read yet.
  // Closing the writing end afterwards is what lets cat finish and the echo run.
  ASSERT_EQ(::write(in[1], "piped", 5), 5);
  ::close(in[1]);
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  EXPECT_EQ(got, "pipederr\n");
}

// The parent's own standard descriptors may be handed over crosswise.
TEST(ChildProcessTest, StandardDescriptorsCanBeSwapped) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // Copies of the real descriptors, needed to undo the redirection of the test process itself.
  const int saved0 = ::dup(0), saved1 = ::dup(1);
  ASSERT_EQ(::dup2(out[1], 0), 0);  // the parent's fd 0 is now the pipe's writing end
  ChildProcess child;
  // The child's 1 must come from the parent's 0 and its 0 from the parent's 1. Copying one
  // straight onto the other would overwrite the second source before it is used.
  child.SetStdOutput(0);
  child.SetStdInput(1);
  // The result is only checked after the descriptors are restored, since a failing ASSERT returns
  // at once and would leave the test process with the wrong input.
  const int started = child.Start(u"/bin/sh", {u"-c", u"echo swapped"}, true);
  ::dup2(saved0, 0);
  ::dup2(saved1, 1);
  ::close(saved0);
  ::close(saved1);
  ::close(out[1]);
  ASSERT_EQ(started, 0);
  uint32_t code = 9;
  EXPECT_TRUE(child.WaitForExit(10000, &code));
  char buf[32] = {};
  // "swapped" and its newline are 8 bytes; the rest of the zeroed buffer ends the text for the
  // comparison below.
  EXPECT_EQ(::read(out[0], buf, sizeof buf), 8);
  EXPECT_STREQ(buf, "swapped\n");
  ::close(out[0]);
}

TEST(ChildProcessTest, CommandLineLimit) {
  // "/bin/true" and a blank are 10 units; each argument counts itself and a blank (the last
  // one standing for the terminating character).
  const size_t room = ChildProcess::kMaxCommandLine - 10;
  // The text is 10 + (room - 1) units, one less than the limit, which leaves exactly the unit for
  // the terminator. That is the 32766 expected below.
  const std::u16string fits(room - 1, u'x');
  ChildProcess ok;
  EXPECT_EQ(ok.Start(u"/bin/true", {fits}, false), 0);
  EXPECT_EQ(ok.command_text().size(), 32766u);
  ChildProcess too_long;
  // One more unit passes the limit. The refusal must come before any process exists and must leave
  // no command text behind.
  EXPECT_EQ(too_long.Start(u"/bin/true", {fits + u"x"}, false), ChildProcess::kFailed);
  EXPECT_FALSE(too_long.has_process());
  EXPECT_EQ(too_long.command_text(), u"");
}

// Puts a stub opener in front of the real one and restores PATH afterwards. The stub runs as a
// separate process, so its findings travel through a file.
class ShellOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string stub = tree_.Write("bin/xdg-open", "");
    tree_.Folder("bin");
    // Writes the argument count and then each argument, all ended by '|'. A single argument "f"
    // gives "1|f|", so a path split at a blank would show in the count.
    tree_.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$BREVALO_STUB_OUT\"\n");
    ::chmod(tree_.Path("bin/xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    // getenv answers null for an unset variable, and a std::string cannot be built from null.
    saved_path_ = path ? path : "";
    ::setenv("PATH", (tree_.Path("bin:") + saved_path_).c_str(), 1);
    ::setenv("BREVALO_STUB_OUT", tree_.Path("stub.out").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("BREVALO_STUB_OUT");
  }
  // Waits for the stub to end before reading, because its output file is complete only then.
  std::string StubSaw(ChildProcess& child) {
    uint32_t code = 99;
    EXPECT_TRUE(child.WaitForExit(10000, &code));
    EXPECT_EQ(code, 0u);
    return TempTree::Read(tree_.Path("stub.out"));
  }
  TempTree tree_;
  std::string saved_path_;
};

TEST_F(ShellOpenTest, PathGoesToTheOpenerAsOneArgument) {
  // The blanks and the semicolon would split the name or start a second command if a shell ever
  // parsed it.
  const std::string file = tree_.Write("my file; rm -rf x.txt", "x");
  ChildProcess child;
  ASSERT_EQ(child.ShellOpen(U16(file), {u"--ignored"}), 0);
  // A count of 1 also shows that the extra parameter was not passed on; it is only kept in the
  // command text.
  EXPECT_EQ(StubSaw(child), "1|" + file + "|");
  EXPECT_EQ(child.command_text(), u"--ignored");

  ChildProcess address;
  ASSERT_EQ(address.ShellOpen(u"https://example.invalid/a b", {}), 0);
  EXPECT_EQ(StubSaw(address), "1|https://example.invalid/a b|");

  ChildProcess missing;
  EXPECT_EQ(missing.ShellOpen(U16(tree_.Path("missing.txt")), {}), ChildProcess::kFileNotFound);
}

TEST_F(ShellOpenTest, ParameterLimit) {
  const std::string file = tree_.Write("f.txt", "x");
  ChildProcess ok;
  EXPECT_EQ(ok.ShellOpen(U16(file), {std::u16string(8191, u'p')}), 0);
  // Waits for this stub to end before the next one writes to the same output file.
  StubSaw(ok);
  ChildProcess split;
  // Parameters are counted as joined text: 4000 + 1 blank + 4190 = 8191, the longest length
  // accepted.
  EXPECT_EQ(split.ShellOpen(U16(file), {std::u16string(4000, u'p'), std::u16string(4190, u'q')}), 0);
  StubSaw(split);
  ChildProcess too_long;
  EXPECT_EQ(too_long.ShellOpen(U16(file), {std::u16string(8192, u'p')}), ChildProcess::kFailed);
  EXPECT_FALSE(too_long.has_process());
}

TEST(ChildProcessTest, WaitTerminateAndClose) {
  // With no process, waiting and terminating succeed at once and the exit code stays as the caller
  // set it.
  ChildProcess never;
  uint32_t code = 42;
  EXPECT_TRUE(never.WaitForExit(&code));
  EXPECT_TRUE(never.WaitForExit(10, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(never.Terminate());

  ChildProcess sleeper;
  ASSERT_EQ(sleeper.Start(u"/bin/sleep", {u"30"}, true), 0);
  const auto t0 = std::chrono::steady_clock::now();
  // A wait that runs out answers false and must not write the code, which is still 42.
  EXPECT_FALSE(sleeper.WaitForExit(150, &code));
  // Allows 10 ms less than the asked 150 for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(140));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(sleeper.Terminate());
  EXPECT_TRUE(sleeper.WaitForExit(10000, &code));
  EXPECT_EQ(code, 1u);
  EXPECT_TRUE(sleeper.WaitForExit(&code));  // again, from what was read
  EXPECT_EQ(code, 1u);
  EXPECT_FALSE(sleeper.Terminate());  // nothing left to end

  // A child whose handle was closed does not stay a zombie.
  ChildProcess quick;
  // The child is meant to be still running when its handle is closed, so it has to be reaped
  // later, without a wait from here.
  ASSERT_EQ(quick.Start(u"/bin/sh", {u"-c", u"sleep 0.1"}, true), 0);
  const pid_t pid = quick.pid();
  quick.CloseProcessHandle();
  EXPECT_FALSE(quick.has_process());
  bool gone = false;
  for (int i = 0; i < 1000 && !gone; ++i) {
    // Signal 0 sends nothing and only asks whether the process exists. A zombie still counts as
    // existing, so ESRCH means it was reaped; the loop allows about 10 seconds.
    gone = ::kill(pid, 0) != 0 && errno == ESRCH;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

class NamedPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(tree_.root().c_str(), 0700);
    platform::FolderInputs in;
    // Runtime folder and home both lie in the temporary tree, so no socket is made in the user's
    // real folders.
    in.xdg_runtime_dir = tree_.root();
    in.home = tree_.root();
    folders_.emplace(in);
  }

  static int Connect(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field, so the zeroed last byte still ends the path.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  TempTree tree_;
  // Optional because its inputs exist only in SetUp. Declared after the tree, so it is destroyed
  // before the tree is.
  std::optional<platform::testing::ScopedFolders> folders_;
};

TEST_F(NamedPipeTest, TimeOutAndConnection) {
  NamedPipeServer server(u"\\\\.\\pipe\\brevalo_test", 0, 0, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server.GetHandle(), kInvalidHandle);
  EXPECT_EQ(server.socket_path(), tree_.Path("brevalo_test.sock"));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(server.WaitForConnection(120), kInvalidHandle);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(110));

  const int client = Connect(server.socket_path());
  ASSERT_GE(client, 0);
  // The kernel completes a connect on a listening socket before it is accepted, so even a wait of
  // 0 finds this client.
  const int conn = server.WaitForConnection(0);  // connected before the call
  ASSERT_GE(conn, 0);
  // Asking again answers the connection already held instead of waiting for another client.
  EXPECT_EQ(server.WaitForConnection(0), conn);
  ASSERT_EQ(::write(client, "hi", 2), 2);
  char buf[2];
  EXPECT_EQ(::read(conn, buf, 2), 2);
  ::close(client);

  // A second server on a live name gets no pipe; once the first is gone the name is free.
  NamedPipeServer second(u"brevalo_test", 0, 0, 1, 0, 0, 0, nullptr);
  EXPECT_EQ(second.GetHandle(), kInvalidHandle);
}

TEST_F(NamedPipeTest, NamesAndStaleSockets) {
  // The last name is only the prefix, so nothing is left to name a file after.
  for (const std::u16string bad : {u"", u"a/b", u"..", u"\\\\.\\pipe\\"}) {
    NamedPipeServer s(bad, 0, 0, 1, 0, 0, 0, nullptr);
    EXPECT_EQ(s.GetHandle(), kInvalidHandle);
  }
  // A socket file nobody listens on (a server that died) is replaced.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = tree_.Path("stale.sock");
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  // bind creates the socket file and closing the descriptor does not remove it, which leaves what
  // a dead server would.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  NamedPipeServer s(u"stale", 0, 0, 1, 0, 0, 0, nullptr);
  EXPECT_NE(s.GetHandle(), kInvalidHandle);
}

TEST_F(NamedPipeTest, PeersOfAnotherUserAreRefused) {
  NamedPipeServer server(u"brevalo_cred", 0, 0, 1, 0, 0, 0, nullptr);
  ASSERT_NE(server.GetHandle(), kInvalidHandle);
  // Let uid 65534 reach the socket, so only the credential check stands in its way.
  ::chmod(tree_.root().c_str(), 0755);
  ::chmod(server.socket_path().c_str(), 0777);
  const std::string path = server.socket_path();
  const platform::testing::NobodyChild child = platform::testing::StartAsNobody([&] {
    const int fd = Connect(path);
    if (fd < 0) return std::string("connect failed");
    char b;
    // A read of 0 is the end of the stream: the peer got in and was then dropped. Had file
    // permissions stopped it, the report would be "connect failed".
    const ssize_t n = ::read(fd, &b, 1);  // the server hangs up
    return std::string("connected, read ") + std::to_string(n);
  });
  EXPECT_EQ(server.WaitForConnection(1500), kInvalidHandle);
  EXPECT_EQ(platform::testing::FinishAsNobody(child), "connected, read 0");
}

}  // namespace
}  // namespace sarnovel
