/*
 * Turns a scan root into an absolute path by text alone, or into its real path through realpath,
 * and tells whether it can be scanned. The check runs stat, resolving, opening, a second open of
 * "." and a file system test in that order, and returns at the first failure with that step's
 * fault.
 */
#include "platform/fs/scan_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/fs/file_system_kind.h"
#include "platform/fs/unique_fd.h"
#include "platform/text/path_text.h"
#include "platform/text/utf.h"

namespace sarnovel::platform {

std::string LexicalAbsolutePath(std::string_view path) {
  std::string text(path);
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    text = JoinPath(getcwd(cwd, sizeof(cwd)) != nullptr ? std::string_view(cwd) : std::string_view("/"), path);
  }
  std::u16string normal = NormalizePathComponents(u"/", Utf8ToUtf16Lossless(text), true);
  // The trailing separator goes but a lone "/" stays: "/a/b/../" ends as "/a", and "/.." as "/".
  if (normal.size() > 1 && normal.back() == u'/') normal.pop_back();
  return Utf16ToUtf8Lossless(normal);
}

std::string ResolvedScanRoot(std::string_view path) {
  const std::string text(path);
  // realpath takes a C string and would stop at the NUL, resolving "/a" for "/a\0b".
  if (text.find('\0') != std::string::npos) return {};
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(text.c_str(), nullptr), &::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

ScanRootCheck CheckScanRoot(const std::string& root) {
  ScanRootCheck check;
  // Clears the path too, since a root refused after resolving has it filled already.
  const auto fail = [&check](ScanRootFault fault, int error) {
    check.fault = fault;
    check.error = error;
    check.resolved.clear();
    return check;
  };
  if (root.empty()) return fail(ScanRootFault::kEmptyPath, 0);
  struct stat st;
  if (::stat(root.c_str(), &st) != 0) return fail(ScanRootFault::kNotReached, errno);
  check.resolved = ResolvedScanRoot(root);
  if (check.resolved.empty()) return fail(ScanRootFault::kUnresolved, 0);
  // stat accepts a plain file, so O_DIRECTORY is what refuses one here, with ENOTDIR.
  UniqueFd folder(::open(check.resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (!folder.valid()) return fail(ScanRootFault::kNotOpened, errno);
  // Listing needs read permission, walking into it search permission: opening "." asks for both.
  UniqueFd inside(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!inside.valid()) return fail(ScanRootFault::kNotOpened, errno);
  if (IsPseudoFileSystem(folder.get())) return fail(ScanRootFault::kPseudoFileSystem, 0);
  return check;
}

}  // namespace sarnovel::platform
