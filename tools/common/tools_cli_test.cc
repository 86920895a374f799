// sncli, snreport and snvirus run as a user runs them: real child processes on real folders,
// their exit codes and the lines they write on standard error.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/sys/child_process.h"
#include "platform/testing/child_checks.h"
#include "platform/testing/reachable_copy.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace {

using sarnovel::platform::ChildProcess;
using sarnovel::platform::ChildSpawnOptions;
using sarnovel::platform::testing::ReachableCopy;
using sarnovel::platform::testing::ReportAsNobody;
using sarnovel::platform::testing::TempTree;

constexpr char kMarker[] = "BREVALO-TOOLS-TEST-MARKER-7c19";

struct ToolRun {
  int exit_code = -1;
  bool signalled = false;
  std::string out;
  std::string err;
};

// Reads both pipes to their end.
void Drain(int out_fd, int err_fd, std::string* out, std::string* err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

// A started tool with its output on pipes.
struct Started {
  ChildProcess child;
  int out_fd = -1;
  int err_fd = -1;
  std::string failure;
};

Started Start(const std::vector<std::string>& argv, const std::string& cwd) {
  Started s;
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    s.failure = "pipe failed";
    return s;
  }
  ChildSpawnOptions options;
  options.argv = argv;
  options.stdout_fd = out[1];
  options.stderr_fd = err[1];
  options.working_folder = cwd;
  const uint32_t started = s.child.Start(options);
  ::close(out[1]);
  ::close(err[1]);
  s.out_fd = out[0];
  s.err_fd = err[0];
  if (started != 0) s.failure = "start failed: " + std::to_string(started);
  return s;
}

ToolRun Finish(Started s) {
  ToolRun run;
  Drain(s.out_fd, s.err_fd, &run.out, &run.err);
  if (!s.failure.empty()) {
    run.err = s.failure;
    return run;
  }
  s.child.Wait(-1);
  run.exit_code = s.child.exit_code();
  run.signalled = s.child.signalled();
  return run;
}

ToolRun RunTool(const std::vector<std::string>& argv, const std::string& cwd = {}) { return Finish(Start(argv, cwd)); }

// The same as nobody, for permission checks (the tests run as root). The tool, the engine and
// the worker run from copies nobody can reach: the build may sit in a private folder.
ToolRun RunToolAsNobody(std::vector<std::string> argv, const std::string& cwd = {}) {
  const ReachableCopy reachable;
  // sncli finds the engine at $ORIGIN/../engine, snvirus beside itself, snreport where it was built.
  const std::string engine = reachable.Add(ENGINE_PATH);
  const std::string tool = argv[0];
  const std::string beside = tool.substr(0, tool.rfind('/')) + "/libsarnovel_core.so";
  if (::access(beside.c_str(), F_OK) == 0) reachable.Add(beside);
  for (std::string& arg : argv) {
    if (arg == tool || arg == WORKER_PATH) arg = reachable.Add(arg);
  }
  const std::string report = ReportAsNobody([&] {
    ::setenv("LD_LIBRARY_PATH", engine.substr(0, engine.rfind('/')).c_str(), 1);
    const ToolRun run = RunTool(argv, cwd);
    return std::to_string(run.exit_code) + "\n" + run.err;
  });
  ToolRun run;
  const size_t newline = report.find('\n');
  if (newline == std::string::npos) {
    run.err = report;
    return run;
  }
  run.exit_code = std::atoi(report.substr(0, newline).c_str());
  run.err = report.substr(newline + 1);
  return run;
}

// Whether `err` is the one line `start` + "N of the limit of LIMIT open files were free at its
// start, which may be too few (ulimit -n)", N no more than the limit: how many were free as the
// run started moves with what the tool has open by then.
bool LimitLine(const std::string& err, const std::string& start, const std::string& limit) {
  const std::string end =
      " of the limit of " + limit + " open files were free at its start, which may be too few (ulimit -n)\n";
  if (!err.starts_with(start) || !err.ends_with(end) || err.size() <= start.size() + end.size()) return false;
  const std::string free = err.substr(start.size(), err.size() - start.size() - end.size());
  return free.find_first_not_of("0123456789") == std::string::npos && std::stol(free) <= std::stol(limit);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The signals a process has a handler for (the SigCgt mask of /proc/PID/status).
unsigned long long CaughtSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 16);
  }
  return 0;
}

// What descriptors 0-2 of a program started with all three closed were open on as it ended
// ("closed" for none): it runs traced, and stops in its exit while its files are still open.
struct EndState {
  std::string on[3];
  bool ended = false;
};

EndState StandardDescriptorsAtExit(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The leak checker stops the process with ptrace, which a traced process refuses.
  std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
  asan += std::string(asan.empty() ? "" : ":") + "detect_leaks=0";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    for (int fd = 0; fd <= 2; ++fd) ::close(fd);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  EndState state;
  for (std::string& on : state.on) on = "not seen";
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return state;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  while (::waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    const int event = status >> 16;
    int deliver = 0;
    if (event == PTRACE_EVENT_EXIT) {
      for (int fd = 0; fd <= 2; ++fd) {
        char target[512];
        const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        state.on[fd] = n < 0 ? "closed" : std::string(target, static_cast<size_t>(n));
      }
      state.ended = true;
    } else if (event == 0 && WSTOPSIG(status) != SIGTRAP) {
      deliver = WSTOPSIG(status);  // a signal for the program itself
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, deliver);
  }
  return state;
}

class ToolsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // An 11 MiB file without its blocks: over the large-file threshold, cheap to make.
    tree_.Folder("good/sub");
    const std::string big = tree_.Path("good/big.iso");
    ASSERT_EQ(::truncate(tree_.File("good/big.iso", 0).c_str(), 11 << 20), 0) << big;
    tree_.Write("good/clean.txt", "clean");
    tree_.Write("afile.txt", "a file");
    tree_.Folder("locked", 0000);
    tree_.Folder("home");
    tree_.Write("infected/sub/bad.txt", std::string("x ") + kMarker + " x");
    tree_.Write("infected/clean.txt", "clean");
    std::string hex;
    for (const char c : std::string(kMarker)) {
      char byte[3];
      std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(c));
      hex += byte;
    }
    tree_.Write("db/test.ndb", "Tools.Test:0:*:" + hex + "\n");
    tree_.Write("certs/clamav.crt", "test certificate\n");
    tree_.Folder("data");
    ::setenv("HOME", tree_.Path("home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", tree_.Path("data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", tree_.Path("home/.config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", tree_.Path("home/.cache").c_str(), 1);
    ::setenv("SARNOVEL_VIRUS_DB_FILE", "test.ndb", 1);
  }

  std::vector<std::string> Sncli() const { return {SNCLI_PATH, "--mode=large", "--home", tree_.Path("home")}; }
  std::vector<std::string> Snreport() const { return {SNREPORT_PATH, "--mode", "large", "--home", tree_.Path("home")}; }
  std::vector<std::string> Snvirus() const {
    return {SNVIRUS_PATH,       "scan", "--worker", WORKER_PATH, "--database=" + tree_.Path("db"), "--certs",
            tree_.Path("certs")};
  }

  TempTree tree_;
};

TEST_F(ToolsCli, RootsAreCheckedBeforeTheScan) {
  const struct {
    const char* name;
    std::vector<std::string> roots;  // "{tree}" stands for the tree's root
    bool in_tree;                    // run in the tree's folder (for relative roots)
    bool as_nobody;
    int exit_code;
    std::vector<std::string> err;  // "{tool}" stands for the tool's name
    bool scanned;                  // the good folder was scanned
    std::string good = "good";     // the folder that holds good/'s files where the kernel takes the root
  } cases[] = {
      {"missing",
       {"{tree}/none"},
       false,
       false,
       2,
       {"{tool}: {tree}/none: no such file or directory", "{tool}: no folder left to scan"},
       false},
      {"a file",
       {"{tree}/afile.txt"},
       false,
       false,
       2,
       {"{tool}: {tree}/afile.txt: not a folder", "{tool}: no folder left to scan"},
       false},
      {"mode 000 as nobody",
       {"{tree}/locked"},
       false,
       true,
       2,
       {"{tool}: {tree}/locked: cannot be read: permission denied", "{tool}: no folder left to scan"},
       false},
      {"a pseudo file system",
       {"/proc"},
       false,
       false,
       2,
       {"{tool}: /proc: a pseudo file system, which scans do not enter", "{tool}: no folder left to scan"},
       false},
      {"one good and one missing",
       {"{tree}/good", "{tree}/none"},
       false,
       false,
       3,
       {"{tool}: {tree}/none: no such file or directory"},
       true},
      {"a relative good one", {"good"}, true, false, 0, {}, true},
      // Nothing goes unscanned: a note, not a failure.
      {"one inside another",
       {"{tree}/good/sub", "{tree}/good"},
       false,
       false,
       0,
       {"{tool}: note: {tree}/good/sub: inside {tree}/good, which is scanned whole"},
       true},
      {"the same one twice",
       {"{tree}/good", "{tree}/good/../good"},
       false,
       false,
       0,
       {"{tool}: note: {tree}/good/../good: the same folder as {tree}/good, scanned once"},
       true},
      // jump leads to other/inner: ".." after it leaves other/inner, as ls takes it, so the root is
      // other/t, never real/sub/t, which its text names lexically.
      {"through a link and ..", {"{tree}/real/sub/jump/../t"}, false, false, 0, {}, true, "other/t"},
  };
  for (const char* folder : {"other/t", "real/sub/t"}) {
    ASSERT_EQ(::truncate(tree_.File(std::string(folder) + "/big.iso", 0).c_str(), 11 << 20), 0);
    tree_.Write(std::string(folder) + "/clean.txt", "clean");
  }
  tree_.Write("real/sub/t/third.txt", "a third file: three files here, two where the link leads");
  tree_.Folder("other/inner");
  tree_.Symlink(tree_.Path("other/inner"), "real/sub/jump");
  const struct {
    const char* name;
    std::vector<std::string> argv;
    std::function<std::string(const std::string&)> scanned_mark;  // in standard output when the
                                                                  // folder was scanned
  } tools[] = {
      {"sncli", Sncli(), [&](const std::string& good) { return "text1=" + tree_.Path(good + "/big.iso"); }},
      {"snreport", Snreport(), [&](const std::string& good) { return tree_.Path(good + "/big.iso"); }},
      {"snvirus", Snvirus(), [](const std::string&) { return std::string("state: Completed, 2 files, 0 threats"); }},
  };
  for (const auto& tool : tools) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(tool.name) + ": " + c.name);
      std::vector<std::string> argv = tool.argv;
      for (const std::string& root : c.roots) argv.push_back(Replace(root, "{tree}", tree_.root()));
      const std::string cwd = c.in_tree ? tree_.root() : std::string();
      const ToolRun run = c.as_nobody ? RunToolAsNobody(argv, cwd) : RunTool(argv, cwd);
      std::string expected;
      for (const std::string& line : c.err)
        expected += Replace(Replace(line, "{tree}", tree_.root()), "{tool}", tool.name) + "\n";
      EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
      EXPECT_EQ(run.err, expected);
      if (!c.as_nobody) {
        EXPECT_EQ(run.out.find(tool.scanned_mark(c.good)) != std::string::npos, c.scanned) << run.out;
      }
    }
  }
}

// With --protect a root the engine's protection covers (a system folder, a dot folder of the
// home, a link to either) gets a note and nothing under it is reported; the exit code is that of
// the scan. A root that only holds protected folders (the home) gets none, nor does any root
// without --protect.
TEST_F(ToolsCli, WithProtectEachRootLeftAloneIsNamed) {
  ASSERT_EQ(::truncate(tree_.File("home/.cache/big.iso", 0).c_str(), 11 << 20), 0);
  ASSERT_EQ(::symlink("/usr", tree_.Path("to-usr").c_str()), 0);
  const struct {
    const char* name;
    bool protect;
    std::vector<std::string> roots;  // "{tree}" stands for the tree's root
    std::vector<std::string> err;    // "{tool}" stands for the tool's name
    const char* listed;              // a file under the tree the report lists; null: none
  } cases[] = {
      {"a system folder",
       true,
       {"/usr"},
       {"{tool}: note: /usr: a protected folder, which --protect leaves alone"},
       nullptr},
      {"a link to one, beside a folder scanned",
       true,
       {"{tree}/to-usr", "{tree}/good"},
       {"{tool}: note: {tree}/to-usr: a protected folder, which --protect leaves alone"},
       "good/big.iso"},
      {"a dot folder of the home",
       true,
       {"{tree}/home/.cache"},
       {"{tool}: note: {tree}/home/.cache: a protected folder, which --protect leaves alone"},
       nullptr},
      {"the home, which holds one", true, {"{tree}/home"}, {}, nullptr},
      {"without --protect", false, {"{tree}/home/.cache"}, {}, "home/.cache/big.iso"},
  };
  const struct {
    const char* name;
    std::vector<std::string> argv;
  } tools[] = {{"sncli", Sncli()}, {"snreport", Snreport()}};
  for (const auto& tool : tools) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(tool.name) + ": " + c.name);
      std::vector<std::string> argv = tool.argv;
      if (c.protect) argv.push_back("--protect");
      for (const std::string& root : c.roots) argv.push_back(Replace(root, "{tree}", tree_.root()));
      const ToolRun run = RunTool(argv);
      std::string expected;
      for (const std::string& line : c.err)
        expected += Replace(Replace(line, "{tree}", tree_.root()), "{tool}", tool.name) + "\n";
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(run.err, expected);
      EXPECT_EQ(run.out.find(".iso") != std::string::npos, c.listed != nullptr) << run.out;
      if (c.listed != nullptr) {
        EXPECT_NE(run.out.find(tree_.Path(c.listed)), std::string::npos) << run.out;
      }
    }
  }
}

