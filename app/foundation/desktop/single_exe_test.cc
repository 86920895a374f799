#include "app/foundation/desktop/single_exe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/foundation/desktop/user_runtime_folder.h"
#include "platform/sys/debug_output.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"
#include "platform/win/input_state.h"
#include "platform/win/test_window.h"

extern char** environ;

namespace sarnovel {
namespace {

namespace pw = platform;
using std::chrono::milliseconds;

// GoogleTest builds a new fixture object for each test, so every test gets its own runtime folder
// and a lock held in one cannot make a check fail in another.
class SingleExeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pw::ResetInputStateForTesting();
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }
  const pw::testing::TempTree runtime_tree_{0700};  // a runtime folder is private to its user
  // Must stay declared after runtime_tree_: members are initialised in declaration order and this
  // one reads the tree's root.
  const std::string runtime_ = runtime_tree_.root();
};

// An empty stem means the name is refused. Namespace prefixes are cut before the slash rule
// applies, so "Local\MUTEX_SARNOVEL" passes while "a/b" does not, and other text becomes UTF-8.
TEST(MutexFileStemTest, NamesBecomePlainFileNames) {
  struct Case {
    const char* name;
    std::u16string mutex;
    std::string stem;
  } cases[] = {
      {"plain", u"MUTEX_SARNOVEL", "MUTEX_SARNOVEL"},
      {"local namespace", u"Local\\MUTEX_SARNOVEL", "MUTEX_SARNOVEL"},
      {"global namespace", u"Global\\M", "M"},
      {"slash refused", u"a/b", ""},
      {"dot-dot refused", u"..", ""},
      {"empty refused", u"", ""},
      {"wide text", u"互斥", "\xE4\xBA\x92\xE6\x96\xA5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MutexFileStem(c.mutex), c.stem);
  }
}

// The folder's own rules (private, ours, no planted links) are tested with the platform's folders.
TEST_F(SingleExeTest, LockAndSocketLiveInTheRuntimeFolder) {
  std::string folder, error;
  ASSERT_TRUE(UserRuntimeFolder(&folder, &error)) << error;
  EXPECT_EQ(folder, runtime_);
}

// Takes one lock through winning, refusal and release with two objects in the same process, so the
// lock has to tell objects apart and not just processes.
TEST_F(SingleExeTest, OnlyTheFirstCheckWinsAndAgainAfterRelease) {
  CSingleExe first(u"MUTEX_TEST", u"", u"");
  EXPECT_TRUE(first.Check());
  EXPECT_TRUE(first.Check()) << "a second check releases the first lock before taking it again";
  CSingleExe second(u"MUTEX_TEST", u"", u"");
  // With the default flag of 1 a refused check would go looking for the running window; 0 makes it
  // return at once, which the 500 ms bound below checks.
  second.SetActivate(0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(second.Check());
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(500)) << "flag 0 does not search";
  EXPECT_NE(second.GetMutexHandle(), nullptr) << "the second keeps its handle too";
  EXPECT_TRUE(first.Release());
  // The object that was refused earlier can win later; no new object is needed once the holder has
  // released.
  EXPECT_TRUE(second.Check());
  CSingleExe other_name(u"MUTEX_OTHER", u"", u"");
  EXPECT_TRUE(other_name.Check());
  // A name without a usable stem gives false although nobody holds it. That differs from an
  // unusable folder, where the check is skipped and gives true.
  CSingleExe unusable(u"bad/name", u"", u"");
  EXPECT_FALSE(unusable.Check());
}

// The extra thread plays the running instance and the test's own thread the later start. The
// window handle crosses over through the promise, and the stop flag ends the first thread's
// message pump.
TEST_F(SingleExeTest, ASecondInstanceBringsTheRunningWindowForward) {
  std::promise<pw::HWND> made;
  std::atomic<bool> stop{false};
  // Lock, window and pump share this thread because the listener serves requests on the thread
  // that started it, and only while that thread waits for messages.
  std::thread running([&] {
    CSingleExe first(u"MUTEX_SARNOVEL", u"MainClsTest", u"Brevalo");
    ASSERT_TRUE(first.Check());
    pw::testing::TestWindow main(pw::WS_POPUP, 0, nullptr, u"Brevalo", {0, 0, 100, 100}, u"MainClsTest");
    // Starts minimised and inactive, so that both final assertions, foreground and not iconic,
    // need a real change to pass.
    pw::ShowWindow(main.hwnd(), pw::SW_SHOWMINNOACTIVE);
    made.set_value(main.hwnd());
    pw::testing::PumpUntil([&] { return stop.load(); });
  });
  // Waits until the window exists and is minimised; a request sent earlier would find no window to
  // bring forward.
  pw::HWND main = made.get_future().get();
  // A visible window of this thread takes the foreground first, so the running instance's window
  // can hold it at the end only through the activation.
  pw::testing::TestWindow elsewhere(pw::WS_POPUP | pw::WS_VISIBLE);
  ASSERT_EQ(pw::GetForegroundWindow(), elsewhere.hwnd());

  // Connections that never say anything do not keep the running instance from answering.
  std::string folder, error;
  ASSERT_TRUE(UserRuntimeFolder(&folder, &error)) << error;
  std::vector<int> silent;
  // The listener reads at most 16 connections at once, so at least 24 of these 40 have to be
  // dropped before the last one gets a slot.
  for (int i = 0; i < 40; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/MUTEX_SARNOVEL.sock", folder.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    silent.push_back(fd);
  }
  CSingleExe second(u"MUTEX_SARNOVEL", u"MainClsTest", u"Brevalo");
  second.SetTimeout(CSingleExe::kShortTimeoutMs);
  EXPECT_FALSE(second.Check());
  // Closed only after the check has returned, so the silent connections are held open during the
  // whole request.
  for (int fd : silent) ::close(fd);
  EXPECT_EQ(pw::GetForegroundWindow(), main);
  EXPECT_FALSE(pw::IsIconic(main));

  // The lock is still held, so the result is false as before, but no window has this title. Each
  // attempt therefore ends without an activation and the check goes on until its 300 ms are used
  // up.
  CSingleExe wrong_title(u"MUTEX_SARNOVEL", u"MainClsTest", u"Other");
  wrong_title.SetTimeout(300);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wrong_title.Check());
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(300)) << "polls until the time-out";
  // Has to come before the join: the thread's pump runs until it sees this flag.
  stop = true;
  running.join();
}

