/*
 * Builds real files, links and sockets below one fresh folder and removes them through an external
 * rm. Relative names are joined to the root, and most makers create missing parents before the
 * entry itself. Failed system calls are turned into exceptions carrying the errno text. Bound
 * sockets are the one resource held open: their descriptors are collected in the tree and closed
 * before the folder is removed.
 */
#include "platform/testing/temp_tree.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/fs/scan_root.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/sys/process_spawn.h"
#include "platform/text/utf.h"

namespace sarnovel::platform::testing {
namespace {

// "/a/b" gives "/a"; "/a" and a name without a slash give an empty string.
std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// Reads errno, so it must be called right after the failing call, before another one can change
// it.
void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

TempTree::TempTree(mode_t mode, const std::string& parent) {
  const char* tmpdir = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored in favour of /tmp, so the default base does not depend on the
  // working directory.
  const std::string base = !parent.empty() ? parent : tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  std::string pattern = base + "/brevalo-test-XXXXXX";
  // mkdtemp replaces the six X characters in place, so `pattern` then holds the folder's real
  // name.
  if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp", pattern);
  root_ = ResolvedScanRoot(pattern);
  if (root_.empty()) root_ = pattern;
  // mkdtemp makes the folder 0700; chmod then sets the wanted mode without the umask taking bits
  // away.
  if (::chmod(root_.c_str(), mode) != 0) Fail("chmod", root_);
}

TempTree::~TempTree() {
  for (int fd : sockets_) ::close(fd);
  RemoveTree(root_);
}

std::string TempTree::Path(std::string_view relative) const { return root_ + "/" + std::string(relative); }

std::u16string TempTree::root16() const { return Utf8ToUtf16Lossless(root_); }

std::u16string TempTree::Path16(std::string_view relative) const { return Utf8ToUtf16Lossless(Path(relative)); }

std::string TempTree::Write(std::string_view relative, std::string_view bytes) const {
  const std::string path = Path(relative);
  const std::string parent = ParentOf(path);
  // A parent longer than the root means there are folders below it to make. For "a.txt" the parent
  // is the root itself, which already exists.
  if (parent.size() > root_.size()) CreateFolderChain(parent, 0755);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error, such as a full disk, shows in the stream
  // state tested next.
  out.close();
  if (!out) Fail("cannot write", path);
  return path;
}

std::string TempTree::File(std::string_view relative, size_t size) const {
  return Write(relative, std::string(size, 'x'));
}

std::string TempTree::Folder(std::string_view relative, mode_t mode) const {
  const std::string path = Path(relative);
  const std::string parent = ParentOf(path);
  if (parent.size() > root_.size()) CreateFolderChain(parent, 0755);
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) Fail("mkdir", path);
  return path;
}

void TempTree::Symlink(const std::string& target, std::string_view relative) const {
  const std::string path = Path(relative);
  const std::string parent = ParentOf(path);
  if (parent.size() > root_.size()) CreateFolderChain(parent, 0755);
  if (::symlink(target.c_str(), path.c_str()) != 0) Fail("symlink", path);
}

void TempTree::Fifo(std::string_view relative) const {
  if (::mkfifo(Path(relative).c_str(), 0644) != 0) Fail("mkfifo", Path(relative));
}

void TempTree::Socket(std::string_view relative) {
  const std::string path = Path(relative);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its closing NUL must both fit in sun_path, so a path exactly as long as the array
  // is refused.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket", path);
  // Stored before bind, so the destructor closes the descriptor even when bind fails and throws.
  sockets_.push_back(fd);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Fail("bind", path);
}

std::string TempTree::DeepFile(const std::string& folder, int levels, const std::string& file,
                               const std::string& content) const {
  // Holds one descriptor for the current level and steps down by single names, so no call sees the
  // whole path. With folder "d", 2 levels and file "f", the result is "d/d/f".
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string relative;
  for (int i = 0; i < levels && fd >= 0; ++i) {
    ::mkdirat(fd, folder.c_str(), 0755);
    // An existing folder opens here just as a new one does; if mkdirat truly failed, this open
    // fails, ends the loop and leads to the exception below.
    const int next = ::openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    relative += folder + "/";
  }
  if (fd < 0) Fail("deep folder chain", root_);
  const int out = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A short write counts as a failure, so the file holds all of `content` or the call throws.
  const bool written = out >= 0 && ::write(out, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  if (out >= 0) ::close(out);
  ::close(fd);
  if (!written) Fail("deep file", file);
  return relative + file;
}

std::string TempTree::Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void RemoveTree(const std::string& path) {
  if (path.empty()) return;
  SpawnedProcess child;
  // The "--" ends rm's options, so a path starting with "-" is still taken as a path.
  if (SpawnProcess("rm", {"-rf", "--", path}, SpawnStdio{}, &child) != 0) return;
  int status = 0;
  WaitForProcess(child, -1, &status);
  // Each tree removed would otherwise keep a descriptor: tests at a low limit of open files lose them.
  if (child.pidfd >= 0) ::close(child.pidfd);
}

std::string PatternBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  // Adding 1 makes seed 0 start at 1; a xorshift state of 0 would stay 0 and give only zero bytes.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each byte is the top 8 bits of the new state. From state 1 the three shifts give 270369, so
    // the first byte for seed 0 is 0.
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

}  // namespace sarnovel::platform::testing