TEST_F(ToolsCli, VirusScanVerdicts) {
  const std::string threat_line =
      std::string("threat\tTools.Test.UNOFFICIAL\t") + tree_.Path("infected/sub/bad.txt") + "\t";
  // The worker, database and certificates as paths relative to "/", run from "/".
  const std::vector<std::string> relative = {SNVIRUS_PATH,
                                             "scan",
                                             "--worker",
                                             std::string(WORKER_PATH).substr(1),
                                             "--database",
                                             tree_.Path("db").substr(1),
                                             "--certs=" + tree_.Path("certs").substr(1)};
  const struct {
    const char* name;
    std::vector<std::string> argv;
    std::string root;
    int exit_code;
    std::string out;  // a part of standard output
    std::string err;  // standard error, whole
  } cases[] = {
      {"a test threat", Snvirus(), tree_.Path("infected"), 1, threat_line, ""},
      {"a clean folder", Snvirus(), tree_.Path("good"), 0, "state: Completed, 2 files, 0 threats\n", ""},
      {"a missing folder", Snvirus(), tree_.Path("none"), 2, "",
       "snvirus: " + tree_.Path("none") + ": no such file or directory\nsnvirus: no folder left to scan\n"},
      {"relative worker, database and certificates", relative, tree_.Path("infected"), 1, threat_line, ""},
      {"no worker",
       {SNVIRUS_PATH, "scan", "--worker", tree_.Path("none/worker"), "--database", tree_.Path("db")},
       tree_.Path("good"),
       2,
       "",
       "snvirus: no worker program at " + tree_.Path("none/worker") + " (give --worker PATH)\n"},
      {"a database folder that is missing",
       {SNVIRUS_PATH, "scan", "--worker", WORKER_PATH, "--database", tree_.Path("none")},
       tree_.Path("good"),
       2,
       "",
       "snvirus: virus database " + tree_.Path("none") + ": no such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = c.argv;
    argv.push_back(c.root);
    const ToolRun run = RunTool(argv, "/");
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_EQ(run.err, c.err);
  }

  // No database installed and none given: the message names where it looked.
  const ToolRun none = RunTool({SNVIRUS_PATH, "scan", "--worker", WORKER_PATH, tree_.Path("good")});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_NE(
      none.err.find("no usable virus database in " + tree_.Path("data") + "/Orvantis/Brevalo/VirusWorker/database or "),
      std::string::npos)
      << none.err;
  // The system's folder it could read is named too, with what it holds or why it is not used.
  const std::string system = tree_.Folder("clamav", 0777);
  ASSERT_EQ(::chmod(system.c_str(), 0777), 0);
  tree_.Write("home/.config/OvBrevaloTessin/config.ini", "[VirusDb]\nSystemFolder=" + system + "\n");
  const ToolRun refused = RunTool({SNVIRUS_PATH, "scan", "--worker", WORKER_PATH, tree_.Path("good")});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("; the system's ClamAV folder " + system + " is not used: " + system +
                             " can be written by others"),
            std::string::npos)
      << refused.err;
  ASSERT_EQ(::chmod(system.c_str(), 0755), 0);
  const ToolRun empty = RunTool({SNVIRUS_PATH, "scan", "--worker", WORKER_PATH, tree_.Path("good")});
  EXPECT_NE(empty.err.find("; the system's ClamAV folder " + system + " holds none\n"), std::string::npos) << empty.err;
  // A FIFO where the folder is holds nothing either, but it is refused and named with its kind.
  ASSERT_EQ(::rmdir(system.c_str()), 0);
  tree_.Fifo("clamav");
  const ToolRun fifo = RunTool({SNVIRUS_PATH, "scan", "--worker", WORKER_PATH, tree_.Path("good")});
  EXPECT_EQ(fifo.exit_code, 2);
  EXPECT_NE(
      fifo.err.find("; the system's ClamAV folder " + system + " is not used: " + system + " is a FIFO, not a folder"),
      std::string::npos)
      << fifo.err;
}

// Names a terminal would act on, or that would print alike, reach the report rows escaped: a DEL,
// the C1 control U+009B (CSI to an 8-bit terminal), a raw 0x9B of a name that is not UTF-8, a
// newline beside the four characters \x0A, a bidi control and the line and paragraph separators.
// So do the roots the check names.
TEST_F(ToolsCli, NamesInRowsAreEscapedSoNoTerminalActsOnThem) {
  const struct {
    std::string name;
    std::string printed;
  } names[] = {
      {"del\x7f.iso", "del\\x7F.iso"},
      {"csi\xc2\x9b"
       "2J.iso",
       "csi\\xC2\\x9B2J.iso"},
      {"raw\x9b"
       "2J.iso",
       "raw\\x9B2J.iso"},
      {"nl\n.iso", "nl\\x0A.iso"},
      {"lit\\x0A.iso", "lit\\\\x0A.iso"},
      // A right-to-left override would show this one as "bidi_osi.txt"; the separators break lines.
      {"bidi_\u202etxt.iso", "bidi_\\xE2\\x80\\xAEtxt.iso"},
      {"line\u2028para\u2029.iso", "line\\xE2\\x80\\xA8para\\xE2\\x80\\xA9.iso"},
      // Right-to-left letters and an emoji sequence's joiner read as they are.
      {"\u05e9\u05dc\u05d5\u05dd \U0001F468\u200d\U0001F469.iso",
       "\u05e9\u05dc\u05d5\u05dd \U0001F468\u200d\U0001F469.iso"},
  };
  for (const auto& n : names) ASSERT_EQ(::truncate(tree_.File("names/" + n.name, 0).c_str(), 11 << 20), 0);
  const std::string missing = tree_.Path("none\x9b\x1b[2J");
  const struct {
    const char* tool;
    std::vector<std::string> argv;
    std::string before;  // what precedes a printed path in its row
  } tools[] = {{"sncli", Sncli(), " text1="}, {"snreport", Snreport(), "  "}};
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.tool);
    std::vector<std::string> argv = tool.argv;
    argv.push_back(tree_.Path("names"));
    argv.push_back(missing);
    const ToolRun run = RunTool(argv);
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_EQ(run.err,
              std::string(tool.tool) + ": " + tree_.root() + "/none\\x9B\\x1B[2J: no such file or directory\n");
    // No C0 control but the lines' ends, no DEL, no C1 control, no byte outside UTF-8.
    EXPECT_TRUE(sarnovel::platform::IsValidUtf8(run.out)) << run.out;
    for (size_t i = 0; i < run.out.size(); ++i) {
      const auto byte = static_cast<unsigned char>(run.out[i]);
      const bool c1 = byte == 0xC2 && i + 1 < run.out.size() && static_cast<unsigned char>(run.out[i + 1]) < 0xA0;
      EXPECT_TRUE(run.out[i] == '\n' || (byte >= 0x20 && byte != 0x7F && !c1)) << "byte " << int{byte} << " at " << i;
    }
    for (const char* raw : {"\u202e", "\u2028", "\u2029"}) EXPECT_EQ(run.out.find(raw), std::string::npos) << run.out;
    for (const auto& n : names) {
      const std::string row = tool.before + tree_.Path("names/") + n.printed + (tool.before == "  " ? "\n" : " ");
      EXPECT_NE(run.out.find(row), std::string::npos) << row << " in\n" << run.out;
    }
  }
}

