/*
 * Builds a throwaway folder on disk for tests and fills it with files, links, pipes, sockets and
 * very deep chains. The object owns the folder and the socket descriptors, and its destructor
 * releases both. The free functions run a check in a forked child that has dropped its user or has
 * its own mounts, so the test process keeps its own state; only the exit code comes back.
 */
#include "engine/src/fs/temp_tree.h"

#include <fcntl.h>
#include <spawn.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/text/utf.h"

extern char** environ;

namespace sarnovel::engine::testing {

TempTree::TempTree() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brevalo-fs-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's and creates the folder with mode 0700. Mode 0755
  // then lets other users in, such as the child of RunAsNobody.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  ::chmod(pattern.c_str(), 0755);
  root_ = pattern;
}

TempTree::~TempTree() {
  for (int fd : sockets_) ::close(fd);
  RemoveTree(root_);
}

std::u16string TempTree::root16() const { return platform::Utf8ToUtf16Lossless(root_); }

std::u16string TempTree::Path16(const std::string& relative) const {
  return platform::Utf8ToUtf16Lossless(Path(relative));
}

void TempTree::Folder(const std::string& relative) const { std::filesystem::create_directories(Path(relative)); }

void TempTree::File(const std::string& relative, size_t size) const {
  const std::filesystem::path path(Path(relative));
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << std::string(size, 'x');
}

// The target is stored as given, so a relative one is read from the link's own folder, not from
// the tree's root.
void TempTree::Symlink(const std::string& target, const std::string& relative) const {
  std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
  if (::symlink(target.c_str(), Path(relative).c_str()) != 0) throw std::runtime_error("symlink failed");
}

// Unlike File and Symlink, this needs the parent folder to exist already.
void TempTree::Fifo(const std::string& relative) const {
  if (::mkfifo(Path(relative).c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
}

// Steps down one folder at a time by descriptor, so the full path may exceed the length the kernel
// accepts in one call. Three levels of "d" and file "f" return "d/d/d/f", relative to the root.
std::string TempTree::DeepFile(const std::string& folder, int levels, const std::string& file,
                               const std::string& content) const {
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string relative;
  for (int i = 0; i < levels && fd >= 0; ++i) {
    ::mkdirat(fd, folder.c_str(), 0755);
    // A mkdirat that fails because the folder exists does no harm; any failure that matters shows
    // up here as a negative descriptor and ends the loop.
    const int next = ::openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    relative += folder + "/";
  }
  if (fd < 0) throw std::runtime_error("deep folder chain failed");
  const int out = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool written = out >= 0 && ::write(out, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  if (out >= 0) ::close(out);
  ::close(fd);
  if (!written) throw std::runtime_error("deep file not written");
  return relative + file;
}

void TempTree::Socket(const std::string& relative) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = Path(relative);
  // The path must leave room for its terminator in sun_path, hence >= rather than >.
  if (fd < 0 || path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("bind failed");
  sockets_.push_back(fd);
}

bool RunAsNobody(const std::function<bool()>& check) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group. Leaving through _exit keeps the child from running the parent's exit handlers.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

NamespaceRun RunInMountNamespace(const std::function<bool()>& check) {
  // A code apart from the check's 0 and 1 lets the parent tell "no namespace here" from a failed
  // check.
  constexpr int kNoNamespace = 77;
  const pid_t pid = ::fork();
  if (pid < 0) return NamespaceRun::kUnavailable;
  if (pid == 0) {
    // Making every mount private keeps the child's mounts from spreading back to the parent's
    // namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ::_exit(kNoNamespace);
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return NamespaceRun::kFailed;
  if (WEXITSTATUS(status) == kNoNamespace) return NamespaceRun::kUnavailable;
  return WEXITSTATUS(status) == 0 ? NamespaceRun::kPassed : NamespaceRun::kFailed;
}

// Called inside RunInMountNamespace, the mount disappears when the child ends.
bool BindMount(const std::string& from, const std::string& onto) {
  return ::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

void RemoveTree(const std::string& path) {
  if (path.empty()) return;
  // No shell is involved, so spaces in the path are harmless, and "--" keeps a leading '-' from
  // being read as an option.
  const char* argv[] = {"rm", "-rf", "--", path.c_str(), nullptr};
  pid_t pid;
  if (::posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
  int status = 0;
  ::waitpid(pid, &status, 0);
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link still exists.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace sarnovel::engine::testing
