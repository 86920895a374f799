/*
 * Walks the source and destination trees in step, holding an open descriptor for both folders at
 * each level. CopyFolderTree opens the two roots, then CopyLevel and CopyChildFolder call each
 * other down the tree while CopyFile handles single files; the first nonzero result unwinds the
 * whole recursion. A file gets its final name only after its temporary is filled, given its mode,
 * flushed and closed. Since files already in the destination are accepted as they are, running the
 * copy again carries on where a broken-off run stopped.
 */
#include "app/shell/folder_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string_view>
#include <vector>

#include "platform/fs/directory.h"
#include "platform/fs/unique_fd.h"
#include "platform/os/win_error.h"
#include "platform/text/utf.h"

namespace sarnovel::shell {
namespace {

using platform::UniqueFd;

// Bounds the recursion and the descriptors it holds: starting at 0, depths 0 to 64 pass and 65 is
// refused, so at most 65 pairs of folder descriptors are open at once.
constexpr int kMaxFolderDepth = 64;
constexpr uint32_t kAccessDenied = platform::kErrorAccessDenied;
// NewTemporaryName and IsCopyTemporaryName both build on these three values. After a change,
// leftovers named the old way are no longer recognised and stay in the destination.
constexpr std::string_view kTemporaryPrefix = ".brevalo-migration-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr size_t kTemporaryRandomDigits = 16;

// A link or a non-folder where a folder was opened without following is a reparse point.
uint32_t OpenFolderError(int err) {
  // Both codes are tested because an open with O_NOFOLLOW and O_DIRECTORY may report a symbolic
  // link as either one.
  if (err == ELOOP || err == ENOTDIR) return kAccessDenied;
  return platform::WinErrorFromErrno(err);
}

std::string NewTemporaryName() {
  static constexpr char kHex[] = "0123456789abcdef";
  // One generator per thread, so concurrent callers need no lock.
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name(kTemporaryPrefix);
  uint64_t bits = random();
  // Sixteen digits of four bits use up exactly one 64-bit draw, lowest digit first: a value ending
  // in 0x1a starts the name with "a1".
  for (size_t i = 0; i < kTemporaryRandomDigits; ++i, bits >>= 4) name += kHex[bits & 0xF];
  name += kTemporarySuffix;
  return name;
}

// Names are collected first and removed afterwards, so the folder is not changed while it is being
// read. Matching is by name alone, so a temporary another copy is still writing here would go too:
// run one copy per destination at a time.
void RemoveStaleTemporaries(int dir_fd) {
  std::vector<std::string> stale;
  platform::ForEachEntry(dir_fd, [&](const char* name, platform::EntryKind kind) {
    if (kind == platform::EntryKind::kFile && IsCopyTemporaryName(name)) stale.emplace_back(name);
    return true;
  });
  for (const std::string& name : stale) unlinkat(dir_fd, name.c_str(), 0);
}

uint32_t CopyBytes(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return platform::WinErrorFromErrno(errno);
    }
    if (got == 0) return 0;
    // A write may take less than it was given: if 40000 of 65536 bytes go out, the next turn
    // writes the remaining 25536 from offset 40000.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(to, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return platform::WinErrorFromErrno(errno);
      }
      done += put;
    }
  }
}

