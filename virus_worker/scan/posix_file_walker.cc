#include "virus_worker/scan/posix_file_walker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fs/file_system_kind.h"
#include "platform/fs/scan_root.h"
#include "platform/fs/swap_files.h"
#include "platform/fs/tree_walk.h"
#include "platform/fs/unique_fd.h"
#include "platform/os/win_error.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"

namespace sarnovel::virus {
namespace {

struct RootEntry {
  std::string path;  // canonical bytes; also the comparison key (identity is exact on POSIX)
  bool is_folder = false;
  bool is_regular = false;
  struct stat st {};
};

// The paging, swap and hibernation files of Windows, in any folder and any letter case.
bool IsSkippedSystemName(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const std::string_view skipped : {"hiberfil.sys", "swapfile.sys", "pagefile.sys"}) {
    if (platform::EqualsIgnoringAsciiCase(name, skipped)) return true;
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

// The worker's side of the shared walk: each folder listed once, failures reported by name,
// system files left out, paths handed out as text.
class WalkState : public platform::TreeVisitor {
 public:
  WalkState(const std::atomic<bool>& cancel, const FileCallback& on_file, const SkipCallback& on_skip)
      : cancel_(cancel), on_file_(on_file), on_skip_(on_skip), walk_(Options(), *this) {}

  // False when the callback asked to stop.
  bool EmitFile(std::u16string_view path, const struct stat& st) {
    return on_file_(std::u16string(path), IdentityOf(st));
  }
  void Skip(std::u16string_view path, const std::string& reason) {
    if (on_skip_) on_skip_(std::u16string(path), reason);
  }
  void Skip(const std::string& path, const std::string& reason) { Skip(platform::Utf8ToUtf16Lossless(path), reason); }

  // A file named as a root is still kept off pseudo file systems (/proc/kcore looks regular).
  static bool OnPseudoFileSystem(const std::string& path) {
    const platform::UniqueFd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    return !fd.valid() || platform::IsPseudoFileSystem(fd.get());
  }

  // A system file: by name, or a live swap file (the kernel's table, read once per walk) by
  // identity.
  bool IsSystemFile(const std::string& name, const struct stat& st) const {
    return IsSkippedSystemName(name) || (!swap_files_.empty() && swap_files_.Contains(st.st_dev, st.st_ino));
  }

  // A root on a pseudo file system or one that cannot be opened is reported.
  void AdmitRoot(const std::string& path) {
    int err = 0;
    switch (walk_.AddRoot(path, platform::Utf8ToUtf16Lossless(path), &err)) {
      case platform::TreeRoot::kPseudo:
        Skip(path, kPseudoFileSystemRoot);
        break;
      case platform::TreeRoot::kUnopenable:
        Skip(path, FolderError(err));
        break;
      default:
        break;
    }
  }

  void ListPending() { walk_.Run(); }

  bool Cancelled() override { return cancel_.load(); }
  // The identity is read on the folder the walk holds, so it is the listed file's whatever a
  // folder above has become since; one that is no regular file any more is passed over like a link.
  bool OnFile(const platform::TreeFile& file) override {
    struct stat st;
    if (fstatat(file.folder_fd, file.entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int err = errno;
      Skip(file.text, "CreateFileW failed: " + std::to_string(platform::WinErrorFromErrno(err)));
      return true;
    }
    if (!S_ISREG(st.st_mode) || IsSystemFile(file.entry.name, st)) return true;
    return EmitFile(file.text, st);
  }
  // Also a listing that broke off: its part is walked.
  void OnFolderError(const platform::TreeFolder& folder, int err) override { Skip(folder.text, FolderError(err)); }

 private:
  static platform::TreeWalkOptions Options() {
    platform::TreeWalkOptions options;
    options.stat_files = false;
    options.unique_folders = true;
    options.by_path = platform::FollowRule::kNoComponent;
    return options;
  }

  const std::atomic<bool>& cancel_;
  const FileCallback& on_file_;
  const SkipCallback& on_skip_;
  const platform::SwapFiles swap_files_ = platform::SwapFiles::Read();
  platform::TreeWalk walk_;
};

}  // namespace

std::string PosixFileWalker::MakeAbsolute(const std::string& path) { return platform::LexicalAbsolutePath(path); }

bool PosixFileWalker::Walk(const std::vector<std::u16string>& roots, const std::atomic<bool>& cancel,
                           const FileCallback& on_file, const SkipCallback& on_skip, std::string& error) {
  error.clear();
  if (roots.empty()) {
    error = "no scan roots";
    return false;
  }
  std::vector<RootEntry> entries;
  for (const auto& root : roots) {
    // A root that is itself a link is resolved like a linked ancestor.
    RootEntry entry{platform::ResolvedScanRoot(MakeAbsolute(platform::Utf16ToUtf8Lossless(root)))};
    if (entry.path.empty() || lstat(entry.path.c_str(), &entry.st) != 0) continue;
    entry.is_folder = S_ISDIR(entry.st.st_mode);
    entry.is_regular = S_ISREG(entry.st.st_mode);
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) {
    error = "none of the scan roots exist or are accessible";
    return false;
  }
  platform::DropNestedRoots(
      &entries,
      [](const RootEntry& a, const RootEntry& b) {
        return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
      },
      [](const RootEntry& root, const RootEntry& earlier) {
        return earlier.path == root.path || (earlier.is_folder && ContainsRoot(earlier.path, root.path));
      });

  WalkState state(cancel, on_file, on_skip);
  for (const auto& entry : entries) {
    if (entry.is_folder) {
      state.AdmitRoot(entry.path);
    } else if (cancel.load()) {
      continue;
    } else if (!entry.is_regular) {
      state.Skip(entry.path, kSpecialRoot);  // a FIFO, socket or device named as a root
    } else if (state.OnPseudoFileSystem(entry.path)) {
      state.Skip(entry.path, kPseudoFileSystemRoot);
    } else if (state.IsSystemFile(entry.path, entry.st)) {
      continue;  // the system's own paging and swap files stay out, as everywhere
    } else if (!state.EmitFile(platform::Utf8ToUtf16Lossless(entry.path), entry.st)) {
      return true;
    }
  }
  state.ListPending();
  return true;
}

}  // namespace sarnovel::virus
