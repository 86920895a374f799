/*
 * Takes one candidate path from the environment, then accepts it only if a check of its type,
 * owner and mode passes. An absolute XDG_RUNTIME_DIR that fails the check ends the call with
 * false; TMPDIR is not tried next. `folder` is written only on success.
 */
#include "app/foundation/user_runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sarnovel {
namespace {

bool IsPrivateFolder(const std::string& path, std::string* error) {
  struct stat st;
  // lstat looks at the entry itself, so a symbolic link fails the directory test below even when
  // it points to a directory.
  if (lstat(path.c_str(), &st) != 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = path + " is not a directory";
    return false;
  }
  if (st.st_uid != geteuid()) {
    *error = path + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    *error = path + " is open to other users";
    return false;
  }
  return true;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool UserRuntimeFolder(std::string* folder, std::string* error) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/') {
    std::string path = WithoutTrailingSlashes(xdg);
    if (!IsPrivateFolder(path, error)) return false;
    *folder = path;
    return true;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && tmp[0] == '/' ? WithoutTrailingSlashes(tmp) : "/tmp";
  // With TMPDIR "/var/tmp/" and user id 1000 this gives "/var/tmp/brevalo-1000"; a base of "/" is
  // dropped to avoid a double slash.
  std::string path = (base == "/" ? "" : base) + "/brevalo-" + std::to_string(geteuid());
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  // An existing entry may have been planted by someone else: it must be ours and closed.
  if (!IsPrivateFolder(path, error)) return false;
  *folder = path;
  return true;
}

}  // namespace sarnovel
