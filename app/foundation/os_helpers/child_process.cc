/*
 * Starts and reaps child processes, and serves one local client over a Unix-domain socket. Start
 * and ShellOpen both end in Launch, which resets the state that Wait, Terminate and
 * CloseProcessHandle share: the process, whether it was reaped, whether it was killed from here,
 * and its exit code. The exit status can be collected once only, so Wait stores it and later calls
 * answer from the copy. NamedPipeServer binds and listens in its constructor, and
 * WaitForConnection then accepts a peer and keeps it until destruction.
 */
#include "app/foundation/os_helpers/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "app/foundation/base/file_queries.h"
#include "app/foundation/desktop/user_runtime_folder.h"
#include "platform/os/unix_socket.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

// Length of the joined text with its terminating character, in UTF-16 units.
size_t JoinedLength(const std::vector<std::u16string>& parts) {
  // One extra unit per part covers the blanks between parts and the final terminator: {"ab", "c"}
  // gives 3 + 2 = 5, which is "ab c" and its end.
  size_t n = 0;
  for (const auto& p : parts) n += p.size() + 1;
  return n;
}

std::u16string Joined(const std::vector<std::u16string>& parts) {
  std::u16string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += u' ';
    out += p;
  }
  return out;
}

int StartResult(int err) {
  if (err == 0) return ChildProcess::kStarted;
  return err == ENOENT ? ChildProcess::kFileNotFound : ChildProcess::kFailed;
}

// Monotonic time, so setting the system clock neither shortens nor stretches a wait.
long long NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

ChildProcess::~ChildProcess() {
  // A process already waited for is still held, with its pidfd open. Wait then returns at once and
  // only the descriptor remains to be closed.
  if (has_process()) {
    uint32_t ignored = 0;
    Wait(-1, &ignored);
    if (process_.pidfd >= 0) ::close(process_.pidfd);
  }
}

int ChildProcess::Launch(const std::string& program, const std::vector<std::string>& args, int in, int out) {
  platform::SpawnedProcess started;
  // out is passed twice, so standard output and error share one descriptor. On failure the
  // function returns before touching process_, and a child held from earlier stays held.
  const int err = platform::SpawnProcess(program, args, platform::SpawnStdio{in, out, out}, &started);
  if (err != 0) return StartResult(err);
  // A second start forgets the first child, which is still reaped.
  if (has_process()) platform::ReapInBackground(process_);
  process_ = started;
  reaped_ = false;
  terminated_ = false;
  exit_code_ = 0;
  return kStarted;
}

int ChildProcess::Start(const std::u16string& program, const std::vector<std::u16string>& args, bool) {
  std::vector<std::u16string> parts{program};
  parts.insert(parts.end(), args.begin(), args.end());
  // Checked before command_text_ is replaced, so a refused start leaves the previous text in
  // place.
  if (JoinedLength(parts) > kMaxCommandLine) return kFailed;
  command_text_ = Joined(parts);
  std::vector<std::string> native;
  for (const auto& a : args) native.push_back(platform::Utf16ToUtf8Lossless(a));
  return Launch(ToFileSystemPath(program), native, std_input_, std_output_);
}

int ChildProcess::ShellOpen(const std::u16string& path, const std::vector<std::u16string>& args) {
  if (!args.empty() && JoinedLength(args) > kMaxShellParameters) return kFailed;
  command_text_ = Joined(args);
  const std::string target = ToFileSystemPath(path);
  // An address goes to the opener as it is; a local file must exist.
  if (target.empty()) return kFileNotFound;
  // Anything containing "://" skips the file check. lstat does not follow links, so a symbolic
  // link counts as present even if its target is gone.
  if (target.find("://") == std::string::npos) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT ? kFileNotFound : kFailed;
  }
  return Launch("xdg-open", {target}, kInvalidHandle, kInvalidHandle);
}

bool ChildProcess::Wait(int timeout_ms, uint32_t* exit_code) {
  if (!reaped_) {
    int status = 0;
    const platform::WaitResult r = platform::WaitForProcess(process_, timeout_ms, &status);
    // On a time-out neither exit_code nor the stored state changes, and the caller may wait again.
    if (r != platform::WaitResult::kExited) return false;
    reaped_ = true;
    if (WIFEXITED(status)) {
      exit_code_ = static_cast<uint32_t>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      // Both conditions are needed for 1: a SIGKILL sent by someone else reports 128 + 9 = 137,
      // and SIGTERM 128 + 15 = 143. A child that exits by itself before the kill takes effect
      // reports its own code.
      exit_code_ = terminated_ && WTERMSIG(status) == SIGKILL ? 1 : 128 + static_cast<uint32_t>(WTERMSIG(status));
    }
  }
  *exit_code = exit_code_;
  return true;
}

