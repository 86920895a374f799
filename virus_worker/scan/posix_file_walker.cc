#include "virus_worker/scan/posix_file_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>
#include <utility>

#include "platform/fs/swap_files.h"
#include "platform/os/win_error.h"
#include "platform/text/utf.h"
#include "virus_worker/scan/pseudo_fs.h"

namespace sarnovel::virus {
namespace {

struct RootEntry {
  std::string path;  // canonical bytes; also the comparison key (identity is exact on POSIX)
  bool is_folder = false;
  bool is_regular = false;
};

struct ListedName {
  std::string name;
  std::u16string folded;  // UTF-16 with ASCII upper-cased, the order Windows lists names in
  unsigned char type;
};

std::u16string FoldForOrder(const std::string& name) {
  std::u16string s = platform::Utf8ToUtf16Lossless(name);
  for (auto& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
  return s;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The paging, swap and hibernation files of Windows, in any folder and any letter case.
bool IsSkippedSystemName(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const std::string_view skipped : {"hiberfil.sys", "swapfile.sys", "pagefile.sys"}) {
    if (name.size() == skipped.size() &&
        std::equal(name.begin(), name.end(), skipped.begin(),
                   [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b; })) {
      return true;
    }
  }
  return false;
}

bool ContainsRoot(const std::string& outer, const std::string& inner) {
  if (inner.size() <= outer.size() || inner.compare(0, outer.size(), outer) != 0) return false;
  return outer.back() == '/' || inner[outer.size()] == '/';
}

constexpr char kPseudoFileSystemRoot[] = "on a pseudo file system";
constexpr char kSpecialRoot[] = "not a regular file or folder";

// A folder that could not be opened or listed, in the form the Windows client knows.
std::string FolderError(int err) {
  return "FindFirstFileW failed: " + std::to_string(platform::WinErrorFromErrno(err));
}

class WalkState {
 public:
  WalkState(const std::atomic<bool>& cancel, const std::function<bool(const std::u16string&)>& on_file,
            const SkipCallback& on_skip)
      : cancel_(cancel), on_file_(on_file), on_skip_(on_skip) {}

  // False when the callback asked to stop.
  bool EmitFile(const std::string& path) { return on_file_(platform::Utf8ToUtf16Lossless(path)); }
  void Skip(const std::string& path, const std::string& reason) {
    if (on_skip_) on_skip_(platform::Utf8ToUtf16Lossless(path), reason);
  }

  // A file named as a root is still kept off pseudo file systems (/proc/kcore looks regular).
  bool OnPseudoFileSystem(const std::string& path) const {
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return true;
    struct stat st;
    const bool pseudo = fstat(fd, &st) != 0 || pseudo_.Contains(st.st_dev, fd);
    ::close(fd);
    return pseudo;
  }

  // A system file by name, or a live swap file (the kernel's table, read once per walk) by
  // identity; `name` is relative to the folder open on `dfd` (or a path, with AT_FDCWD).
  bool IsSystemFile(int dfd, const std::string& name) const {
    if (IsSkippedSystemName(name)) return true;
    struct stat st;
    return !swap_files_.empty() && fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           swap_files_.Contains(st.st_dev, st.st_ino);
  }

  // A root on a pseudo file system is reported; one met inside the walk is passed over.
  void AdmitFolder(const std::string& path, bool root) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      // A link or non-folder swapped in since the listing stays silent, like any link.
      if (errno != ELOOP && errno != ENOTDIR) Skip(path, FolderError(errno));
      return;
    }
    struct stat st;
    const bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    const bool pseudo = ok && pseudo_.Contains(st.st_dev, fd);
    ::close(fd);
    if (pseudo && root) Skip(path, kPseudoFileSystemRoot);
    if (!ok || pseudo || !seen_.emplace(st.st_dev, st.st_ino).second) return;
    pending_.push_back(path);
  }

