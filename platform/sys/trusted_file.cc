/*
 * Opens files and folders by descriptor and accepts them only if their owner and mode pass
 * IsTrustedEntry. The open functions choose a base folder and the names below it, and a TrustWalk
 * goes down from there, opening each name relative to the folder it has just judged. Links are
 * read and followed by the walk itself, so the folders they lead through are judged too. The
 * outcome collects in one TrustVerdict: the first refusal ends the walk and names the entry at
 * fault, and the caller gets a descriptor only with a trusted verdict.
 */
#include "platform/sys/trusted_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/os/mutex.h"
#include "platform/sys/user_folders.h"
#include "platform/text/path_text.h"

namespace sarnovel::platform {
namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

Mutex g_seam_mutex;
std::function<void(const std::string&)>* g_seam GUARDED_BY(g_seam_mutex) = nullptr;

// The function is copied under the lock and run after its release. A seam may therefore replace
// itself without a deadlock, and a replacement made meanwhile cannot delete the function that is
// running.
void RunSeam(const std::string& path) {
  std::function<void(const std::string&)> seam;
  {
    MutexLock lock(g_seam_mutex);
    if (g_seam == nullptr) return;
    seam = *g_seam;
  }
  seam(path);
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives
// ".".
std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The root already ends in a slash, so adding another would give "//name".
std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Whether `folder` lies above `path` (both without trailing slashes).
bool IsStrictAncestor(const std::string& folder, const std::string& path) {
  if (folder == "/") return path != "/";
  // The slash after the prefix matters: without that test "/opt/app" would count as lying above
  // "/opt/application".
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Empty parts are dropped, so "/a//b/" gives "a" and "b", and "/" gives nothing. "." and ".." are
// kept for the walk to handle.
std::vector<std::string> Components(const std::string& text) {
  std::vector<std::string> parts;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('/', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// One walk from a judged folder down to a file (or a folder), by descriptor.
class TrustWalk {
 public:
  TrustWalk(std::string base, std::optional<uid_t> keeper) : base_(std::move(base)), keeper_(keeper) {}

  // Opens `base` by its path and judges it.
  bool Start(UniqueFd* dir) {
    // The base is opened in one step and links in its path are followed, so the folders above it
    // are not judged, only the folder the open ends on.
    dir->Reset(::open(base_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir->valid()) {
      const int error = errno;
      // ENOTDIR also names `base` itself being no folder (a file, a FIFO, a socket): that one is
      // there, of the wrong kind; only a folder on its way that is no folder leaves it missing.
      if (error == ENOTDIR) {
        UniqueFd at(::open(base_.c_str(), O_PATH | O_CLOEXEC));
        struct stat st;
        if (at.valid() && ::fstat(at.get(), &st) == 0 && !S_ISDIR(st.st_mode)) return WrongKind(at.get(), base_, true);
      }
      return Failed(base_, error, true);
    }
    return JudgeFolder(dir->get(), base_);
  }

  // Walks `names` from `dir` (at `dir_path`, already judged); the last one is the file, or
  // with `folder` the folder, that ends in `out`.
  bool Walk(UniqueFd dir, std::string dir_path, const std::vector<std::string>& names, bool folder, UniqueFd* out) {
    // A stack with the next name at the back, so that the parts of a link can be put in front of
    // the names still to come.
    std::vector<std::string> pending(names.rbegin(), names.rend());
    while (!pending.empty()) {
      // Swapped out rather than moved, and "/" below assigned as a string: g++ 12's optimised
      // builds warn falsely (-Wmaybe-uninitialized, -Wrestrict) on the other forms.
      std::string name;
      name.swap(pending.back());
      pending.pop_back();
      if (name == ".") {
        if (!pending.empty()) continue;
        // The walk ends on the folder it stands in ("x/.", a link to "/").
        if (!folder) return WrongKind(dir.get(), dir_path, false);
        return Reopen(dir.get(), ".", dir_path, true, out);
      }
      const bool last = pending.empty();
      // This text serves the verdict and the ancestor test; the open below goes by descriptor and
      // not by this path.
      const std::string entry = name == ".." ? ParentOf(dir_path) : Join(dir_path, name);
      // O_PATH with O_NOFOLLOW yields a descriptor of the link itself, so fstat shows the link and
      // not its target.
      UniqueFd at(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!at.valid()) return Failed(entry, errno, !last);
      struct stat st;
      if (::fstat(at.get(), &st) != 0) return Failed(entry, errno, !last);
      if (S_ISLNK(st.st_mode)) {
        // Read from the folder that was judged; where it leads is walked from there.
        if (++links_ > kMaxLinks) return Failed(entry, ELOOP, !last);
        char target[PATH_MAX];
        // The empty name reads the link that `at` already holds, even if the entry has been
        // replaced since. A result that fills the buffer may have been cut short and is refused.
        const ssize_t n = ::readlinkat(at.get(), "", target, sizeof target);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target)
          return Failed(entry, n < 0 ? errno : ENAMETOOLONG, !last);
        const std::string text(target, static_cast<size_t>(n));
        const std::vector<std::string> parts = Components(text);
        // An absolute target starts again at the root; a relative one goes on from `dir`, the
        // folder that holds the link.
        if (text.front() == '/') {
          dir.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
          dir_path = std::string("/");
          if (!dir.valid()) return Failed(dir_path, errno, true);
          if (!IsStrictAncestor("/", base_) && !JudgeFolder(dir.get(), dir_path)) return false;
        }
        // A link to "/" has no parts. The "." keeps the stack from running empty before anything
        // was opened for the caller.
        if (parts.empty()) pending.push_back(".");
        // Pushed in reverse, so that for "lib/x" the next name taken is "lib", then "x", then what
        // was left before the link.
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(*it);
        continue;
      }
      if (last) {
        // A device or FIFO is named without being opened.
        if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return WrongKind(at.get(), entry, false);
        return Reopen(dir.get(), name, entry, folder, out);
      }
      if (!S_ISDIR(st.st_mode)) return WrongKind(at.get(), entry, true);
      // Folders above the base are passed unjudged here just as in Start. With base "/opt/app", a
      // link to "/srv/data/f" has "/srv" and "/srv/data" judged, while one leading back through
      // "/opt" does not have "/opt" judged.
      if (!IsStrictAncestor(entry, base_) && !JudgeFolder(at.get(), entry)) return false;
      dir = std::move(at);
      dir_path = entry;
    }
    // Reached only when `names` was empty from the start, since otherwise the last name returns
    // from inside the loop.
    return Failed(dir_path, EINVAL, false);
  }

  TrustVerdict& verdict() { return verdict_; }

 private:
  // Opens the last entry for use, without following a link, and judges what was opened.
  bool Reopen(int dir, const std::string& name, const std::string& entry, bool folder, UniqueFd* out) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that took the file's place after it was
    // looked at, and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int flags = folder ? O_PATH | O_DIRECTORY : O_RDONLY | O_NONBLOCK | O_NOCTTY;
    UniqueFd fd(::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
      // A link or another kind put there since it was looked at: refused, named.
      if (errno == ELOOP || errno == ENOTDIR || errno == ENXIO) return WrongKind(-1, entry, false);
      return Failed(entry, errno, false);
    }
    // Kind, owner and mode are taken again from the opened descriptor, because the name may lead
    // to another entry than the one seen before.
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return Failed(entry, errno, false);
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return WrongKind(fd.get(), entry, false);
    if (!Judge(st, entry)) return false;
    *out = std::move(fd);
    verdict_.trusted = true;
    return true;
  }

  bool JudgeFolder(int fd, const std::string& entry) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return Failed(entry, errno, true);
    if (!S_ISDIR(st.st_mode)) return WrongKind(fd, entry, true);
    return Judge(st, entry);
  }

  bool Judge(const struct stat& st, const std::string& entry) {
    if (IsTrustedEntry(st, keeper_)) return true;
    Record(st, entry);
    return false;
  }

  void Record(const struct stat& st, const std::string& entry) {
    verdict_.entry = entry;
    verdict_.owner = st.st_uid;
    verdict_.mode = st.st_mode;
    // Tells the two reasons for a refusal apart: true for a foreign owner, false when only the
    // write bits were at fault. An empty keeper is unequal to every uid and so excuses nobody.
    verdict_.foreign = st.st_uid != 0 && st.st_uid != ::geteuid() && st.st_uid != keeper_;
  }

  bool WrongKind(int fd, const std::string& entry, bool on_the_way) {
    struct stat st {};
    // With fd -1 there is nothing to stat, so no owner or mode is recorded; Describe leaves both
    // out when the mode is 0.
    if (fd >= 0 && ::fstat(fd, &st) == 0) Record(st, entry);
    verdict_.entry = entry;
    verdict_.wrong_kind = true;
    verdict_.missing_folder = on_the_way;
    return false;
  }

  bool Failed(const std::string& entry, int error, bool on_the_way) {
    verdict_.entry = entry;
    // ENOTDIR counts as missing only for a folder on the way. missing_folder then tells a missing
    // folder from a missing last entry.
    if (error == ENOENT || (error == ENOTDIR && on_the_way)) {
      verdict_.missing = true;
      verdict_.missing_folder = on_the_way;
    } else {
      verdict_.error = error;
      verdict_.missing_folder = on_the_way && error == ENOTDIR;
    }
    return false;
  }

  std::string base_;
  std::optional<uid_t> keeper_;
  int links_ = 0;
  TrustVerdict verdict_;
};

// The answer for input that is turned down before any walk: it reads as missing, with the path as
// it was passed.
TrustVerdict Refused(const std::string& path) {
  TrustVerdict verdict;
  verdict.missing = true;
  verdict.missing_folder = true;
  verdict.entry = path;
  return verdict;
}

}  // namespace

bool IsTrustedEntry(const struct stat& st) { return IsTrustedEntry(st, std::nullopt); }

bool IsTrustedEntry(const struct stat& st, std::optional<uid_t> keeper) {
  // The effective user counts, not the real one. An empty keeper equals no uid. Mode 0755 passes,
  // while 0775 fails on the group's write bit even when root owns the entry.
  return (st.st_uid == 0 || st.st_uid == ::geteuid() || st.st_uid == keeper) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string TrustVerdict::OwnerName() const {
  std::string name = std::to_string(owner);
  struct passwd pw;
  struct passwd* found = nullptr;
  char buffer[1024];
  // If the lookup fails or the entry does not fit the buffer, the bare number stays, such as
  // "1000".
  if (::getpwuid_r(owner, &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    name = std::string(found->pw_name) + " (" + name + ")";
  }
  return name;
}

std::string TrustVerdict::ModeText() const {
  char text[16];
  // The mask drops the file type but keeps the set-id and sticky bits: 0100644 prints as "0644"
  // and 041777 as "1777".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string TrustVerdict::Describe() const {
  if (trusted) return entry + " is trusted";
  // Missing entries and errors are answered before the owner is looked up, because Failed records
  // no owner or mode to show.
  if (missing) return entry + " is missing";
  if (error != 0) return entry + " cannot be opened: " + std::strerror(error);
  const std::string owner_name = OwnerName();
  std::string line = " mode ";
  line += ModeText();
  if (wrong_kind) {
    const std::string wanted = missing_folder ? "not a folder" : "not a regular file";
    if (mode == 0) return entry + " is " + wanted;  // it changed kind while it was opened
    // What is there in its place: a FIFO, a device or a stray file each ask for another remedy.
    const char* kind = S_ISFIFO(mode)                   ? "a FIFO"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISREG(mode)                  ? "a regular file"
                       : S_ISDIR(mode)                  ? "a folder"
                                                        : "of another kind";
    return entry + " is " + kind + ", " + wanted + ": owner " + owner_name + line;
  }
  const char* what = foreign ? "belongs to another user" : "can be written by others";
  return entry + " " + what + ": owner " + owner_name + line;
}

TrustVerdict OpenTrustedFile(const std::string& path, const std::string& top_in, UniqueFd* fd,
                             std::optional<uid_t> keeper) {
  // Emptied first, so that a refusal cannot leave the caller with a descriptor from an earlier
  // call.
  fd->Reset();
  if (path.empty() || path.front() != '/' || path.back() == '/') return Refused(path);
  const std::string top = WithoutTrailingSlashes(top_in);
  const std::string folder = ParentOf(path);
  // `top` is used only if it is absolute and holds the file; otherwise the file's own folder
  // becomes the base. For "/opt/app/lib/x.so", top "/opt/app" has "/opt/app", "lib" and the file
  // judged, but top "/usr" only "/opt/app/lib" and the file.
  const bool below_top = !top.empty() && top.front() == '/' && (folder == top || IsStrictAncestor(top, folder));
  const std::string base = below_top ? top : folder;
  TrustWalk walk(base, keeper);
  UniqueFd dir;
  if (walk.Start(&dir)) {
    walk.Walk(std::move(dir), base, Components(base == "/" ? path : path.substr(base.size())), false, fd);
  }
  TrustVerdict verdict = std::move(walk.verdict());
  if (verdict.trusted) {
    // A successful walk records no entry, so the path that was asked for is filled in here.
    verdict.entry = path;
    // Runs between the open and the caller's first use, where a test can change what the path
    // leads to.
    RunSeam(path);
  }
  return verdict;
}

TrustVerdict OpenTrustedFolder(const std::string& path_in, UniqueFd* fd, std::optional<uid_t> keeper) {
  fd->Reset();
  const std::string path = WithoutTrailingSlashes(path_in);
  if (path.empty() || path.front() != '/') return Refused(path_in);
  TrustWalk walk(path, keeper);
  // Start opens the whole path at once, so only the folder it ends on is judged and not those
  // above it.
  if (walk.Start(fd)) {
    walk.verdict().trusted = true;
    walk.verdict().entry = path;
    RunSeam(path);
  } else {
    // Start may have opened the folder before refusing it, so the descriptor is dropped here.
    fd->Reset();
  }
  return std::move(walk.verdict());
}

TrustVerdict OpenTrustedFileAt(int folder_fd, const std::string& folder, const std::string& name, UniqueFd* fd,
                               std::optional<uid_t> keeper) {
  fd->Reset();
  const std::string path = Join(folder, name);
  // Only a single plain name is allowed, which keeps the lookup starting in the given folder; a
  // link found there is still followed.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return Refused(path);
  TrustWalk walk(folder, keeper);
  // The walk takes over the descriptor it starts from, so it gets a duplicate and the caller's
  // stays open. Numbers from 3 up keep clear of the standard streams.
  UniqueFd dir(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 3));
  if (!dir.valid()) return Refused(path);
  // Walk does not judge its starting folder, so the caller must have done so, and `folder` must be
  // the path of folder_fd.
  walk.Walk(std::move(dir), folder, {name}, false, fd);
  TrustVerdict verdict = std::move(walk.verdict());
  if (verdict.trusted) {
    verdict.entry = path;
    RunSeam(path);
  }
  return verdict;
}

// The descriptor closes on return, so the verdict holds for that moment only; code that goes on to
// read the file needs the descriptor from OpenTrustedFile.
TrustVerdict CheckTrustedFile(const std::string& path, const std::string& top, std::optional<uid_t> keeper) {
  UniqueFd fd;
  return OpenTrustedFile(path, top, &fd, keeper);
}

TrustVerdict CheckProgramFile(const std::string& path) { return CheckTrustedFile(path, ProgramFolder()); }

TrustVerdict OpenProgramFile(const std::string& path, UniqueFd* fd) {
  return OpenTrustedFile(path, ProgramFolder(), fd);
}

// Lets an interface that takes only paths reach the file already opened and judged, without
// looking its name up again. It works in this process and only while fd stays open.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

void SetTrustedOpenSeamForTesting(std::function<void(const std::string& path)> seam) {
  MutexLock lock(g_seam_mutex);
  delete g_seam;
  // An empty function clears the pointer, which turns the seam off.
  g_seam = seam ? new std::function<void(const std::string&)>(std::move(seam)) : nullptr;
}

}  // namespace sarnovel::platform