bool ChildProcess::WaitForExit(uint32_t* exit_code) {
  if (!has_process()) return true;
  return Wait(-1, exit_code);
}

bool ChildProcess::WaitForExit(uint32_t milliseconds, uint32_t* exit_code) {
  if (!has_process()) return true;
  // Values above INT32_MAX, such as 0xFFFFFFFF, become -1, the same limit the overload without a
  // time uses; a plain cast would not fit an int.
  const int limit = milliseconds > INT32_MAX ? -1 : static_cast<int>(milliseconds);
  return Wait(limit, exit_code);
}

bool ChildProcess::Terminate() {
  if (!has_process()) return true;
  // After reaping, the system may give the pid to another process, so no signal may be sent to it.
  if (reaped_) return false;  // already ended, like terminating a finished process
  if (::kill(process_.pid, SIGKILL) != 0) return false;
  terminated_ = true;
  return true;
}

void ChildProcess::CloseProcessHandle() {
  if (!has_process()) return;
  // A reaped child leaves only its pidfd to close, while one not yet waited for is handed over
  // whole, so it does not stay a zombie.
  if (reaped_) {
    if (process_.pidfd >= 0) ::close(process_.pidfd);
  } else {
    platform::ReapInBackground(process_);
  }
  process_ = platform::SpawnedProcess();
  reaped_ = false;
}

NamedPipeServer::NamedPipeServer(const std::u16string& name, uint32_t, uint32_t, uint32_t max_instances, uint32_t,
                                 uint32_t, uint32_t, const void*) {
  std::u16string plain = name;
  for (const std::u16string prefix : {u"\\\\.\\pipe\\", u"\\\\?\\pipe\\"}) {
    if (plain.rfind(prefix, 0) == 0) plain = plain.substr(prefix.size());
  }
  const std::string leaf = platform::Utf16ToUtf8Lossless(plain);
  // The name becomes part of a file path, so these checks keep the socket directly inside the
  // runtime folder. This return and the later ones leave listen_fd_ at kInvalidHandle.
  if (leaf.empty() || leaf.find('/') != std::string::npos || leaf.find("..") != std::string::npos) return;
  std::string folder, error;
  if (!UserRuntimeFolder(&folder, &error)) return;
  const std::string path = folder + "/" + leaf + ".sock";
  sockaddr_un addr;
  if (!platform::MakeUnixAddress(path, &addr)) return;

  // Non-blocking, so that accept4 in WaitForConnection returns at once when nobody is waiting and
  // poll can apply the time limit.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  auto bind_it = [&] { return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0; };
  bool bound = bind_it();
  if (!bound && errno == EADDRINUSE) {
    // Replace only a socket nobody listens on any more.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct stat st;
    // The order matters: connect runs only on an existing socket file, and errno is read directly
    // after it. ECONNREFUSED means the file has no listener; another error leaves the file alone.
    const bool stale = probe >= 0 && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
                       ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
    if (probe >= 0) ::close(probe);
    if (stale && ::unlink(path.c_str()) == 0) bound = bind_it();
  }
  // 0 or more than 64 gives 64, and 1 to 64 is used as it is.
  const int backlog = max_instances == 0 || max_instances > 64 ? 64 : static_cast<int>(max_instances);
  if (!bound || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return;
  }
  // Set only when bind and listen both succeeded, so the destructor unlinks only a socket file
  // this object created.
  listen_fd_ = fd;
  path_ = path;
}

NamedPipeServer::~NamedPipeServer() {
  if (connected_fd_ >= 0) ::close(connected_fd_);
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(path_.c_str());
  }
}

int NamedPipeServer::WaitForConnection(uint32_t milliseconds) {
  if (listen_fd_ < 0 || connected_fd_ >= 0) return connected_fd_;
  const long long deadline = NowMs() + milliseconds;
  for (;;) {
    // The flags leave out SOCK_NONBLOCK, and on Linux the accepted socket does not inherit it from
    // the listener, so the connection is a blocking one.
    const int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn >= 0) {
      if (platform::PeerIsSameUser(conn)) {
        connected_fd_ = conn;
        return connected_fd_;
      }
      ::close(conn);  // another user's peer
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return kInvalidHandle;
    // Tested after an accept attempt, so a time of 0 still picks up a client that is already
    // queued.
    const long long left = deadline - NowMs();
    if (left <= 0) return kInvalidHandle;
    pollfd p{listen_fd_, POLLIN, 0};
    // The remaining time is capped at 1000000 ms to fit poll's int. The loop computes it again
    // after each wake-up, so longer waits simply take several rounds, and an interrupted poll goes
    // round again too.
    if (::poll(&p, 1, static_cast<int>(left > 1000000 ? 1000000 : left)) < 0 && errno != EINTR) return kInvalidHandle;
  }
}

}  // namespace sarnovel
