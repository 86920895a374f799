#include "platform/trash/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/os/win_error.h"
#include "platform/sys/atomic_replace.h"

namespace sarnovel::platform {
namespace {

constexpr int kMaxNameAttempts = 10000;

std::string Parent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a folder owned by us with mode 0700 when missing; true when it is (now) a real
// folder that is not a link.
bool EnsurePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when the folder (not a link) belongs to us and is closed to everyone else: a folder of
// ours in a shared place that another user made (or opened) must not receive our files.
bool OwnedAndClosed(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool EnsureFolderChain(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      const std::string prefix = path.substr(0, pos);
      if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A usable trash: files/ and info/ present (created when missing) on the given device.
bool PrepareTrash(const std::string& trash, dev_t device) {
  if (!EnsurePrivateFolder(trash + "/files") || !EnsurePrivateFolder(trash + "/info")) return false;
  struct stat st;
  return ::lstat((trash + "/files").c_str(), &st) == 0 && st.st_dev == device;
}

// The highest ancestor of `path` on the same device: the mount's top folder.
std::string MountTop(const std::string& path, dev_t device) {
  std::string top = Parent(path);
  while (top != "/") {
    const std::string up = Parent(top);
    struct stat st;
    if (::lstat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    top = up;
  }
  return top;
}

// Chooses the trash for a file on `device`; *relative_to is set when Path= is kept relative
// to the mount's top folder.
bool ChooseTrash(const std::string& path, dev_t device, std::string* trash, std::string* relative_to) {
  const std::string home = HomeTrashFolder();
  if (!home.empty() && EnsureFolderChain(home) && PrepareTrash(home, device)) {
    *trash = home;
    relative_to->clear();
    return true;
  }
  const std::string top = MountTop(path, device);
  const std::string top_prefix = top == "/" ? "" : top;
  const std::string uid = std::to_string(::geteuid());
  struct stat st;
  const std::string shared = top_prefix + "/.Trash";
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
    const std::string mine = shared + "/" + uid;
    if (EnsurePrivateFolder(mine) && OwnedAndClosed(mine) && PrepareTrash(mine, device)) {
      *trash = mine;
      *relative_to = top;
      return true;
    }
  }
  const std::string own = top_prefix + "/.Trash-" + uid;
  if (EnsurePrivateFolder(own) && ::lstat(own.c_str(), &st) == 0 && st.st_uid == ::geteuid() &&
      PrepareTrash(own, device)) {
    *trash = own;
    *relative_to = top;
    return true;
  }
  return false;
}

std::string DeletionDate() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

}  // namespace

std::string HomeTrashFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::string(data) + "/Trash";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return std::string();
  return std::string(home) + "/.local/share/Trash";
}

std::string EncodeTrashPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                      b == '_' || b == '.' || b == '~' || b == '/';
    if (keep) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

TrashResult MoveToTrash(const std::string& path) { return MoveToTrashAt(AT_FDCWD, path, path); }

TrashResult MoveToTrashAt(int dirfd, const std::string& name, const std::string& path) {
  TrashResult result;
  if (path.empty() || path[0] != '/' || BaseName(path).empty() || name.empty()) {
    result.error = kErrorInvalidParameter;
    return result;
  }
  struct stat st;
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    result.error = WinErrorForPath(errno, path);
    return result;
  }
  std::string trash;
  std::string relative_to;
  if (!ChooseTrash(path, st.st_dev, &trash, &relative_to)) {
    result.error = kErrorNotSameDevice;
    return result;
  }
  std::string recorded = path;
  if (!relative_to.empty() && relative_to != "/")
    recorded = path.substr(relative_to.size() + 1);
  else if (relative_to == "/")
    recorded = path.substr(1);
  const std::string info_text =
      "[Trash Info]\nPath=" + EncodeTrashPath(recorded) + "\nDeletionDate=" + DeletionDate() + "\n";

  const std::string base = BaseName(path);
  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    const std::string trash_name = attempt == 1 ? base : base + "." + std::to_string(attempt);
    const std::string info_path = trash + "/info/" + trash_name + ".trashinfo";
    const int fd = ::open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      result.error = WinErrorFromErrno(errno);
      return result;
    }
    const bool written = WriteAll(fd, info_text) && ::fsync(fd) == 0;
    ::close(fd);
    const std::string target = trash + "/files/" + trash_name;
    // A file of that name in files/ without its info (left by another program) is not ours to replace.
    if (written && ::lstat(target.c_str(), &st) != 0 && errno == ENOENT) {
      if (::renameat(dirfd, name.c_str(), AT_FDCWD, target.c_str()) == 0) {
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {  // something new took the old name
          result.error = kErrorAlreadyExists;
          return result;
        }
        result.moved = true;
        result.trashed_as = target;
        return result;
      }
      result.error = WinErrorFromErrno(errno);
      ::unlink(info_path.c_str());
      return result;
    }
    ::unlink(info_path.c_str());
    if (!written) {
      result.error = kErrorWriteFault;
      return result;
    }
  }
  result.error = kErrorAlreadyExists;
  return result;
}

}  // namespace sarnovel::platform
