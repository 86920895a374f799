/*
 * Prepares a private copy of the program folder with its own user folders, then starts programs as
 * child processes and collects their exit code, output and logged events. ProgramCase builds the
 * folders and derives from them the environment list that a caller hands to ProgramRun. ProgramRun
 * forks in its constructor, and its Exit, Running and destructor share the stored status, which
 * stays negative until the child has been reaped.
 */
#include "app/shell/testing/program_copy.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace sarnovel::shell::testing {

namespace fs = std::filesystem;

ProgramCase::ProgramCase(const std::string& folder, bool for_nobody) : copy_(0755, CASES_ROOT) {
  const std::string from = folder.empty() ? std::string(PROGRAM_FOLDER) : folder;
  if (for_nobody) {
    program_folder_ = reachable_.emplace().Add(from);
  } else {
    program_folder_ = copy_.Path("program");
    platform::testing::LinkOrCopy(from, program_folder_);
  }
  // The logs the built folder may hold from earlier runs are not this case's.
  fs::remove(log());
  // A copied file may be a hard link to the build's, so removing the name makes the program start
  // a new log instead of writing into the shared one. Removing a file that does not exist is not
  // an error.
  fs::remove(program_folder_ + "/virusdb-download.log.1");
  tree_.Folder("run", 0700);
  for (const char* name : {"home", "config", "data", "cache"}) tree_.Folder(name);
  // Environment() points LSAN_OPTIONS at this file.
  tree_.Write("lsan.supp",
              "leak:libfontconfig.so\nleak:pango_\nleak:g_type_register_static\n"
              "leak:g_quark_from_static_string\nleak:gdk_pixbuf_io_init\n");
}

ProgramCase::~ProgramCase() = default;

std::vector<std::string> ProgramCase::Environment(
    const std::vector<std::pair<std::string, std::string>>& changes) const {
  std::vector<std::pair<std::string, std::string>> set = {{"XDG_RUNTIME_DIR", tree_.Path("run")},
                                                          {"HOME", tree_.Path("home")},
                                                          {"XDG_CONFIG_HOME", tree_.Path("config")},
                                                          {"XDG_DATA_HOME", tree_.Path("data")},
                                                          {"XDG_CACHE_HOME", tree_.Path("cache")},
                                                          {"LSAN_OPTIONS", "suppressions=" + tree_.Path("lsan.supp")},
                                                          {"TMPDIR", tree_.root()}};
  // Changes go after the defaults so that they can override them. With {"HOME", ""} the inherited
  // HOME is skipped because the name is in the map, and the empty value is not added either, so
  // the child has no HOME.
  for (const auto& change : changes) set.push_back(change);
  std::map<std::string, std::string> chosen(set.begin(), set.end());
  for (const auto& [name, value] : set) chosen[name] = value;  // the last change of a name wins
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (chosen.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : chosen) {
    if (!value.empty()) env.push_back(name + "=" + value);  // an empty value leaves the name out
  }
  return env;
}

std::vector<std::string> ProgramCase::LogEvents(pid_t pid) const {
  std::vector<std::string> events;
  std::istringstream in(platform::testing::TempTree::Read(log()));
  // The spaces on both sides keep pid 12 from matching a line of pid 123.
  const std::string own = " pid=" + std::to_string(pid) + " ";
  for (std::string line; std::getline(in, line);) {
    if (pid != 0 && line.find(own) == std::string::npos) continue;
    const size_t start = line.find(" event=\"");
    if (start == std::string::npos) continue;
    // The searched text is 8 characters long, so the name starts at start + 8 and runs up to the
    // next quote.
    const size_t end = line.find('"', start + 8);
    events.push_back(line.substr(start + 8, end - start - 8));
  }
  return events;
}

ProgramRun::ProgramRun(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& output_file, bool nobody)
    : ProgramRun(program, args, env, output_file, StartConditions{nobody}) {}

ProgramRun::ProgramRun(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& output_file,
                       const StartConditions& start)
    : output_file_(output_file) {
  const int out = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot create " + output_file);
  // The pointers borrow from the caller's strings, and both arrays are finished before the fork,
  // so the child has nothing to allocate before execve.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    // A test that dies takes the program along, so no window stays for the next test.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Mounting needs privileges, so this comes before the drop to uid 65534. Making the mounts
    // private first keeps the empty /proc from spreading to the parent's namespace.
    if (start.without_proc &&
        (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
         ::mount("none", "/proc", "tmpfs", MS_RDONLY, nullptr) != 0)) {
      ::_exit(125);
    }
    if (start.standard_closed) {
      for (int fd = 0; fd <= 2; ++fd) ::close(fd);
    } else {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    if (start.open_files_limit != 0) {
      const rlimit limit{start.open_files_limit, start.open_files_limit};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(124);
    }
    // Groups go first and the uid last, since giving up root also gives up the right to change the
    // groups. Exit codes 124 to 127 tell which step of the start failed.
    if (start.nobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
}

ProgramRun::~ProgramRun() {
  // Once the status is stored the pid has been reaped and may belong to another process, so it
  // must not be signalled.
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool ProgramRun::Running() { return Exit(std::chrono::milliseconds(0)) == -1; }

// Polls every 20 ms and checks the child before the deadline, so a limit of 0 still makes one
// check. A child killed by SIGKILL gives 128 + 9 = 137. Later calls return the stored status
// without waiting again.
int ProgramRun::Exit(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (status_ < 0 && pid_ > 0) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

std::string ProgramRun::Output() const { return platform::testing::TempTree::Read(output_file_); }

}  // namespace sarnovel::shell::testing