// Puts the finished temporary in place unless the name was taken meanwhile, in which case the
// file there is kept. The temporary's name is gone afterwards either way.
uint32_t PlaceWithoutReplacing(int dir_fd, const std::string& temporary, const char* name) {
  if (renameat2(dir_fd, temporary.c_str(), dir_fd, name, RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without the flag: a hard link never replaces either.
    err = linkat(dir_fd, temporary.c_str(), dir_fd, name, 0) == 0 ? 0 : errno;
  }
  // After a successful link this drops the file's second name; after a failure or a taken name it
  // discards the copy.
  unlinkat(dir_fd, temporary.c_str(), 0);
  if (err == 0 || err == EEXIST) return 0;
  return platform::WinErrorFromErrno(err);
}

uint32_t CopyFile(int source_dir, int destination_dir, const char* name) {
  struct stat existing;
  // A file already there ends the step before the source is even opened. Links are looked at
  // themselves, not their targets, so a dangling link also counts as taken.
  if (fstatat(destination_dir, name, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode) || S_ISLNK(existing.st_mode)) return kAccessDenied;
    return 0;
  }
  if (errno != ENOENT) return platform::WinErrorFromErrno(errno);

  // O_NONBLOCK keeps the open from hanging if a FIFO has replaced the file since the listing; the
  // type check on the open descriptor then turns it away.
  UniqueFd source(openat(source_dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!source.valid()) return errno == ELOOP ? kAccessDenied : platform::WinErrorFromErrno(errno);
  struct stat st;
  if (fstat(source.get(), &st) != 0) return platform::WinErrorFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return kAccessDenied;

  std::string temporary;
  UniqueFd out;
  // Only a name collision is retried, with a fresh name each time. O_EXCL guarantees that the file
  // opened is a new one, and 0600 keeps it private until the copy is complete.
  for (int attempt = 0; attempt < 8 && !out.valid(); ++attempt) {
    temporary = NewTemporaryName();
    out.Reset(openat(destination_dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid() && errno != EEXIST) return platform::WinErrorFromErrno(errno);
  }
  if (!out.valid()) return platform::kErrorFileExists;
  uint32_t result = CopyBytes(source.get(), out.get());
  // Masking with 0777 drops the set-id and sticky bits, so 04755 arrives as 0755.
  if (result == 0 && fchmod(out.get(), st.st_mode & 0777) != 0) result = platform::WinErrorFromErrno(errno);
  // The data must reach the disk before the rename; otherwise a power loss could leave the final
  // name on an incomplete file.
  if (result == 0 && fsync(out.get()) != 0) result = platform::WinErrorFromErrno(errno);
  // Closing can still report a write error, so it is checked. Release gives up ownership first, so
  // the descriptor is not closed a second time.
  if (result == 0 && close(out.Release()) != 0) result = platform::WinErrorFromErrno(errno);
  if (result != 0) {
    unlinkat(destination_dir, temporary.c_str(), 0);
    return result;
  }
  return PlaceWithoutReplacing(destination_dir, temporary, name);
}

uint32_t CopyLevel(int source_dir, int destination_dir, int depth);

uint32_t CopyChildFolder(int source_dir, int destination_dir, const char* name, int depth) {
  if (depth > kMaxFolderDepth) return platform::kErrorBadPathname;
  UniqueFd source(openat(source_dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // A folder that vanished since its parent was listed counts as nothing to copy.
  if (!source.valid()) return errno == ENOENT ? 0 : OpenFolderError(errno);
  // EEXIST may mean a folder, a file or a link; the open below accepts only a real folder. New
  // folders get 0700 whatever the source folder's mode is.
  if (mkdirat(destination_dir, name, 0700) != 0 && errno != EEXIST) return platform::WinErrorFromErrno(errno);
  UniqueFd destination(openat(destination_dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!destination.valid()) return OpenFolderError(errno);
  return CopyLevel(source.get(), destination.get(), depth);
}

uint32_t CopyLevel(int source_dir, int destination_dir, int depth) {
  RemoveStaleTemporaries(destination_dir);
  std::vector<platform::DirectoryEntry> entries;
  if (const int err = platform::ListDirectory(source_dir, &entries, platform::ListDetail::kKindOnly); err != 0) {
    return platform::WinErrorFromErrno(err);
  }
  for (const platform::DirectoryEntry& entry : entries) {
    // Starts as a refusal, so an entry that is neither a folder nor a regular file stops the copy.
    uint32_t result = kAccessDenied;
    if (entry.kind == platform::EntryKind::kDirectory) {
      result = CopyChildFolder(source_dir, destination_dir, entry.name.c_str(), depth + 1);
    } else if (entry.kind == platform::EntryKind::kFile) {
      result = CopyFile(source_dir, destination_dir, entry.name.c_str());
    }
    if (result != 0) return result;
  }
  // The names of the finished files, so a power loss after the migration keeps them.
  fsync(destination_dir);
  return 0;
}

}  // namespace

bool IsCopyTemporaryName(const std::string& name) {
  const std::string_view text = name;
  // The exact length, 19 + 16 + 4 = 39, is checked first, so prefix, digits and suffix cannot
  // overlap. Only lower-case digits pass, as NewTemporaryName writes no others.
  if (text.size() != kTemporaryPrefix.size() + kTemporaryRandomDigits + kTemporarySuffix.size()) return false;
  if (!text.starts_with(kTemporaryPrefix) || !text.ends_with(kTemporarySuffix)) return false;
  for (char c : text.substr(kTemporaryPrefix.size(), kTemporaryRandomDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

uint32_t EnsureDirectory(const std::u16string& path) {
  const std::string bytes = platform::Utf16ToUtf8Lossless(path);
  struct stat st;
  if (lstat(bytes.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return platform::WinErrorForPath(errno, bytes);
    // If something else creates the name between the two calls, EEXIST is let through and the
    // second lstat decides whether it is a folder.
    if (mkdir(bytes.c_str(), 0700) != 0 && errno != EEXIST) return platform::WinErrorForPath(errno, bytes);
    if (lstat(bytes.c_str(), &st) != 0) return kAccessDenied;
  }
  return S_ISDIR(st.st_mode) ? 0u : kAccessDenied;
}

uint32_t CopyFolderTree(const std::u16string& source, const std::u16string& destination, int depth) {
  if (depth > kMaxFolderDepth) return platform::kErrorBadPathname;
  const std::string from = platform::Utf16ToUtf8Lossless(source);
  const std::string to = platform::Utf16ToUtf8Lossless(destination);
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) {
    // Returns before the destination is made, so a missing source leaves no empty folder behind.
    // ENOTDIR, a file where a parent folder should be, counts as missing too.
    if (errno == ENOENT || errno == ENOTDIR) return 0;
    return platform::WinErrorForPath(errno, from);
  }
  if (!S_ISDIR(st.st_mode)) return kAccessDenied;
  // The open repeats the folder check because the path may have changed since lstat; from here on
  // the walk uses descriptors, not paths.
  UniqueFd source_dir(open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!source_dir.valid()) return errno == ENOENT ? 0 : OpenFolderError(errno);
  if (mkdir(to.c_str(), 0700) != 0 && errno != EEXIST) return platform::WinErrorForPath(errno, to);
  UniqueFd destination_dir(open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!destination_dir.valid()) return OpenFolderError(errno);
  return CopyLevel(source_dir.get(), destination_dir.get(), depth);
}

}  // namespace sarnovel::shell
