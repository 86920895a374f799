// Opening folders by path without a length limit, and sorted folder listings.
//
// Paths are UTF-8 bytes; a path holding a NUL byte is refused (EINVAL), never cut short. A path of PATH_MAX bytes or
// more is reached by a chain of openat calls, each relative to the folder the previous one opened, so deep trees stay
// reachable.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/unique_fd.h"

namespace sarnovel::platform {

enum class FollowRule {
  kLastComponent,  // only the last component must not be a symbolic link
  kNoComponent,    // no component may be a symbolic link (the path opened with OpenBeneath from
                   // "/" or the current folder, so a ".." component is refused with EXDEV)
};

// Opens a folder for listing (O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC). On failure returns an
// invalid fd and sets *err to the errno value (ELOOP or ENOTDIR for a symbolic link).
UniqueFd OpenDirectory(std::string_view path, FollowRule rule, int* err);

// Opens the folder that holds the last component of `path` and stores that component in
// *name. "/x" gives "/" and "x"; a path without '/' gives the current folder.
UniqueFd OpenParentDirectory(std::string_view path, FollowRule rule, std::string* name, int* err);

// Opens `relative` (names joined by '/') below the folder open on `dir_fd` without following a
// symbolic link at any of its names: a link on the way, or at the end, fails (ELOOP or ENOTDIR)
// as O_NOFOLLOW makes it fail, so a folder swapped for a link after it was listed leads nowhere.
// A name that could leave the folder, a leading '/' or any ".." component ("sub/../x" too), is
// refused with EXDEV before anything is opened. The last name is opened with `flags` (O_NOFOLLOW
// and O_CLOEXEC added), those before it as folders. One openat2 call refusing links and leaving
// (RESOLVE_BENEATH) where the system offers it and the path is short enough; otherwise one
// openat(O_NOFOLLOW) a name, each relative to the folder the one before opened. On failure an
// invalid fd and *err set to the errno value. Every walk, read and removal that must not leave a
// tree through a link reaches its files through this.
UniqueFd OpenBeneath(int dir_fd, std::string_view relative, int flags, int* err);
// The same for a NUL-terminated `relative` (no copy made of it).
UniqueFd OpenBeneath(int dir_fd, const char* relative, int flags, int* err);

// Opens a file by a path of any length with `flags` (O_NOFOLLOW applies to the last component):
// a path of PATH_MAX bytes or more is reached through its folder, opened by a chain, and the
// file opened relative to it. On failure an invalid fd and *err set to the errno value.
UniqueFd OpenFileAt(std::string_view path, int flags, int* err);

// lstat without a length limit. Returns 0 or an errno value.
int LstatPath(std::string_view path, struct stat* st);

enum class EntryKind : uint8_t { kFile, kDirectory, kSymlink, kOther };

struct DirectoryEntry {
  std::string name;       // bytes as the file system holds them
  std::u16string name16;  // lossless UTF-16 form
  EntryKind kind = EntryKind::kOther;
  int64_t size = 0;
  uint64_t modified = 0;  // UTC file time (100 ns since 1601)
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
};

enum class ListDetail {
  kStat,      // every file and folder lstat'ed: size, time, device, inode and mode
  kKindOnly,  // lstat only where the listing gives no kind; the other fields stay 0
};

// Lists the folder open on `dirfd` (the fd itself stays open and owned by the caller; it is
// rewound and read, unless `fresh` says it was just opened and never read), skipping "." and
// "..". Entries come sorted by name: ordinal on the UTF-16 name with ASCII letters folded, as
// Windows' file systems list them. Entries that vanish between listing and lstat are left out.
// Returns 0 or the errno value that stopped the listing.
int ListDirectory(int dirfd, std::vector<DirectoryEntry>* entries, ListDetail detail = ListDetail::kStat,
                  bool fresh = false);

// The same listing written over the entries *entries holds, into its first *count: the entries
// past those, left from an earlier listing, stay with their names' storage, so listing folder
// after folder into one vector allocates only for more entries or longer names than before.
int ListDirectoryInto(int dirfd, std::vector<DirectoryEntry>* entries, std::size_t* count, ListDetail detail,
                      bool fresh);

// What a kStat listing gives an entry besides its name, read by lstat.
struct EntryStat {
  int64_t size = 0;
  uint64_t modified = 0;  // UTC file time (100 ns since 1601)
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  EntryKind kind = EntryKind::kOther;
};

// The lstat of `name` relative to `dirfd`, as a kStat listing reads it. False when the entry
// vanished (*out is left as it was); kStat's listing leaves such an entry out.
bool StatEntryAt(int dirfd, const char* name, EntryStat* out);

// A folder's names and kinds, read in one pass into flat storage: a folder of tens of thousands
// of names costs a few large blocks where DirectoryEntry costs two small ones a name (and, on a
// thread of its own, the allocator grows that thread's heap a page at a time).
struct NameListing {
  struct Item {
    uint32_t name_at;  // bytes into `names`, each name NUL-ended
    uint32_t name_size;
    uint32_t text_at;  // units into `text`
    uint32_t text_size;
    EntryKind kind;  // as the listing gives it; kFile where it gives none, for an lstat to decide
  };
  std::vector<Item> items;  // in ListDirectory's order
  std::string names;
  std::u16string text;
};

// Lists the names and kinds of the folder open on `dirfd` (just opened, never read) into *out,
// in ListDirectory's order, without any lstat. Returns 0 or the errno value that stopped it.
int ListNames(int dirfd, NameListing* out);

// Visits the entries of the folder open on `dirfd` in the file system's order, skipping "." and
// "..", with each entry's kind (lstat only when the listing does not say); `visit` returns false
// to stop. Entries that vanish are left out. Returns 0 or the errno value that stopped it.
int ForEachEntry(int dirfd, const std::function<bool(const char* name, EntryKind kind)>& visit);

// Orders two UTF-16 names the way ListDirectory does.
bool NameLess(std::u16string_view a, std::u16string_view b);

}  // namespace sarnovel::platform
