/*
 * Works on trees through open directory descriptors: below the path the caller named, each step
 * handles one entry relative to its parent's descriptor. CopyTree and MoveTree both begin with
 * PlanTransfer, which opens the two parent folders and settles the final name; the copy then
 * recurses through CopyAt, while a move tries renameat first. DeleteTree and the last step of a
 * copying move share DeleteAt. Errors pass between the system calls and the returned Windows
 * numbers through errno, so it must reach Fail unchanged.
 */
#include "platform/sys/file_tree_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/fs/unique_fd.h"
#include "platform/os/win_error.h"

namespace sarnovel::platform {
namespace {

// A trailing '/' would make lstat follow a link, so "link/" has to become "link" for the link
// itself to be meant. The size check keeps "/" whole, and an empty string stays empty.
std::string StripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

struct Split {
  std::string parent;
  std::string name;
};

// "a/b" gives {"a", "b"}, "b" gives {".", "b"}, "/b" gives {"/", "b"}, and "/" gives {"/", ""};
// callers recognise the root by that empty name.
Split SplitParent(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Fails when the entry is a link, so a folder replaced by a link after the caller's fstatat is not
// entered.
int OpenDirAt(int dirfd, const std::string& name) {
  return ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder that holds the caller's entry: the caller named this path, so links on the way to
// it are followed; only what lies below is walked with O_NOFOLLOW.
int OpenParent(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Entry names of an open folder, "." and ".." left out.
bool ReadEntryNames(int dirfd, std::vector<std::string>* names) {
  // Opening "." again gives a separate read position and a descriptor that closedir may close,
  // while the caller's dirfd stays open for the *at calls that follow.
  const int dup = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dup < 0) return false;
  DIR* d = ::fdopendir(dup);
  if (d == nullptr) {
    ::close(dup);
    return false;
  }
  // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
  // the two apart.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names->push_back(n);
  }
  const int err = errno;
  ::closedir(d);
  // closedir may change errno, and the caller's Fail() still needs the value readdir left.
  errno = err;
  // After a failure `names` holds what was read so far, which EmptyAt still works through.
  return err == 0;
}

// Has to come directly after the failing call. The number is computed before the returning
// function's UniqueFd destructors run, so their closing cannot disturb it.
uint32_t Fail() { return WinErrorFromErrno(errno); }

// Depth first, since a folder can be removed only when empty. The names are collected before the
// first unlink, so deleting does not disturb the listing. The first error ends the walk, and
// entries already removed stay removed.
uint32_t DeleteAt(int dirfd, const std::string& name) {
  struct stat st;
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail();
  if (S_ISDIR(st.st_mode)) {
    UniqueFd sub(OpenDirAt(dirfd, name));
    if (sub.get() < 0) return Fail();
    std::vector<std::string> names;
    if (!ReadEntryNames(sub.get(), &names)) return Fail();
    for (const auto& n : names) {
      if (const uint32_t e = DeleteAt(sub.get(), n)) return e;
    }
    if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0) return Fail();
    return kErrorSuccess;
  }
  if (::unlinkat(dirfd, name.c_str(), 0) != 0) return Fail();
  return kErrorSuccess;
}

uint32_t CopyFileAt(int src_dir, const std::string& src_name, int dst_dir, const std::string& dst_name) {
  // O_NONBLOCK keeps the open from waiting for a writer if a FIFO has taken the file's place since
  // CopyAt looked; the fstat check on the descriptor then turns it away.
  UniqueFd in(::openat(src_dir, src_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) return Fail();
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return Fail();
  if (!S_ISREG(st.st_mode)) return kErrorAccessDenied;
  // The source's permission bits, less the umask, apply only when the file is created; an
  // overwritten file keeps its own mode. The mask drops setuid, setgid and sticky bits.
  UniqueFd out(
      ::openat(dst_dir, dst_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
  if (out.get() < 0) return Fail();
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail();
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      // A write may take fewer bytes than asked: of 65536 read, if 40000 are written, the next
      // round writes 25536 from offset 40000.
      const ssize_t w = ::write(out.get(), buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write of 0 bytes makes no progress and would repeat forever, so it ends the copy as a
      // write fault.
      if (w <= 0) return w < 0 ? Fail() : kErrorWriteFault;
      done += w;
    }
  }
  // Set after the last write, which would otherwise move the modification time again. The result
  // is ignored: a copy without the old times still counts as done.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.get(), times);
  return kErrorSuccess;
}

// The folder a copy writes into: a source folder that turns out to be it (moved there while
// the copy runs) is not copied into itself again.
struct CopyGuard {
  dev_t dev = 0;
  ino_t ino = 0;
  // Points at a local of CopyTree or MoveTree. CopyAt sets it but does not clear it, so one file
  // left out at any depth reaches the caller.
  bool* skipped = nullptr;
};

// Copies one entry; `skipped` is set when a special file had to be left out.
uint32_t CopyAt(int src_dir, const std::string& src_name, int dst_dir, const std::string& dst_name,
                const CopyGuard& guard) {
  bool* skipped = guard.skipped;
  struct stat st;
  if (::fstatat(src_dir, src_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail();
  if (S_ISDIR(st.st_mode) && st.st_dev == guard.dev && st.st_ino == guard.ino) return kErrorInvalidParameter;
  struct stat dst;
  const bool dst_exists = ::fstatat(dst_dir, dst_name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0;
  if (S_ISDIR(st.st_mode)) {
    if (dst_exists && !S_ISDIR(dst.st_mode)) return kErrorAlreadyExists;
    // 0700 lets the owner fill the new folder even when the source is read-only, such as 0555; the
    // real mode follows once the entries are in.
    if (!dst_exists && ::mkdirat(dst_dir, dst_name.c_str(), 0700) != 0) return Fail();
    UniqueFd from(OpenDirAt(src_dir, src_name));
    UniqueFd to(OpenDirAt(dst_dir, dst_name));
    if (from.get() < 0 || to.get() < 0) return Fail();
    std::vector<std::string> names;
    if (!ReadEntryNames(from.get(), &names)) return Fail();
    for (const auto& n : names) {
      if (const uint32_t e = CopyAt(from.get(), n, to.get(), n, guard)) return e;
    }
    // Only a folder made here takes the source's mode; one merged into keeps its own.
    if (!dst_exists) ::fchmod(to.get(), st.st_mode & 07777);
    return kErrorSuccess;
  }
  if (dst_exists && S_ISDIR(dst.st_mode)) return kErrorAlreadyExists;
  if (S_ISLNK(st.st_mode)) {
    // st_size is the length of the link's target, but some file systems, such as /proc, report 0;
    // then 255 is assumed. readlinkat writes no terminator, so the string is built from the
    // returned length.
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlinkat(src_dir, src_name.c_str(), target.data(), target.size());
    if (n < 0) return Fail();
    // symlinkat does not replace an existing name. The old entry goes only after the source link
    // was read, so a failed read leaves the target alone.
    if (dst_exists && ::unlinkat(dst_dir, dst_name.c_str(), 0) != 0) return Fail();
    const std::string t(target.data(), static_cast<size_t>(n));
    if (::symlinkat(t.c_str(), dst_dir, dst_name.c_str()) != 0) return Fail();
    return kErrorSuccess;
  }
  if (!S_ISREG(st.st_mode)) {
    *skipped = true;
    return kErrorSuccess;
  }
  // A link in the target's place is replaced, never written through.
  if (dst_exists && S_ISLNK(dst.st_mode) && ::unlinkat(dst_dir, dst_name.c_str(), 0) != 0) {
    return Fail();
  }
  return CopyFileAt(src_dir, src_name, dst_dir, dst_name);
}

// "b.txt" gives "b - Copy.txt", then "b - Copy (2).txt". A dot at position 0 starts no extension,
// so ".profile" gives ".profile - Copy".
std::string CollisionFreeName(int dirfd, const std::string& name) {
  const auto dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : "";
  for (int i = 1;; ++i) {
    std::string candidate = stem + " - Copy" + (i == 1 ? "" : " (" + std::to_string(i) + ")") + ext;
    struct stat st;
    // Any failure counts as a free name, not just a missing entry, so the loop cannot spin on a
    // persistent error; that error shows up when the name is used.
    if (::fstatat(dirfd, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return candidate;
  }
}

// True when the folder open at `dir` is `target` or lies below it, walking ".." up to the root.
// O_PATH needs no read right on the folders above, so a folder we may not list does not end
// the walk early; a walk that cannot finish counts as below (the copy is refused).
bool IsAtOrBelow(int dir, const struct stat& target) {
  UniqueFd cur(::openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (;;) {
    struct stat st;
    if (cur.get() < 0 || ::fstat(cur.get(), &st) != 0) return true;
    // Device and inode identify a folder whatever path or link led to it, which comparing path
    // strings would miss.
    if (st.st_dev == target.st_dev && st.st_ino == target.st_ino) return true;
    UniqueFd parent(::openat(cur.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat up;
    if (parent.get() < 0 || ::fstat(parent.get(), &up) != 0) return true;
    if (up.st_dev == st.st_dev && up.st_ino == st.st_ino) return false;  // reached the root
    cur.Reset(parent.Release());
  }
}

CopyGuard Guard(const UniqueFd& dst_dir, bool* skipped) {
  CopyGuard guard;
  guard.skipped = skipped;
  struct stat st;
  if (::fstat(dst_dir.get(), &st) == 0) {
    guard.dev = st.st_dev;
    guard.ino = st.st_ino;
  }
  return guard;
}

struct Plan {
  Split src;
  std::string dst_parent;
  std::string dst_name;
  struct stat src_st;
};

// Resolves where `from` goes for a copy or move and checks the cases that are refused.
uint32_t PlanTransfer(const std::string& from_in, const std::string& to_in, bool rename, Plan* plan, UniqueFd* src_dir,
                      UniqueFd* dst_dir) {
  const std::string from = StripTrailingSlashes(from_in);
  const std::string to = StripTrailingSlashes(to_in);
  if (from.empty() || to.empty()) return kErrorInvalidParameter;
  plan->src = SplitParent(from);
  // After the stripping only "/" has an empty name, so the root cannot be copied or moved.
  if (plan->src.name.empty()) return kErrorAccessDenied;
  if (::lstat(from.c_str(), &plan->src_st) != 0) return WinErrorForPath(errno, from);
  struct stat to_st;
  // lstat makes a link to a folder count as the target name itself: the transfer goes in the
  // link's place, not inside the folder it points to.
  if (::lstat(to.c_str(), &to_st) == 0 && S_ISDIR(to_st.st_mode)) {
    plan->dst_parent = to;
    plan->dst_name = plan->src.name;
  } else {
    const Split d = SplitParent(to);
    // The parents must exist before they can be opened and walked by IsAtOrBelow; they remain when
    // a later check refuses the transfer.
    if (const uint32_t e = CreateFolderChain(d.parent, 0777)) return e;
    plan->dst_parent = d.parent;
    plan->dst_name = d.name;
  }
  src_dir->Reset(OpenParent(plan->src.parent));
  dst_dir->Reset(OpenParent(plan->dst_parent));
  if (src_dir->get() < 0 || dst_dir->get() < 0) return Fail();
  struct stat dst_st;
  if (::fstatat(dst_dir->get(), plan->dst_name.c_str(), &dst_st, AT_SYMLINK_NOFOLLOW) == 0) {
    const bool same = dst_st.st_dev == plan->src_st.st_dev && dst_st.st_ino == plan->src_st.st_ino;
    // Renaming comes first, so a file copied into its own folder gets a new name. Without it, a
    // target with the source's inode, a hard link included, is refused because O_TRUNC would empty
    // the source before it is read.
    if (rename) {
      plan->dst_name = CollisionFreeName(dst_dir->get(), plan->dst_name);
    } else if (same) {
      return kErrorInvalidParameter;
    }
  }
  if (S_ISDIR(plan->src_st.st_mode) && IsAtOrBelow(dst_dir->get(), plan->src_st)) {
    return kErrorInvalidParameter;  // a folder copied or moved into itself
  }
  return kErrorSuccess;
}

// Empties the open folder: best effort, every entry tried.
void EmptyAt(int dirfd, const std::string& pattern, bool remove_subfolders) {
  std::vector<std::string> names;
  ReadEntryNames(dirfd, &names);
  for (const std::string& n : names) {
    // With flags 0 a leading dot is not special, so "*" also takes ".hidden".
    if (!pattern.empty() && ::fnmatch(pattern.c_str(), n.c_str(), 0) != 0) continue;
    struct stat st;
    if (::fstatat(dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      UniqueFd sub(OpenDirAt(dirfd, n));
      if (sub.get() < 0) continue;  // swapped for a link meanwhile: not entered
      // The empty pattern passed down limits the filter to the first level.
      EmptyAt(sub.get(), std::string(), remove_subfolders);
      if (remove_subfolders) ::unlinkat(dirfd, n.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(dirfd, n.c_str(), 0);
    }
  }
}

}  // namespace

void DeleteFolderContents(const std::string& folder, const std::string& pattern, bool remove_subfolders) {
  if (folder.empty()) return;
  // OpenParent follows links, so a `folder` that is itself a link to a folder has that folder's
  // contents deleted.
  UniqueFd dir(OpenParent(folder));
  if (dir.get() < 0) return;
  EmptyAt(dir.get(), pattern, remove_subfolders);
}

// Goes up to the nearest existing folder, then creates on the way back: with only "a" present,
// "a/b/c" makes "a/b" and then "a/b/c". The early return for "/" and "." ends the recursion.
uint32_t CreateFolderChain(const std::string& path, mode_t mode) {
  if (path.empty() || path == "/" || path == ".") return kErrorSuccess;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? kErrorSuccess : kErrorAlreadyExists;
  const Split s = SplitParent(StripTrailingSlashes(path));
  if (const uint32_t e = CreateFolderChain(s.parent, mode)) return e;
  // EEXIST is accepted because another process may create the folder between the stat and this
  // call.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return WinErrorForPath(errno, path);
  return kErrorSuccess;
}

uint32_t DeleteTree(const std::string& path_in) {
  const std::string path = StripTrailingSlashes(path_in);
  if (path.empty()) return kErrorInvalidParameter;
  const Split s = SplitParent(path);
  // Without this, DeleteAt would empty the folder that "." or ".." names before the final removal
  // failed.
  if (s.name.empty() || s.name == "." || s.name == "..") return kErrorAccessDenied;
  UniqueFd parent(OpenParent(s.parent));
  if (parent.get() < 0) return WinErrorForPath(errno, path);
  struct stat st;
  if (::fstatat(parent.get(), s.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return WinErrorForPath(errno, path);
  }
  return DeleteAt(parent.get(), s.name);
}

uint32_t CopyTree(const std::string& from, const std::string& to, bool rename_on_collision) {
  Plan plan;
  UniqueFd src_dir, dst_dir;
  if (const uint32_t e = PlanTransfer(from, to, rename_on_collision, &plan, &src_dir, &dst_dir)) {
    return e;
  }
  bool skipped = false;
  if (const uint32_t e = CopyAt(src_dir.get(), plan.src.name, dst_dir.get(), plan.dst_name, Guard(dst_dir, &skipped))) {
    return e;
  }
  return skipped ? kErrorNotSupported : kErrorSuccess;
}

uint32_t MoveTree(const std::string& from, const std::string& to, bool rename_on_collision) {
  Plan plan;
  UniqueFd src_dir, dst_dir;
  if (const uint32_t e = PlanTransfer(from, to, rename_on_collision, &plan, &src_dir, &dst_dir)) {
    return e;
  }
  // Within one file system this moves a whole tree in one step and replaces an existing file or an
  // empty folder.
  if (::renameat(src_dir.get(), plan.src.name.c_str(), dst_dir.get(), plan.dst_name.c_str()) == 0) {
    return kErrorSuccess;
  }
  // Across devices, or onto a folder that is not empty: copy (merging), then remove.
  if (errno != EXDEV && errno != ENOTEMPTY && errno != EEXIST) return Fail();
  bool skipped = false;
  if (const uint32_t e = CopyAt(src_dir.get(), plan.src.name, dst_dir.get(), plan.dst_name, Guard(dst_dir, &skipped))) {
    return e;
  }
  // Must come before DeleteAt, which would remove the special file that was left out. What was
  // copied stays at the destination.
  if (skipped) return kErrorNotSupported;
  return DeleteAt(src_dir.get(), plan.src.name);
}

}  // namespace sarnovel::platform
