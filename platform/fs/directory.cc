#include "platform/fs/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>

#include "platform/os/file_time.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"

namespace sarnovel::platform {
namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Splits at '/' into non-empty components.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    const size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    if (i > start) parts.push_back(path.substr(start, i - start));
  }
  return parts;
}

UniqueFd OpenStart(std::string_view path, int* err) {
  const int fd = ::open(!path.empty() && path[0] == '/' ? "/" : ".", kDirFlags);
  if (fd < 0) *err = errno;
  return UniqueFd(fd);
}

// Opens `path` from "/" (or the current folder, for a relative path). kNoComponent: the rest as
// one relative path through OpenBeneath, so a link anywhere fails, and so does a ".." component
// (EXDEV): it is refused, not resolved, since lexically dropping the name before it would skip a
// folder the kernel must see (a link there leads elsewhere) and callers pass resolved paths.
// kLastComponent: runs of components below PATH_MAX, one openat each, the kernel resolving links
// and ".." on the way as open does; only the last run is opened with O_NOFOLLOW.
UniqueFd OpenChain(std::string_view path, FollowRule rule, int* err) {
  UniqueFd current = OpenStart(path, err);
  if (!current.valid()) return current;
  const auto parts = Components(path);
  if (parts.empty()) return current;
  if (rule == FollowRule::kNoComponent) {
    const std::string_view relative(parts.front().data(),
                                    parts.back().data() + parts.back().size() - parts.front().data());
    return OpenBeneath(current.get(), relative, kDirFlags, err);
  }
  size_t i = 0;
  while (i < parts.size()) {
    std::string piece(parts[i++]);
    while (i < parts.size() && piece.size() + 1 + parts[i].size() < PATH_MAX) {
      piece.push_back('/');
      piece.append(parts[i++]);
    }
    // A link ending an earlier run sits on the way, where this rule follows it.
    const int fd = ::openat(current.get(), piece.c_str(), kDirFlags | (i == parts.size() ? O_NOFOLLOW : 0));
    if (fd < 0) {
      *err = errno;
      return UniqueFd();
    }
    current.Reset(fd);
  }
  return current;
}

// Whether openat2 may be offered (a system before 5.6, or a filter, refuses it as unknown).
std::atomic<bool> openat2_refused{false};

// One openat2 call that refuses every link on the way; false when the system does not offer it.
bool OpenBeneathAtOnce(int dir_fd, const char* relative, int flags, UniqueFd* out, int* err) {
  if (openat2_refused.load(std::memory_order_relaxed)) return false;
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, dir_fd, relative, &how, sizeof how);
  if (fd >= 0) {
    out->Reset(static_cast<int>(fd));
    return true;
  }
  if (errno == ENOSYS || errno == EPERM || errno == E2BIG) {
    // EPERM is what a filter answers for a call it does not know; a real EPERM comes again below.
    openat2_refused.store(true, std::memory_order_relaxed);
    return false;
  }
  *err = errno;
  return true;
}

// The system call would see only the text before the NUL: another path than the one checked.
bool HoldsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// A leading '/' or a ".." component: the name may leave the folder it is opened below. Refused
// before either way of opening runs, so both keep to one rule ("sub/../x" too, which
// RESOLVE_BENEATH alone lets through).
bool LeavesFolder(std::string_view relative) {
  if (!relative.empty() && relative.front() == '/') return true;
  for (size_t begin = 0; begin < relative.size();) {
    size_t end = relative.find('/', begin);
    if (end == std::string_view::npos) end = relative.size();
    if (end - begin == 2 && relative[begin] == '.' && relative[begin + 1] == '.') return true;
    begin = end + 1;
  }
  return false;
}

}  // namespace

UniqueFd OpenDirectory(std::string_view path, FollowRule rule, int* err) {
  *err = 0;
  if (path.empty()) {
    *err = ENOENT;
    return UniqueFd();
  }
  if (HoldsNul(path)) {
    *err = EINVAL;
    return UniqueFd();
  }
  if (rule == FollowRule::kLastComponent && path.size() < PATH_MAX) {
    const int fd = ::open(std::string(path).c_str(), kDirFlags | O_NOFOLLOW);
    if (fd < 0) *err = errno;
    return UniqueFd(fd);
  }
  return OpenChain(path, rule, err);
}

UniqueFd OpenBeneath(int dir_fd, const char* relative, int flags, int* err) {
  *err = 0;
  const std::string_view text(relative);
  if (!text.empty() && text.size() < PATH_MAX && !LeavesFolder(text)) {
    UniqueFd fd;
    if (OpenBeneathAtOnce(dir_fd, relative, flags | O_NOFOLLOW | O_CLOEXEC, &fd, err)) return fd;
  }
  return OpenBeneath(dir_fd, text, flags, err);
}