  bool ListPending() {
    while (!pending_.empty() && !cancel_.load()) {
      const std::string folder = std::move(pending_.back());
      pending_.pop_back();
      std::vector<ListedName> names;
      int err = 0;
      const int dfd = ListFolder(folder, names, &err);
      if (err != 0) Skip(folder, FolderError(err));  // also a listing that broke off: its part is walked
      if (dfd < 0) continue;
      bool go_on = true;
      for (const auto& entry : names) {
        if (cancel_.load()) {
          go_on = false;
          break;
        }
        unsigned char type = entry.type;
        if (type == DT_UNKNOWN) {
          struct stat st;
          if (fstatat(dfd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_REG && IsSystemFile(dfd, entry.name)) continue;
        const std::string child = Join(folder, entry.name);
        if (type == DT_DIR) {
          AdmitFolder(child, false);
        } else if (type == DT_REG && !EmitFile(child)) {
          go_on = false;
          break;
        }
      }
      ::close(dfd);
      if (!go_on) return false;
    }
    return true;
  }

 private:
  // Reads and sorts the folder's entries; returns the open folder descriptor or -1. *err is the
  // errno value that stopped the opening or the listing, 0 when it read to the end.
  static int ListFolder(const std::string& folder, std::vector<ListedName>& names, int* err) {
    *err = 0;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      *err = errno;
      return -1;
    }
    const int list_fd = ::dup(fd);
    DIR* dir = list_fd >= 0 ? fdopendir(list_fd) : nullptr;
    if (dir == nullptr) {
      *err = errno;
      if (list_fd >= 0) ::close(list_fd);
      ::close(fd);
      return -1;
    }
    for (;;) {
      errno = 0;
      const dirent* e = readdir(dir);
      if (e == nullptr) {
        *err = errno;
        break;
      }
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      names.push_back({name, FoldForOrder(name), e->d_type});
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), [](const ListedName& a, const ListedName& b) {
      return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
    });
    return fd;
  }

  const std::atomic<bool>& cancel_;
  const std::function<bool(const std::u16string&)>& on_file_;
  const SkipCallback& on_skip_;
  PseudoFileSystems pseudo_;
  const platform::SwapFiles swap_files_ = platform::SwapFiles::Read();
  std::set<std::pair<dev_t, ino_t>> seen_;
  std::vector<std::string> pending_;
};

}  // namespace

std::string PosixFileWalker::MakeAbsolute(const std::string& path) {
  std::string base;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof(cwd)) != nullptr) base = cwd;
  }
  std::vector<std::string> parts;
  auto take = [&parts](const std::string& text) {
    std::size_t i = 0;
    while (i <= text.size()) {
      const std::size_t slash = std::min(text.find('/', i), text.size());
      const std::string part = text.substr(i, slash - i);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      i = slash + 1;
    }
  };
  take(base);
  take(path);
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

bool PosixFileWalker::Walk(const std::vector<std::u16string>& roots, const std::atomic<bool>& cancel,
                           const std::function<bool(const std::u16string&)>& on_file,
                           const SkipCallback& on_skip, std::string& error) {
  error.clear();
  if (roots.empty()) {
    error = "no scan roots";
    return false;
  }
  std::vector<RootEntry> entries;
  for (const auto& root : roots) {
    const std::string absolute = MakeAbsolute(platform::Utf16ToUtf8Lossless(root));
    struct stat st;
    if (lstat(absolute.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    char* real = realpath(absolute.c_str(), nullptr);
    if (real == nullptr) continue;
    RootEntry entry{real};
    std::free(real);
    if (lstat(entry.path.c_str(), &st) != 0) continue;
    entry.is_folder = S_ISDIR(st.st_mode);
    entry.is_regular = S_ISREG(st.st_mode);
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) {
    error = "none of the scan roots exist or are accessible";
    return false;
  }
  std::stable_sort(entries.begin(), entries.end(), [](const RootEntry& a, const RootEntry& b) {
    return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
  });
  std::vector<RootEntry> kept;
  for (auto& entry : entries) {
    const bool covered = std::any_of(kept.begin(), kept.end(), [&](const RootEntry& k) {
      return k.path == entry.path || (k.is_folder && ContainsRoot(k.path, entry.path));
    });
    if (!covered) kept.push_back(std::move(entry));
  }

  WalkState state(cancel, on_file, on_skip);
  for (const auto& entry : kept) {
    if (entry.is_folder) {
      state.AdmitFolder(entry.path, true);
    } else if (cancel.load()) {
      continue;
    } else if (!entry.is_regular) {
      state.Skip(entry.path, kSpecialRoot);  // a FIFO, socket or device named as a root
    } else if (state.OnPseudoFileSystem(entry.path)) {
      state.Skip(entry.path, kPseudoFileSystemRoot);
    } else if (state.IsSystemFile(AT_FDCWD, entry.path)) {
      continue;  // the system's own paging and swap files stay out, as everywhere
    } else if (!state.EmitFile(entry.path)) {
      return true;
    }
  }
  state.ListPending();
  return true;
}

}  // namespace sarnovel::virus