// A threat whose name is not UTF-8 reaches snvirus in display form, "bad<U+FFFD>.exe", which is
// also the name of a clean file beside it, or of five (four other foreign bytes listed first, and
// U+FFFD itself): the threat line names the threat by its own bytes, and --remove deletes it and
// keeps the clean ones.
TEST_F(ToolsCli, SnvirusNamesAndRemovesAThreatWhoseNameIsNotUtf8) {
  const std::string content = std::string("x ") + kMarker + " x";
  const struct {
    const char* folder;
    std::vector<std::string> clean;  // the look-alikes' bytes in place of the threat's 0xFF
  } cases[] = {
      {"odd", {"\xEF\xBF\xBD"}},
      {"five", {"\x80", "\x81", "\x82", "\x83", "\xEF\xBF\xBD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = c.folder;
    const std::string threat = tree_.Write(folder + "/bad\xFF.exe", content);
    std::vector<std::string> clean;
    for (const std::string& bytes : c.clean) clean.push_back(tree_.Write(folder + "/bad" + bytes + ".exe", "clean"));
    std::vector<std::string> argv = Snvirus();
    argv.push_back("--remove");
    argv.push_back(tree_.Path(folder));
    const ToolRun run = RunTool(argv);
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("threat\tTools.Test.UNOFFICIAL\t" + tree_.Path(folder + "/bad") + "\\xFF.exe\t" +
                           std::to_string(content.size()) + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("bad\xEF\xBF\xBD"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("removed 1 of 1\n"), std::string::npos) << run.out;
    EXPECT_FALSE(sarnovel::platform::testing::Exists(threat));
    for (const std::string& path : clean) {
      EXPECT_EQ(TempTree::Read(path), "clean") << path;
    }
  }
}

// Started with standard input, output and error closed, each program ends with all three on
// /dev/null: the first files it opened (a log, the settings, a download, a record) did not take
// those numbers, so no line meant for standard error went into one of them. The worker, whose
// channel they are, refuses to start without it, with its error on /dev/null.
TEST_F(ToolsCli, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  const std::string out = tree_.Path("home/fetched");
  const std::vector<std::vector<std::string>> programs = {
      {SNCLI_PATH, "--mode=large", "--home", tree_.Path("home"), tree_.Path("good")},
      {SNREPORT_PATH, "--mode", "large", "--home", tree_.Path("home"), tree_.Path("good")},
      {SNVIRUS_PATH, "scan", "--worker", WORKER_PATH, "--database=" + tree_.Path("db"), "--certs", tree_.Path("certs"),
       tree_.Path("infected")},
      {SNHTTP_PATH, "get", "http://127.0.0.1:1/", "-o", out, "--connect-timeout", "5"},
      {WORKER_PATH},
      {KESTRUP_PATH},
  };
  ::setenv("KESTRUP_RECORD", tree_.Path("home/kestrup.txt").c_str(), 1);
  ::setenv("KESTRUP_SCRIPT", "exit", 1);
  for (const std::vector<std::string>& argv : programs) {
    SCOPED_TRACE(argv[0]);
    const EndState state = StandardDescriptorsAtExit(argv);
    EXPECT_TRUE(state.ended);
    const bool worker = argv[0] == WORKER_PATH;
    for (int fd = 0; fd <= 2; ++fd) {
      EXPECT_EQ(state.on[fd], worker && fd < 2 ? "closed" : "/dev/null") << "descriptor " << fd;
    }
  }
  ::unsetenv("KESTRUP_RECORD");
  ::unsetenv("KESTRUP_SCRIPT");
}

TEST_F(ToolsCli, UsageJunkModeRulesAndCleanSelections) {
  const std::string rules_missing = tree_.Path("none.xml");
  const std::string sncli = SNCLI_PATH;
  const std::string snreport = SNREPORT_PATH;
  const std::string home = "--home=" + tree_.Path("home");
  const struct {
    const char* name;
    std::vector<std::string> argv;
    int exit_code;
    std::string err;  // a part of standard error ("" for none at all)
  } cases[] = {
      {"sncli junk with a folder",
       {sncli, "--mode", "junk", home, tree_.Path("good")},
       2,
       "sncli: junk mode scans the folders its rules file names and takes no folder: " + tree_.Path("good")},
      {"snreport junk with a folder",
       {snreport, "--mode=junk", home, tree_.Path("good")},
       2,
       "snreport: junk mode scans the folders its rules file names and takes no folder: " + tree_.Path("good")},
      {"sncli rules missing",
       {sncli, "--mode", "junk", home, "--rules", rules_missing},
       2,
       "sncli: rules file " + rules_missing + ": no such file or directory\n"},
      {"snreport rules are a folder",
       {snreport, "--mode", "junk", home, "--rules=" + tree_.Path("good")},
       2,
       "snreport: rules file " + tree_.Path("good") + ": not a file\n"},
      {"a row id that does not exist",
       {sncli, "--mode", "large", home, "--clean-rows=999", tree_.Path("good")},
       2,
       "sncli: row id 999 does not exist in this scan's report\n"},
      {"nothing selected",
       {sncli, "--mode", "junk", home, "--clean-default-selected"},
       0,
       "sncli: nothing to clean: no row is selected\n"},
      {"a flag given a value", {sncli, "--protect=1"}, 2, "sncli: --protect takes no value\n"},
      {"snvirus unknown command", {SNVIRUS_PATH, "scna"}, 2, "snvirus: unknown command: scna\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = RunTool(c.argv);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
  }
}

// Text from outside the program, with what a terminal acts on: ESC ] 2 ; ... BEL sets its title,
// 0xFF is no UTF-8, U+009B is CSI to an 8-bit terminal. Every line that echoes it carries it
// escaped, and none of those bytes raw.
constexpr char kHostile[] =
    "x\x1b]2;pwned\x07\xff\xc2\x9b"
    "2J";
constexpr char kHostilePrinted[] = "x\\x1B]2;pwned\\x07\\xFF\\xC2\\x9B2J";

// The first byte of `text` a terminal would act on, as "byte N at I"; empty when there is none.
std::string RawControl(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x9B;
    if (byte == 0x1B || byte == 0x07 || byte == 0xFF || c1)
      return "byte " + std::to_string(byte) + " at " + std::to_string(i);
  }
  return {};
}

TEST_F(ToolsCli, EveryLineThatEchoesOutsideTextEscapesIt) {
  const std::string h = kHostile;
  const std::string e = kHostilePrinted;
  const std::string sncli = SNCLI_PATH;
  const std::string snreport = SNREPORT_PATH;
  const std::string snvirus = SNVIRUS_PATH;
  // A configuration folder whose name holds the text, and one below a file, which cannot be made.
  const std::string config = tree_.Folder("config" + h);
  const std::string ini = tree_.Path("config") + e + "/OvBrevaloTessin/config.ini";
  const std::string blocked = tree_.Path("afile.txt/") + h;
  // A section name cannot hold ']'.
  const std::string section = "s" + Replace(h, "]", "[");
  const std::string section_printed = "[s" + Replace(e, "]", "[") + "]";
  // An installed database whose manifest names the text.
  const std::string store = tree_.Folder("data/Orvantis/Brevalo/VirusWorker/database/.versions/generation-t1");
  tree_.Write("data/Orvantis/Brevalo/VirusWorker/database/.versions/generation-t1/main.cvd", "db");
  tree_.Write("data/Orvantis/Brevalo/VirusWorker/database/.versions/generation-t1/virusdb.manifest.txt",
              "file_md5=0123456789abcdef0123456789abcdef\ntag=t" + h + "\nfile_name=f" + h + ".7z\n");
  tree_.Write("data/Orvantis/Brevalo/VirusWorker/database/current.generation", "generation-t1\n");
  // A resource service whose refusal quotes it (as JSON escapes; 0xFF has no place in JSON).
  const std::string key = "tool-key-of-28-printable-chr";
  tree_.Write("www/svc/Index/RudoDezuv/getResource", R"({"code":500,"msg":"x\u001b]2;pwned\u0007\u009b2J"})");
  Started server = Start({LOOPBACK_SERVER_PATH, "--tls", "--ca-out", tree_.Path("ca.pem"), "--root", tree_.Path("www"),
                          "--port-file", tree_.Path("port")},
                         "/");
  ASSERT_EQ(server.failure, "");
  std::string port;
  for (int i = 0; i < 400 && port.empty(); ++i) {
    std::ifstream in(tree_.Path("port"));
    if (!(in >> port)) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_FALSE(port.empty()) << "the loopback server did not start";
  tree_.Write("home/.config/OvBrevaloTessin/config.ini", "[Online]\nResourceBaseUrl=https://127.0.0.1:" + port +
                                                             "/svc/\nResourceServiceKey=" + key +
                                                             "\nCaFile=" + tree_.Path("ca.pem") + "\n");

  const struct {
    const char* name;
    std::vector<std::string> argv;
    std::string config_home;  // XDG_CONFIG_HOME for the run ("" for the fixture's)
    std::string says;         // a part of standard output and error
  } cases[] = {
      {"sncli unknown option", {sncli, "-" + h}, "", "sncli: unknown option: -" + e + "\n"},
      {"sncli unknown mode", {sncli, "--mode", h}, "", "sncli: unknown mode: " + e + "\n"},
      {"sncli not a row id", {sncli, "--clean-rows=" + h}, "", "sncli: not a row id: '" + e + "'\n"},
      {"snreport unknown mode", {snreport, "--mode=" + h}, "", "snreport: unknown mode: " + e + "\n"},
      {"snreport unknown sort", {snreport, "--sort", h}, "", "snreport: unknown sort: " + e + "\n"},
      {"snreport unknown option", {snreport, "--" + h}, "", "snreport: unknown option: --" + e + "\n"},
      {"snreport bad row count", {snreport, "--view", "--synthetic", h}, "", "snreport: bad row count: " + e + "\n"},
      {"snvirus unknown command", {snvirus, h}, "", "snvirus: unknown command: " + e + "\n"},
      {"snvirus scan unknown option", {snvirus, "scan", "-" + h}, "", "snvirus scan: unknown option: -" + e + "\n"},
      {"snvirus setting written",
       {snvirus, "setting", section, "k" + h, "v" + h},
       config,
       ini + ": " + section_printed + " k" + e + "=v" + e + "\n"},
      {"snvirus setting read back", {snvirus, "setting", section, "k" + h}, config, "v" + e + "\n"},
      {"snvirus setting not set",
       {snvirus, "setting", section, "m" + h},
       config,
       "snvirus setting: " + section_printed + " m" + e + " is not set in " + ini + "\n"},
      {"snvirus setting refused",
       {snvirus, "setting", section, "k" + h, " v" + h},
       config,
       "snvirus setting: " + section_printed + " k" + e + " cannot hold that value"},
      {"snvirus setting folder not made",
       {snvirus, "setting", "s", "k", "v"},
       blocked,
       "snvirus setting: cannot create " + tree_.Path("afile.txt/") + e + "/OvBrevaloTessin (error "},
      {"snvirus update without a service", {snvirus, "update"}, config, "ResourceServiceKey in " + ini + "\n"},
      {"snvirus db-active", {snvirus, "db-active"}, "", "\ntag=t" + e + "\nfile_name=f" + e + ".7z\n"},
      {"snvirus fetch refused",
       {snvirus, "fetch", tree_.Path("fetched")},
       "",
       "refresh: failed count=0 -3;x\\x1B]2;pwned\\x07\\xC2\\x9B2J\n"},
      {"snhttp output not written",
       {SNHTTP_PATH, "get", "http://127.0.0.1:1/", "-o", tree_.Path("none/") + h},
       "",
       "cannot write " + tree_.Path("none/") + e + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.config_home.empty()) ::setenv("XDG_CONFIG_HOME", c.config_home.c_str(), 1);
    const ToolRun run = RunTool(c.argv);
    ::setenv("XDG_CONFIG_HOME", tree_.Path("home/.config").c_str(), 1);
    const std::string both = run.out + run.err;
    EXPECT_EQ(RawControl(both), "") << both;
    EXPECT_NE(both.find(c.says), std::string::npos) << c.says << " in\n" << both;
  }
  server.child.Kill();
  Finish(std::move(server));
}

TEST_F(ToolsCli, HelpGoesToStandardOutputAndSaysWhatModesScan) {
  const struct {
    std::vector<std::string> argv;
    std::vector<std::string> says;
  } cases[] = {
      {{SNCLI_PATH, "--help"}, {"over 10 MiB", "rules file", "--opt=VALUE", "130 interrupted"}},
      {{SNREPORT_PATH, "-h"}, {"over 10 MiB", "rules file", "--opt=VALUE", "130 interrupted"}},
      {{SNVIRUS_PATH, "--help"}, {"scan [--remove]", "1 a threat was found", "130 interrupted"}},
      {{SNVIRUS_PATH, "scan", "--help"}, {"scan [--remove]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[0] + " " + c.argv[1]);
    const ToolRun run = RunTool(c.argv);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    for (const std::string& text : c.says) EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
}

// Under a low limit of open files a tool raises its soft limit to the hard one and visits every
// file of a tree wider and deeper than the folders its walk can hold; where not even a descriptor
// for the next folder is left, the scan fails with 3 and a line that names the limit, never a
// report of part of the tree given as the whole.
TEST_F(ToolsCli, LowLimitsOfOpenFilesVisitEveryFileOrFailWithALine) {
  const std::function<void(const std::string&, int)> grow = [&](const std::string& folder, int depth) {
    tree_.Write(folder + "/f", "");
    if (depth == 5) return;
    for (const char* name : {"x", "y", "z"}) grow(folder + "/" + name, depth + 1);
  };
  grow("wide", 0);  // 364 folders, a file in each
  const std::string root = tree_.Path("wide");
  enum Outcome {
    kEveryFile,  // 0, every file visited
    kEither,     // every file with 0, or 3 with the line: where it falls moves with the build
    kFails,      // 3 with the line
  };
  const struct {
    bool snreport;  // through the window's scan session; otherwise the engine's C interface
    const char* limits;
    Outcome outcome;
  } cases[] = {
      {false, "32:4096", kEveryFile},
      {true, "32", kEveryFile},
      // A soft limit of 5 under a hard one of 4096: the tool raises it before it opens anything.
      {false, "5:4096", kEveryFile},
      {true, "5:4096", kEveryFile},
      // Two descriptors left beside the standard three: the root and a folder below it.
      {false, "5", kEither},
      // The window's session keeps a descriptor of its own: the walk has the root's alone and can
      // hold no folder below it.
      {true, "5", kFails},
  };
  for (const auto& c : cases) {
#if defined(__SANITIZE_ADDRESS__)
    // With no descriptor left the sanitizers' type checks, which read memory through a pipe, fail
    // and stop the tool before it can say anything; the engine's walk tests keep that case.
    if (c.outcome != kEveryFile) continue;
#endif
    const std::string tool = c.snreport ? "snreport" : "sncli";
    SCOPED_TRACE(tool + " --nofile=" + c.limits);
    std::vector<std::string> argv = {"/usr/bin/prlimit", std::string("--nofile=") + c.limits};
    for (const std::string& arg : c.snreport ? Snreport() : Sncli()) argv.push_back(arg);
    argv.push_back(root);
    const ToolRun run = RunTool(argv);
    const std::string limit = std::string(c.limits).substr(0, std::string(c.limits).find(':'));
    const bool every_file = c.outcome == kEveryFile || (c.outcome == kEither && run.exit_code == 0);
    if (every_file) {
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_NE(
          run.out.find(c.snreport ? "final: state=2 result=0 files=364 " : "scan result=0 state=2 files_visited=364 "),
          std::string::npos)
          << run.out;
    } else {
      EXPECT_EQ(run.exit_code, 3) << run.err;
      EXPECT_TRUE(LimitLine(run.err, tool + ": the scan failed (result 3); ", limit)) << run.err;
      EXPECT_NE(run.out.find(c.snreport ? "final: state=4 result=3 " : "scan result=3 state=4 "), std::string::npos)
          << run.out;
    }
  }
}

// Short of descriptors a duplicate clean goes as far as its scan: over 100 pairs, at soft and
// hard limits of 6 and 7 open files and at 64 with 57 or 58 descriptors inherited beside the
// standard three, the scan lists all 200 files; the clean then leaves one file of each pair, or
// fails with 3 and a line that names the limit, and never takes both files of a pair.
TEST_F(ToolsCli, ShortOfDescriptorsADuplicateCleanLeavesOneFileOfEachPair) {
#if defined(__SANITIZE_ADDRESS__)
  // With a few descriptors free the sanitizers' type checks, which read memory through a pipe,
  // find none now and then and stop the tool before it can say anything; the engine's clean tests
  // keep the case, in children that start with the types their parent checked.
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  const struct {
    int limit;
    int inherited;
  } cases[] = {{6, 0}, {7, 0}, {64, 57}, {64, 58}};
  for (const auto& c : cases) {
    const std::string limit = std::to_string(c.limit);
    const std::string pairs = "pairs-" + limit + "-" + std::to_string(c.inherited);
    SCOPED_TRACE("--nofile=" + limit + " with " + std::to_string(c.inherited) + " inherited");
    for (int i = 0; i < 100; ++i) {
      const std::string bytes = "pair " + std::to_string(i) + "\n";
      tree_.Write(pairs + "/a" + std::to_string(i), bytes);
      tree_.Write(pairs + "/b" + std::to_string(i), bytes);
    }
    // A shell opens the inherited descriptors and starts the tool in its place.
    const ToolRun run = RunTool({"/bin/bash", "-c",
                                 "for ((fd = 3; fd < 3 + " + std::to_string(c.inherited) +
                                     "; ++fd)); do eval \"exec $fd</dev/null\"; done; exec \"$@\"",
                                 "bash", "/usr/bin/prlimit", "--nofile=" + limit, SNCLI_PATH, "--mode=dup", "--home",
                                 tree_.Path("home"), "--clean-rows", "all-but-first-per-group", tree_.Path(pairs)});
    EXPECT_NE(run.out.find("scan result=0 state=2 files_visited=200 "), std::string::npos) << run.out;
    int one_left = 0;
    int both_left = 0;
    for (int i = 0; i < 100; ++i) {
      const bool a = sarnovel::platform::testing::Exists(tree_.Path(pairs + "/a" + std::to_string(i)));
      const bool b = sarnovel::platform::testing::Exists(tree_.Path(pairs + "/b" + std::to_string(i)));
      one_left += a != b ? 1 : 0;
      both_left += a && b ? 1 : 0;
    }
    if (run.exit_code == 0) {
      EXPECT_NE(run.out.find("clean targets=100 processed=100 cleaned=100 failed=0 "), std::string::npos) << run.out;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(one_left, 100);
    } else {
      EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
      const size_t line = run.err.rfind("sncli: the clean failed");
      EXPECT_TRUE(line != std::string::npos &&
                  LimitLine(run.err.substr(line), "sncli: the clean failed (result 3); ", limit))
          << run.err;
      EXPECT_EQ(one_left + both_left, 100);
    }
  }
}

// A copy another account planted in a folder open to all is no copy that stays: the user's file
// is kept, the clean fails with 3, and the line says why: that copy is another account's.
TEST_F(ToolsCli, ADuplicateWhoseKeptCopyAnotherAccountCouldTakeStaysAndIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting another account's copy needs root";
  const std::string text = "the only copy of the text\n";
  const std::string thesis = tree_.Write("planted/docs/thesis.txt", text);
  const std::string copy = tree_.Write("planted/shared/x/copy", text);
  ASSERT_EQ(::chmod(tree_.Path("planted/shared").c_str(), 0777), 0);
  ASSERT_EQ(::chown(tree_.Path("planted/shared/x").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(copy.c_str(), 65534, 65534), 0);
  const ToolRun run = RunTool({SNCLI_PATH, "--mode=dup", "--home", tree_.Path("home"), "--clean-rows",
                               "all-but-first-per-group", tree_.Path("planted")});
  EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
  EXPECT_NE(run.out.find("clean targets=1 processed=1 cleaned=0 failed=1 "), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("sncli: " + thesis +
                         " was not removed: the copy that would stay belongs to another account than this file's "
                         "owner\n"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(sarnovel::platform::testing::Exists(thesis));
  EXPECT_TRUE(sarnovel::platform::testing::Exists(copy));
}

// While sncli pauses between its scan and its clean, the kept copy's folder is opened to all:
// the duplicate is kept and named with that reason; one that also grew by 23 bytes meanwhile is
// named as changed, as the compare refused it before it judged the kept copy.
TEST_F(ToolsCli, ADuplicateLeftInPlaceIsNamedWithItsOwnReason) {
  const struct {
    const char* name;
    bool grown;
    const char* reason;
  } cases[] = {
      {"exposed", false, "the copy that would stay could be removed or changed by another account"},
      {"grown", true, "it changed since the scan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string("the text of both copies of ") + c.name + "\n";
    tree_.Write(std::string("paused-") + c.name + "/x/a.txt", text);
    tree_.Write(std::string("paused-") + c.name + "/y/b.txt", text);
    const std::string gate = tree_.Path(std::string("gate-") + c.name);
    Started started =
        Start({SNCLI_PATH, "--mode=dup", "--home", tree_.Path("home"), "--clean-rows", "all-but-first-per-group",
               "--pause-before-clean", gate, tree_.Path(std::string("paused-") + c.name)},
              {});
    ASSERT_EQ(started.failure, "");
    // The rows are printed, flushed, before the pause: the second of the group is the one removed.
    std::string head;
    char buf[4096];
    while (head.find("\nperformance ") == std::string::npos || head.back() != '\n') {
      const ssize_t n = ::read(started.out_fd, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    std::vector<std::string> paths;
    for (size_t at = head.find(" kind=2 "); at != std::string::npos; at = head.find(" kind=2 ", at + 1)) {
      const size_t from = head.find(" text1=", at) + 7;
      paths.push_back(head.substr(from, head.find(" text2=", from) - from));
    }
    const bool two = paths.size() == 2;
    EXPECT_TRUE(two) << head;
    if (two) {
      ASSERT_EQ(::chmod(paths[0].substr(0, paths[0].rfind('/')).c_str(), 0777), 0);
      if (c.grown) std::ofstream(paths[1], std::ios::app) << "23 bytes appended later";
    }
    std::ofstream(gate) << "go";
    ToolRun run = Finish(std::move(started));
    if (!two) continue;
    run.out = head + run.out;
    EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
    EXPECT_NE(run.out.find("clean targets=1 processed=1 cleaned=0 failed=1 "), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("sncli: " + paths[1] + " was not removed: " + c.reason + "\n"), std::string::npos)
        << run.err;
    EXPECT_TRUE(sarnovel::platform::testing::Exists(paths[0]));
    EXPECT_TRUE(sarnovel::platform::testing::Exists(paths[1]));
  }
}

// Whether a failed scan names the limit goes by the descriptors free as it started, not by the
// limit alone: with all but 2 of 1,024 inherited a duplicate scan through the window's session
// fails and its line says 2 of 1,024 were free (through the engine's C interface it may list
// every file instead); with all but 1, the root cannot be opened and the scan fails the same way
// (3, never 2, the code for bad usage), at 1,024 as at 64.
TEST_F(ToolsCli, ShortOfDescriptorsAtItsStartAFailedScanSaysHowManyOfTheLimitWereFree) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  const std::function<void(const std::string&, int)> grow = [&](const std::string& folder, int depth) {
    tree_.Write(folder + "/f", "");
    if (depth == 4) return;
    for (const char* name : {"x", "y", "z"}) grow(folder + "/" + name, depth + 1);
  };
  grow("wide", 0);
  const std::string root = tree_.Path("wide");
  // Python opens the inherited descriptors (bash gives way past a few hundred) and starts the
  // tool in its place under the limit.
  constexpr char kInherit[] = R"(import os, resource, sys
limit, count = int(sys.argv[1]), int(sys.argv[2])
null = os.open("/dev/null", os.O_RDONLY)
for fd in range(3, 3 + count):
    if fd != null:
        os.dup2(null, fd)
if null < 3 + count:
    os.set_inheritable(null, True)
os.closerange(3 + count, 1 << 16)
resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
os.execv(sys.argv[3], sys.argv[3:]))";
  const struct {
    bool snreport;
    int limit;
    int inherited;
    std::string err;            // "{tool}" and "{root}" stand for the tool and the root
    bool may_complete = false;  // or 0, every file listed: where it falls moves with the build
  } cases[] = {
      {false, 1024, 1019,
       "{tool}: the scan failed (result 3); 2 of the limit of 1024 open files were free at its start, which may "
       "be too few (ulimit -n)\n",
       true},
      {true, 1024, 1019,
       "{tool}: the scan failed (result 3); 2 of the limit of 1024 open files were free at its start, which may "
       "be too few (ulimit -n)\n"},
      {false, 1024, 1020,
       "{tool}: {root}: too many open files\n{tool}: the scan failed; 1 of the limit of 1024 open files were free "
       "at its start, which may be too few (ulimit -n)\n"},
      {true, 64, 60,
       "{tool}: {root}: too many open files\n{tool}: the scan failed; 1 of the limit of 64 open files were free at "
       "its start, which may be too few (ulimit -n)\n"},
  };
  for (const auto& c : cases) {
    const std::string tool = c.snreport ? "snreport" : "sncli";
    SCOPED_TRACE(tool + " with " + std::to_string(c.inherited) + " of " + std::to_string(c.limit) + " inherited");
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kInherit, std::to_string(c.limit),
                                     std::to_string(c.inherited)};
    for (const char* arg : {c.snreport ? SNREPORT_PATH : SNCLI_PATH, "--mode=dup", "--home"}) argv.push_back(arg);
    argv.push_back(tree_.Path("home"));
    argv.push_back(root);
    const ToolRun run = RunTool(argv);
    if (c.may_complete && run.exit_code == 0) {
      EXPECT_EQ(run.err, "");
      EXPECT_NE(run.out.find("scan result=0 state=2 files_visited=121 "), std::string::npos) << run.out;
      continue;
    }
    EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
    EXPECT_EQ(run.err, Replace(Replace(c.err, "{tool}", tool), "{root}", root));
  }
}

// The reports' texts in the user's language, as the window shows them: the junk report's category
// names and the large-file report's type names, each looked up in the context the window asks
// with; Chinese only for a Chinese locale.
TEST_F(ToolsCli, ReportTextsFollowTheLocale) {
  const struct {
    const char* lang;
    const char* system_caches;
    const char* archives;  // big.iso's type
  } cases[] = {
      {"en_US.UTF-8", "System cache  ", "  Archives  "},
      {"de_DE.UTF-8", "System-Cache  ", "  Archive  "},
      {"ja_JP.UTF-8", nullptr, "  \u5727\u7e2e\u30d5\u30a1\u30a4\u30eb  "},
      {"zh_CN.UTF-8", "\u7cfb\u7edf\u7f13\u5b58  ", "  \u538b\u7f29\u5305  "},
      {"C", "System cache  ", "  Archives  "},
  };
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) ::unsetenv(name);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    ::setenv("LANG", c.lang, 1);
    if (c.system_caches) {
      const ToolRun junk = RunTool({SNREPORT_PATH, "--mode=junk", "--home", tree_.Path("home")});
      EXPECT_EQ(junk.exit_code, 0) << junk.err;
      // Each group line starts with its name.
      EXPECT_NE(junk.out.find(std::string("\n") + c.system_caches), std::string::npos) << junk.out;
    }
    // Each file line: name, type, size, path.
    std::vector<std::string> argv = Snreport();
    argv.push_back(tree_.Path("good"));
    const ToolRun large = RunTool(argv);
    EXPECT_EQ(large.exit_code, 0) << large.err;
    EXPECT_NE(large.out.find(std::string("\nbig.iso") + c.archives), std::string::npos) << large.out;
  }
  ::unsetenv("LANG");
}

// The children of `pid` (its threads' lists of them).
std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> out;
  std::ifstream tasks("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child; tasks >> child;) out.push_back(child);
  return out;
}

// SIGINT and SIGTERM cancel the scan: the tool prints the summary of what it had, says on standard
// error that it was interrupted and exits 130, where the default action would end it without a
// word. A Ctrl-C at a terminal reaches the whole
// process group, the virus worker too: the scan still ends as cancelled, with its threats so far.
TEST_F(ToolsCli, AnInterruptCancelsTheScan) {
  // The engine holds the scan once it runs, long enough for the signal to find it running.
  ::setenv("SARNOVEL_SCAN_HOLD_MS", "5000", 1);
  // The virus scan has no hold: enough files that it is still loading or scanning when the
  // signal comes.
  for (int i = 0; i < 3000; ++i) tree_.Write("many/f" + std::to_string(i), std::to_string(i));
  std::vector<std::string> sncli_dup = Sncli();
  sncli_dup[1] = "--mode=dup";
  const struct {
    const char* name;
    std::vector<std::string> argv;
    std::string root;
    int signal;
    bool to_children;  // as a terminal's Ctrl-C: the tool's children get it too
    std::string summary;
  } cases[] = {
      {"snreport SIGINT", Snreport(), "good", SIGINT, false, "final: state=3 result=5"},
      {"snreport SIGTERM", Snreport(), "good", SIGTERM, false, "final: state=3 result=5"},
      {"sncli SIGINT", Sncli(), "good", SIGINT, false, "scan result=5 state=3"},
      {"sncli SIGTERM", Sncli(), "good", SIGTERM, false, "scan result=5 state=3"},
      {"sncli duplicates SIGINT", sncli_dup, "good", SIGINT, false, "scan result=5 state=3"},
      {"snvirus SIGINT", Snvirus(), "many", SIGINT, false, "state: Cancelled, "},
      {"snvirus SIGINT to the group", Snvirus(), "many", SIGINT, true, "state: Cancelled, "},
      {"snvirus SIGTERM", Snvirus(), "many", SIGTERM, false, "state: Cancelled, "},
  };
  constexpr unsigned long long kBoth = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = c.argv;
    argv.push_back(tree_.Path(c.root));
    Started started = Start(argv, {});
    ASSERT_EQ(started.failure, "");
    // Signalled once its handlers are in place (or, without them, once it has had time to start).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((CaughtSignals(started.child.pid()) & kBoth) != kBoth && std::chrono::steady_clock::now() < give_up &&
           !started.child.Wait(20)) {
    }
    if (c.to_children) {
      // The worker is started as the scan begins.
      while (Children(started.child.pid()).empty() && std::chrono::steady_clock::now() < give_up &&
             !started.child.Wait(20)) {
      }
      for (const pid_t child : Children(started.child.pid())) ::kill(child, c.signal);
    }
    if (!started.child.ended()) ::kill(started.child.pid(), c.signal);
    const ToolRun run = Finish(std::move(started));
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.exit_code, 130) << run.out << run.err;
    EXPECT_NE(run.out.find(c.summary), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(": interrupted: the scan was cancelled"), std::string::npos) << run.err;
  }
  ::unsetenv("SARNOVEL_SCAN_HOLD_MS");
}

// snvirus without /proc --------------------------------------------------------------------

// Runs `argv` in a child with a private mount namespace where an empty file system hides /proc.
// The child is made with fork and execve: starting a program goes through /proc otherwise. Exit
// code 125: no such namespace could be made. The one file left there is self/environ, where a
// sanitizer reads its options before the program runs: the leak check, which needs /proc, is
// turned off through it.
ToolRun RunWithoutProc(const std::vector<std::string>& argv) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.emplace_back(*e);
  }
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0");  // LSan reads /proc
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::string environ_file;
  for (const std::string& e : env) environ_file.append(e).push_back('\0');
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0 || ::mkdir("/proc/self", 0755) != 0) {
      ::_exit(125);
    }
    const int environ_fd = ::open("/proc/self/environ", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (environ_fd < 0 || ::write(environ_fd, environ_file.data(), environ_file.size()) < 0) ::_exit(125);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ToolRun run;
  Drain(out[0], err[0], &run.out, &run.err);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    run.signalled = WIFSIGNALED(status);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return run;
}

// Without /proc snvirus cannot find its own folder, start its worker or load its engine: a scan
// and a removal end at once with one line that says why, as the window and snreport do.
TEST_F(ToolsCli, SnvirusWithoutProcSaysItCannotFindItsOwnFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "hiding /proc needs a mount namespace (root)";
  std::vector<std::string> remove = Snvirus();
  remove.push_back("--remove");
  const struct {
    const char* name;
    std::vector<std::string> argv;
  } rows[] = {{"scan", Snvirus()}, {"scan --remove", remove}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> argv = row.argv;
    argv.push_back(tree_.Path("infected"));
    const ToolRun run = RunWithoutProc(argv);
    ASSERT_NE(run.exit_code, 125) << "no mount namespace";
    EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
    // A sanitizer build adds its own lines ("==PID==...") about what it could not read there.
    std::string said;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("==", 0) != 0) said += line + "\n";
    }
    EXPECT_EQ(said, "snvirus: it cannot find its own folder (is /proc mounted?)\n") << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(sarnovel::platform::testing::Exists(tree_.Path("infected/sub/bad.txt")));
  }
}

}  // namespace