UniqueFd OpenBeneath(int dir_fd, std::string_view relative, int flags, int* err) {
  *err = 0;
  if (relative.empty() || HoldsNul(relative)) {
    *err = relative.empty() ? ENOENT : EINVAL;
    return UniqueFd();
  }
  if (LeavesFolder(relative)) {
    *err = EXDEV;
    return UniqueFd();
  }
  flags |= O_NOFOLLOW | O_CLOEXEC;
  if (relative.size() < PATH_MAX) {
    UniqueFd fd;
    if (OpenBeneathAtOnce(dir_fd, std::string(relative).c_str(), flags, &fd, err)) return fd;
    *err = 0;
  }
  // A name at a time: each folder on the way with O_NOFOLLOW, relative to the one before.
  UniqueFd at;
  size_t begin = 0;
  for (;;) {
    size_t end = relative.find('/', begin);
    size_t next = end;
    while (next != std::string_view::npos && next < relative.size() && relative[next] == '/') ++next;
    const bool last = end == std::string_view::npos || next == relative.size();
    if (end == std::string_view::npos) end = relative.size();
    const std::string name(relative.substr(begin, end - begin));
    if (name.empty()) {
      *err = ENOENT;
      return UniqueFd();
    }
    const int fd = ::openat(at.valid() ? at.get() : dir_fd, name.c_str(),
                            last ? flags : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      *err = errno;
      return UniqueFd();
    }
    at.Reset(fd);
    if (last) return at;
    begin = next;
  }
}

UniqueFd OpenParentDirectory(std::string_view path, FollowRule rule, std::string* name, int* err) {
  *err = 0;
  if (HoldsNul(path)) {
    *err = EINVAL;
    return UniqueFd();
  }
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) {
    name->assign(trimmed);
    return OpenDirectory(".", rule, err);
  }
  name->assign(trimmed.substr(slash + 1));
  if (name->empty()) {  // the root itself has no parent
    *err = EINVAL;
    return UniqueFd();
  }
  return OpenDirectory(slash == 0 ? std::string_view("/") : trimmed.substr(0, slash), rule, err);
}

UniqueFd OpenFileAt(std::string_view path, int flags, int* err) {
  *err = 0;
  if (path.size() < PATH_MAX) {
    const int fd = ::open(std::string(path).c_str(), flags);
    if (fd < 0) *err = errno;
    return UniqueFd(fd);
  }
  std::string name;
  UniqueFd parent = OpenParentDirectory(path, FollowRule::kLastComponent, &name, err);
  if (!parent.valid()) return parent;
  const int fd = ::openat(parent.get(), name.c_str(), flags);
  if (fd < 0) *err = errno;
  return UniqueFd(fd);
}