// Without XDG_RUNTIME_DIR the lock lives in /tmp/brevalo-<uid>, which another local user can
// make first. A folder that cannot be used safely turns the check off; it never reads as a
// running instance, which would keep the program from ever starting.
TEST(SingleExeRuntimeFolderTest, AnUnsafeRuntimeFolderMeansNoCheckNeverASecondInstance) {
  struct Case {
    const char* name;
    // Sets up the obstacle at `folder`, the path the check will work out for itself. `tmp` is
    // there for things that must lie elsewhere, such as the targets of links.
    std::function<void(const pw::testing::TempTree& tmp, const std::string& folder)> plant;
  } cases[] = {
      {"another user's folder",
       [](const pw::testing::TempTree&, const std::string& folder) {
         ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
         // Giving a folder away takes privileges, so under an ordinary user this row fails; it is
         // not skipped.
         ASSERT_EQ(0, ::chown(folder.c_str(), 65534, 65534)) << "needs root";
       }},
      {"another user's folder open to everyone",
       [](const pw::testing::TempTree&, const std::string& folder) {
         ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
         // The mode given to mkdir is cut by the umask, so the open permissions are set with a
         // separate chmod.
         ASSERT_EQ(0, ::chmod(folder.c_str(), 01777));
         ASSERT_EQ(0, ::chown(folder.c_str(), 65534, 65534)) << "needs root";
       }},
      {"a link to a private folder",
       [](const pw::testing::TempTree& tmp, const std::string& folder) {
         // The target is a private folder of our own, so the link is the only thing wrong here; a
         // check that followed it would find nothing to object to.
         ASSERT_EQ(0, ::symlink(tmp.Folder("elsewhere", 0700).c_str(), folder.c_str()));
       }},
      {"a file",
       [](const pw::testing::TempTree&, const std::string& folder) {
         // One assertion covers both calls: a failed open gives -1, and closing -1 fails as well.
         ASSERT_EQ(0, ::close(::open(folder.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)));
       }},
      // The folder is fine; the lock's own name holds something planted.
      {"a link in the lock's place",
       [](const pw::testing::TempTree& tmp, const std::string& folder) {
         ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
         // The target is an ordinary empty file that could be opened and locked, so the row passes
         // only when the link itself is refused.
         ASSERT_EQ(0, ::symlink(tmp.Write("target", "").c_str(), (folder + "/MUTEX_SQUAT.lock").c_str()));
       }},
      {"a folder in the lock's place",
       [](const pw::testing::TempTree&, const std::string& folder) {
         ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
         ASSERT_EQ(0, ::mkdir((folder + "/MUTEX_SQUAT.lock").c_str(), 0700));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Open to everyone with the sticky bit, the usual mode of /tmp.
    const pw::testing::TempTree tmp(01777);
    pw::FolderInputs in;
    // Only the temp folder is given, so the check falls back to the brevalo-<uid> folder below it,
    // where the row has planted its obstacle.
    in.tmpdir = tmp.root();
    const pw::testing::ScopedFolders folders(in);
    c.plant(tmp, tmp.Path("brevalo-" + std::to_string(::geteuid())));
    std::vector<std::u16string> lines;
    pw::SetDebugOutputSinkForTesting([&](std::u16string_view text) { lines.emplace_back(text); });
    CSingleExe first(u"MUTEX_SQUAT", u"", u"");
    EXPECT_TRUE(first.Check());
    // True together with a null handle means that the check was skipped; a start that really won
    // would hold a handle.
    EXPECT_EQ(first.GetMutexHandle(), nullptr);
    CSingleExe second(u"MUTEX_SQUAT", u"", u"");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(second.Check()) << "no check: a later start goes on too";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "nothing is asked";
    // The sink refers to `lines`, which ends with this round, so it is removed before the
    // assertion below can leave the test early.
    pw::SetDebugOutputSinkForTesting(nullptr);
    // Fatal on purpose, because the next lines read lines[0].
    ASSERT_EQ(lines.size(), 2u) << "one line per check";
    EXPECT_EQ(lines[0].rfind(u"single-instance check skipped: ", 0), 0u);
    EXPECT_EQ(lines[0].find(u'\n'), std::u16string::npos);
  }
}

// The settings are shared by the whole process. The time-out goes from 120000 ms to 3000 and back,
// and the reset also clears the window class and restores the activation flag to 1.
TEST(SingleExeGlobalsTest, ShortTimeoutAndReset) {
  InitSingleInstanceGlobals();
  EXPECT_EQ(GetSingleExeTimeout(), 120000u);
  UseShortSingleExeTimeout();
  EXPECT_EQ(GetSingleExeTimeout(), 3000u);
  SingleExeInstance().SetWindowClass(u"MainClsSARNOVEL");
  SingleExeInstance().SetWindowTitle(u"t");
  EXPECT_EQ(GetSingleExeWindowClass(), u"MainClsSARNOVEL");
  ResetSingleExeInstance();
  EXPECT_EQ(GetSingleExeTimeout(), 120000u);
  EXPECT_EQ(GetSingleExeWindowClass(), u"");
  EXPECT_EQ(SingleExeInstance().GetActivate(), 1);
}

// Two real processes of the helper program.
class SingleInstanceProcessTest : public SingleExeTest {
 protected:
  // Looks beside the running test binary, so the working directory does not matter: /out/some_test
  // gives /out/single_instance_helper. readlink adds no terminating zero, hence the explicit
  // length. An empty result makes the spawn in Start fail.
  static std::string HelperPath() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/')) + "/single_instance_helper";
  }

  // Spawns the helper with this test's runtime folder and status file. The pointers in argv and
  // envp refer to local strings, which only have to live until posix_spawn returns. A failed spawn
  // is recorded as a test failure.
  pid_t Start(const char* mode) {
    std::string helper = HelperPath();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      // An inherited entry is left out before ours is added; with two entries of the same name it
      // would be up to the reader which one counts.
      if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) env.emplace_back(*e);
    }
    env.push_back("XDG_RUNTIME_DIR=" + runtime_);
    std::vector<char*> envp;
    // Pointers are taken only once env is complete, since another push_back could move the
    // strings.
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string status = status_;
    std::string mode_text = mode;
    char* argv[] = {helper.data(), mode_text.data(), status.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv, envp.data()), 0) << helper;
    return pid;
  }

  // A file that does not exist yet reads as empty text, so polling can begin before the helper has
  // written anything.
  std::string Status() {
    std::ifstream in(status_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Polls 2000 times with 5 ms between, so it waits at least 10 seconds before giving up. The line
  // break is part of the search, so a longer line that merely begins with the text does not match.
  bool WaitForStatus(const std::string& line) {
    for (int i = 0; i < 2000; ++i) {
      if (Status().find(line + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
  }

  // Exit code, or -1 when it did not end within the generous limit (then it is killed).
  static int WaitExit(pid_t pid, milliseconds limit = milliseconds(20000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      pid_t r = waitpid(pid, &status, WNOHANG);
      // A death by signal is reported as 128 plus the signal number, so SIGKILL gives 137 and
      // cannot be mistaken for the helper's exit codes 10 and 11.
      if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      std::this_thread::sleep_for(milliseconds(5));
    }
    kill(pid, SIGKILL);
    // Collects the killed child so that no zombie stays behind; after SIGKILL this wait is short.
    waitpid(pid, &status, 0);
    return -1;
  }

  void SetUp() override {
    SingleExeTest::SetUp();
    status_ = runtime_ + "/status.txt";
  }

  std::string status_;
};

// The second start waits for "ready", which the first writes only after its window exists, so
// there is a minimised window to activate.
TEST_F(SingleInstanceProcessTest, ASecondStartActivatesTheFirstAndEnds) {
  pid_t first = Start("serve");
  ASSERT_TRUE(WaitForStatus("ready")) << Status();
  pid_t second = Start("serve");
  EXPECT_EQ(WaitExit(second), 11);
  EXPECT_EQ(WaitExit(first), 0) << "the first ends once its window was brought forward";
  // The two later lines come from two processes, in either order.
  const std::string status = Status();
  EXPECT_TRUE(status == "ready\nsecond\nactivated\n" || status == "ready\nactivated\nsecond\n") << status;
}

TEST_F(SingleInstanceProcessTest, AStartAfterTheFirstDiedWithoutCleaningUpRuns) {
  pid_t first = Start("serve");
  ASSERT_TRUE(WaitForStatus("ready")) << Status();
  kill(first, SIGKILL);
  // Also makes sure the process is gone, and its lock with it, before the next start is made.
  EXPECT_EQ(WaitExit(first), 128 + SIGKILL);
  struct stat st;
  EXPECT_EQ(stat((runtime_ + "/MUTEX_SARNOVEL.sock").c_str(), &st), 0) << "its socket file is left behind";
  // "probe" ends right after its check; "serve" would win as well but then wait for an activation
  // that never comes.
  pid_t next = Start("probe");
  EXPECT_EQ(WaitExit(next), 10);
  EXPECT_EQ(Status(), "ready\nfirst\n");
}

}  // namespace
}  // namespace sarnovel
