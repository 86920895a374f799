#include "engine/src/clean/guarded_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "engine/src/fs/full_path.h"
#include "engine/src/fs/path_text.h"
#include "platform/fs/checked_removal.h"
#include "platform/fs/directory.h"
#include "platform/fs/file_attributes.h"
#include "platform/os/file_time.h"
#include "platform/text/utf.h"

namespace sarnovel::engine {
namespace {

using platform::CheckedRemoval;
using platform::FollowRule;

std::function<void(std::u16string_view)> before_file_unlink;

// Windows refuses to delete a read-only file; the owner's missing write bit stands for it.
bool IsReadOnly(const struct stat& st) {
  return (platform::AttributesFromStat(st, {}) & platform::kFileAttributeReadOnly) != 0;
}

// Removes the file `name` in `dir` when it is a regular file that `accept` takes and not
// read-only; kRemoved only when that file went (not another put under the name meanwhile).
platform::CheckedRemovalResult RemoveFile(int dir, const std::string& name, std::u16string_view path,
                                          const std::function<bool(const struct stat&)>& accept) {
  return platform::RemoveCheckedFile(dir, name.c_str(), [&](const struct stat& held) {
    if (!accept(held) || IsReadOnly(held)) return false;
    if (before_file_unlink) before_file_unlink(path);
    return true;
  });
}

bool StatTarget(const RemovalTarget& target, struct stat* st) {
  return ::fstatat(target.parent.get(), target.name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A Downloads folder (any case) belongs to the user even when emptied.
bool NamedDownloads(std::u16string_view path) {
  std::u16string_view trimmed = path;
  while (!trimmed.empty() && (trimmed.back() == u'/' || trimmed.back() == u'\\')) trimmed.remove_suffix(1);
  if (trimmed.empty()) return false;
  size_t start = trimmed.find_last_of(u"/\\");
  start = start == std::u16string_view::npos ? 0 : start + 1;
  return EqualsFoldAscii(trimmed.substr(start), u"Downloads");
}

}  // namespace

bool StatMatchesSnapshot(const struct stat& st, const Snapshot& snapshot) {
  if (!S_ISREG(st.st_mode) || static_cast<int64_t>(st.st_size) != snapshot.size) return false;
  if (snapshot.check_identity &&
      (static_cast<uint64_t>(st.st_dev) != snapshot.device || static_cast<uint64_t>(st.st_ino) != snapshot.inode)) {
    return false;
  }
  const uint64_t file_time = platform::FileTimeFromTimespec(st.st_mtim);
  return snapshot.clock == SnapshotClock::kUtcFileTime ? file_time == snapshot.time
                                                       : platform::EngineTicksFromFileTime(file_time) == snapshot.time;
}

bool CheckDeletePath(std::u16string_view path, RemovalTarget* target) {
  if (path.empty()) return false;
  const auto full = FullPath(path);
  if (!full || !IsPosixPath(*full) || RootLength(*full) == 0 || RootLength(*full) >= full->size()) return false;
  target->parent = platform::OpenParentDirectory(platform::Utf16ToUtf8Lossless(*full), FollowRule::kNoComponent,
                                                 &target->name, &target->err);
  return target->parent.valid() && !target->name.empty();
}

bool DeletePermanently(std::u16string_view path) {
  RemovalTarget target;
  if (!CheckDeletePath(path, &target)) return false;
  struct stat st;
  if (!StatTarget(target, &st)) return false;
  if (S_ISDIR(st.st_mode)) return ::unlinkat(target.parent.get(), target.name.c_str(), AT_REMOVEDIR) == 0;
  return RemoveFile(target.parent.get(), target.name, path, [](const struct stat&) { return true; }).outcome ==
         CheckedRemoval::kRemoved;
}

bool FileMatchesSnapshot(std::u16string_view path, const Snapshot& snapshot) {
  if (snapshot.size < 0) return false;
  RemovalTarget target;
  if (!CheckDeletePath(path, &target)) return false;
  struct stat st;
  return StatTarget(target, &st) && StatMatchesSnapshot(st, snapshot);
}

bool DeleteSnapshotPermanently(std::u16string_view path, const Snapshot& snapshot) {
  if (snapshot.size < 0) return false;
  RemovalTarget target;
  if (!CheckDeletePath(path, &target)) return false;
  return RemoveFile(target.parent.get(), target.name, path, [&](const struct stat& held) {
           return StatMatchesSnapshot(held, snapshot);
         }).outcome == CheckedRemoval::kRemoved;
}

bool RemovalSession::DeleteSnapshot(std::u16string_view path, const Snapshot& snapshot) {
  lacked_descriptor_ = false;
  if (snapshot.size < 0 || path.empty()) return false;
  const auto full = FullPath(path);
  if (!full || !IsPosixPath(*full) || RootLength(*full) >= full->size()) return false;
  const std::string bytes = platform::Utf16ToUtf8Lossless(*full);
  const size_t slash = bytes.rfind('/');
  const std::string parent_path = bytes.substr(0, slash == 0 ? 1 : slash);
  const std::string name = bytes.substr(slash + 1);
  if (name.empty()) return false;
  if (!parent_.valid() || parent_path != parent_path_) {
    RemovalTarget target;
    parent_.Reset();
    parent_path_.clear();
    if (!CheckDeletePath(*full, &target)) {
      lacked_descriptor_ = target.err == EMFILE || target.err == ENFILE;
      return false;
    }
    parent_ = std::move(target.parent);
    parent_path_ = parent_path;
  }
  const platform::CheckedRemovalResult removal = RemoveFile(
      parent_.get(), name, path, [&](const struct stat& held) { return StatMatchesSnapshot(held, snapshot); });
  // The file is held beside its folder: with no descriptor for it, the file is not judged.
  lacked_descriptor_ = removal.outcome == CheckedRemoval::kFailed && (removal.err == EMFILE || removal.err == ENFILE);
  return removal.outcome == CheckedRemoval::kRemoved;
}

std::optional<FolderIdentity> RemovalSession::EmptiedParent() const {
  if (!parent_.valid()) return std::nullopt;
  bool empty = true;
  platform::ForEachEntry(parent_.get(), [&](const char*, platform::EntryKind) { return empty = false; });
  struct stat st;
  if (!empty || ::fstat(parent_.get(), &st) != 0) return std::nullopt;
  return FolderIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

void SetBeforeFileUnlinkForTest(std::function<void(std::u16string_view path)> hook) {
  before_file_unlink = std::move(hook);
}

bool RemovalSession::Release() {
  const bool held = parent_.valid();
  parent_.Reset();
  parent_path_.clear();
  return held;
}

bool RemoveEmptiedFolder(std::u16string_view path, const FolderIdentity& held) {
  if (NamedDownloads(path)) return false;
  RemovalTarget target;
  if (!CheckDeletePath(path, &target)) return false;
  struct stat st;
  if (!StatTarget(target, &st) || !S_ISDIR(st.st_mode) || static_cast<uint64_t>(st.st_dev) != held.device ||
      static_cast<uint64_t>(st.st_ino) != held.inode) {
    return false;
  }
  // No call removes a folder only if it is a given inode: a folder swapped in between the check
  // and this can still go, though only an empty one (unlinkat refuses any other).
  return ::unlinkat(target.parent.get(), target.name.c_str(), AT_REMOVEDIR) == 0;
}

bool EmptyDirectoryEligible(std::u16string_view path) {
  if (path.find_first_not_of(u"/\\") == std::u16string_view::npos || NamedDownloads(path)) return false;
  struct stat st;
  if (platform::LstatPath(platform::Utf16ToUtf8Lossless(ToExtendedLengthPath(path)), &st) != 0 ||
      !S_ISDIR(st.st_mode)) {
    return false;
  }
  return !ContainsAnyFile(path);
}

bool ContainsAnyFile(std::u16string_view folder) {
  const std::string root = platform::Utf16ToUtf8Lossless(ToExtendedLengthPath(folder));
  struct stat st;
  if (platform::LstatPath(root, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Each folder is listed once, so the search ends even where a mount makes a folder reachable
  // below itself.
  std::set<std::pair<dev_t, ino_t>> listed;
  std::vector<std::string> stack{root};
  while (!stack.empty()) {
    const std::string current = std::move(stack.back());
    stack.pop_back();
    int err = 0;
    platform::UniqueFd fd = platform::OpenDirectory(current, FollowRule::kLastComponent, &err);
    if (!fd.valid()) continue;  // a folder that cannot be listed counts as empty
    if (::fstat(fd.get(), &st) != 0 || !listed.emplace(st.st_dev, st.st_ino).second) continue;
    // Stops at the first entry that is not a folder: no sorting, no stat unless the type is unknown.
    bool found = false;
    platform::ForEachEntry(fd.get(), [&](const char* name, platform::EntryKind kind) {
      if (kind != platform::EntryKind::kDirectory) {
        found = true;
        return false;
      }
      stack.push_back(current + (current.back() == '/' ? "" : "/") + name);
      return true;
    });
    if (found) return true;
  }
  return false;
}

}  // namespace sarnovel::engine