int LstatPath(std::string_view path, struct stat* st) {
  if (HoldsNul(path)) return EINVAL;
  if (path.size() < PATH_MAX) {
    return ::lstat(std::string(path).c_str(), st) == 0 ? 0 : errno;
  }
  std::string name;
  int err = 0;
  UniqueFd parent = OpenParentDirectory(path, FollowRule::kLastComponent, &name, &err);
  if (!parent.valid()) return err;
  return ::fstatat(parent.get(), name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

bool NameLess(std::u16string_view a, std::u16string_view b) {
  const size_t n = std::min(a.size(), b.size());
  // Equal units fold alike: the common start (long in numbered names) is passed over unfolded.
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  for (; i < n; ++i) {
    const char16_t x = AsciiToUpper(a[i]);
    const char16_t y = AsciiToUpper(b[i]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // names that differ only in ASCII case keep a fixed order
}

namespace {

// Reads the listing straight from the descriptor with getdents64 (no copy of it, no DIR):
// rewound first unless `fresh` (just opened, never read). Calls `entry` for each name but "."
// and ".."; a folder removed while open ends its listing the way readdir ends it.
template <typename Entry>
int ReadEntries(int dirfd, bool fresh, Entry entry) {
  if (!fresh) ::lseek(dirfd, 0, SEEK_SET);
  alignas(dirent64) char buffer[32768];
  for (;;) {
    const ssize_t read = ::getdents64(dirfd, buffer, sizeof buffer);
    if (read == 0) return 0;
    if (read < 0) return errno == ENOENT ? 0 : errno;
    for (ssize_t at = 0; at < read;) {
      const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (!entry(name, d->d_type)) return 0;
    }
  }
}

EntryKind KindOf(mode_t mode) {
  return S_ISREG(mode)   ? EntryKind::kFile
         : S_ISDIR(mode) ? EntryKind::kDirectory
         : S_ISLNK(mode) ? EntryKind::kSymlink
                         : EntryKind::kOther;
}

// The kind a listing gives with a name; none where it gives none (DT_UNKNOWN), for an lstat.
std::optional<EntryKind> ListedKind(unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryKind::kFile;
    case DT_DIR:
      return EntryKind::kDirectory;
    case DT_LNK:
      return EntryKind::kSymlink;
    case DT_UNKNOWN:
      return std::nullopt;
    default:
      return EntryKind::kOther;
  }
}

}  // namespace

int ForEachEntry(int dirfd, const std::function<bool(const char* name, EntryKind kind)>& visit) {
  return ReadEntries(dirfd, false, [&](const char* name, unsigned char type) {
    std::optional<EntryKind> kind = ListedKind(type);
    if (!kind) {
      EntryStat st;
      if (!StatEntryAt(dirfd, name, &st)) return true;  // vanished
      kind = st.kind;
    }
    return visit(name, *kind);
  });
}

int ListDirectoryInto(int dirfd, std::vector<DirectoryEntry>* entries, std::size_t* count, ListDetail detail,
                      bool fresh) {
  // The entries already there are written over, so their names' storage serves again.
  std::size_t used = 0;
  const int result = ReadEntries(dirfd, fresh, [&](const char* name, unsigned char type) {
    if (used == entries->size()) entries->emplace_back();
    DirectoryEntry& entry = (*entries)[used];
    entry.size = 0;
    entry.modified = 0;
    entry.device = 0;
    entry.inode = 0;
    entry.mode = 0;
    // A link or a special file is never lstat'ed; a file or a folder only for a kStat listing.
    const std::optional<EntryKind> listed = ListedKind(type);
    const bool plain = listed == EntryKind::kFile || listed == EntryKind::kDirectory;
    if (listed && (!plain || detail == ListDetail::kKindOnly)) {
      entry.kind = *listed;
    } else {
      EntryStat st;
      if (!StatEntryAt(dirfd, name, &st)) return true;  // vanished or unreachable
      entry.mode = st.mode;
      entry.device = st.device;
      entry.inode = st.inode;
      entry.size = st.size;
      entry.modified = st.modified;
      entry.kind = st.kind;
    }
    entry.name.assign(name);
    Utf8ToUtf16Lossless(entry.name, &entry.name16);
    ++used;
    return true;
  });
  *count = used;
  std::sort(entries->begin(), entries->begin() + static_cast<std::ptrdiff_t>(used),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return NameLess(a.name16, b.name16); });
  return result;
}

bool StatEntryAt(int dirfd, const char* name, EntryStat* out) {
  struct stat st;
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  out->mode = st.st_mode;
  out->device = st.st_dev;
  out->inode = st.st_ino;
  out->size = static_cast<int64_t>(st.st_size);
  out->modified = FileTimeFromTimespec(st.st_mtim);
  out->kind = KindOf(st.st_mode);
  return true;
}

int ListNames(int dirfd, NameListing* out) {
  out->items.clear();
  out->names.clear();
  out->text.clear();
  std::u16string text;  // one name's, its storage reused
  const int result = ReadEntries(dirfd, /*fresh=*/true, [&](const char* name, unsigned char type) {
    const EntryKind kind = ListedKind(type).value_or(EntryKind::kFile);  // unknown: for an lstat to decide
    const std::string_view bytes(name);
    Utf8ToUtf16Lossless(bytes, &text);
    out->items.push_back({static_cast<uint32_t>(out->names.size()), static_cast<uint32_t>(bytes.size()),
                          static_cast<uint32_t>(out->text.size()), static_cast<uint32_t>(text.size()), kind});
    out->names.append(bytes).push_back('\0');
    out->text.append(text);
    return true;
  });
  const char16_t* text_base = out->text.data();
  std::sort(out->items.begin(), out->items.end(), [text_base](const NameListing::Item& a, const NameListing::Item& b) {
    return NameLess({text_base + a.text_at, a.text_size}, {text_base + b.text_at, b.text_size});
  });
  return result;
}

int ListDirectory(int dirfd, std::vector<DirectoryEntry>* entries, ListDetail detail, bool fresh) {
  std::size_t count = 0;
  const int result = ListDirectoryInto(dirfd, entries, &count, detail, fresh);
  entries->resize(count);
  return result;
}

}  // namespace sarnovel::platform
