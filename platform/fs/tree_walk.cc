#include "platform/fs/tree_walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/fs/file_system_kind.h"

namespace sarnovel::platform {

// A listed folder's descriptor, shared by its pending children to open them relative to it.
struct TreeWalk::Held {
  Held(UniqueFd descriptor, int* count) : fd(std::move(descriptor)), live(count) { ++*live; }
  ~Held() { --*live; }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  UniqueFd fd;
  int* live;
};

struct TreeWalk::Pending {
  std::string path;
  std::u16string text;
  dev_t device = 0;
  bool check_file_system = false;      // a mount point or an unchecked root
  std::shared_ptr<const Held> parent;  // null: open by path
  std::string name;                    // the name in the parent
};

namespace {

constexpr int kChildFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder's path or text with its separator, ready for a child name.
template <typename Text>
void AppendChild(const Text& folder, bool posix, std::basic_string_view<typename Text::value_type> name, Text* out) {
  out->assign(folder);
  if (!(posix && !out->empty() && out->back() == '/')) out->push_back(posix ? '/' : '\\');
  out->append(name);
}

}  // namespace

TreeWalk::TreeWalk(const TreeWalkOptions& options, TreeVisitor& visitor) : options_(options), visitor_(visitor) {}

TreeWalk::~TreeWalk() = default;

TreeRoot TreeWalk::AddRoot(std::string path, std::u16string text, int* err) {
  if (err != nullptr) *err = 0;
  Pending root;
  root.path = std::move(path);
  root.text = std::move(text);
  if (!options_.unique_folders) {
    struct stat st;
    if (LstatPath(root.path, &st) != 0 || !S_ISDIR(st.st_mode)) return TreeRoot::kNotAFolder;
    root.device = st.st_dev;
    root.check_file_system = true;
    stack_.push_back(std::move(root));
    return TreeRoot::kQueued;
  }
  int open_err = 0;
  UniqueFd fd = OpenDirectory(root.path, options_.by_path, &open_err);
  if (!fd.valid()) {
    if (open_err == ELOOP || open_err == ENOTDIR) return TreeRoot::kNotAFolder;
    if (err != nullptr) *err = open_err;
    return TreeRoot::kUnopenable;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return TreeRoot::kNotAFolder;
  if (IsPseudoFileSystem(fd.get())) return TreeRoot::kPseudo;
  const auto id = std::make_pair(st.st_dev, st.st_ino);
  const auto at = std::lower_bound(seen_.begin(), seen_.end(), id);
  if (at != seen_.end() && *at == id) return TreeRoot::kSeen;
  seen_.insert(at, id);
  root.device = st.st_dev;
  stack_.push_back(std::move(root));
  return TreeRoot::kQueued;
}

// With unique_folders the folder is opened now, relative to its listed parent: a failure is
// reported in listing order, and its identity decides whether it was listed already.
bool TreeWalk::Admit(Pending&& folder, int parent_fd, dev_t parent_device) {
  if (options_.unique_folders) {
    int fd = ::openat(parent_fd, folder.name.c_str(), kChildFlags | O_NONBLOCK);
    UniqueFd owned(fd);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
      int open_err = 0;
      owned = OpenDirectory(folder.path, options_.by_path, &open_err);
      errno = open_err;
    }
    if (!owned.valid()) {
      if (errno != ELOOP && errno != ENOTDIR) visitor_.OnFolderError({folder.path, folder.text}, errno);
      return false;
    }
    struct stat st;
    if (::fstat(owned.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_dev != parent_device && IsPseudoFileSystem(owned.get())) return false;
    const auto id = std::make_pair(st.st_dev, st.st_ino);
    const auto at = std::lower_bound(seen_.begin(), seen_.end(), id);
    if (at != seen_.end() && *at == id) return false;
    seen_.insert(at, id);
    folder.device = st.st_dev;
    folder.check_file_system = false;
  }
  stack_.push_back(std::move(folder));
  return true;
}

UniqueFd TreeWalk::Open(const Pending& folder, int* err) const {
  *err = 0;
  if (folder.parent != nullptr) {
    const int fd = ::openat(folder.parent->fd.get(), folder.name.c_str(), kChildFlags);
    if (fd >= 0) return UniqueFd(fd);
    *err = errno;
    if (*err != EMFILE && *err != ENFILE) return UniqueFd();
  }
  return OpenDirectory(folder.path, options_.by_path, err);
}

TreeWalkEnd TreeWalk::Run() {
  std::vector<DirectoryEntry> entries;
  std::string child_path;
  std::u16string child_text;
  const ListDetail detail = options_.stat_files ? ListDetail::kStat : ListDetail::kKindOnly;
  while (!stack_.empty()) {
    if (visitor_.Cancelled()) return TreeWalkEnd::kCancelled;
    Pending folder = std::move(stack_.back());
    stack_.pop_back();
    int err = 0;
    UniqueFd fd = Open(folder, &err);
    folder.parent.reset();
    if (!fd.valid()) {
      visitor_.OnFolderError({folder.path, folder.text}, err);
      continue;
    }
    if (folder.check_file_system && IsPseudoFileSystem(fd.get())) continue;
    err = ListDirectory(fd.get(), &entries, detail);
    if (err != 0) visitor_.OnFolderError({folder.path, folder.text}, err);
    const int folder_fd = fd.get();
    std::shared_ptr<const Held> held;
    if (options_.recurse && held_ < kMaxHeldFolders) held = std::make_shared<const Held>(std::move(fd), &held_);
    const bool posix = !folder.text.empty() && folder.text[0] == u'/';
    for (const DirectoryEntry& entry : entries) {
      if (visitor_.Cancelled()) return TreeWalkEnd::kCancelled;
      if (entry.kind == EntryKind::kFile) {
        AppendChild(folder.path, posix, std::string_view(entry.name), &child_path);
        AppendChild(folder.text, posix, std::u16string_view(entry.name16), &child_text);
        if (!visitor_.OnFile({child_path, child_text, entry, folder_fd})) return TreeWalkEnd::kStopped;
      } else if (entry.kind == EntryKind::kDirectory) {
        Pending child;
        AppendChild(folder.path, posix, std::string_view(entry.name), &child.path);
        AppendChild(folder.text, posix, std::u16string_view(entry.name16), &child.text);
        if (!visitor_.OnFolder({child.path, child.text}) || !options_.recurse) continue;
        child.device = entry.device;
        child.check_file_system = !options_.stat_files || entry.device != folder.device;
        child.name = entry.name;
        if (held != nullptr) child.parent = held;
        Admit(std::move(child), folder_fd, folder.device);
      }
    }
  }
  return TreeWalkEnd::kFinished;
}

}  // namespace sarnovel::platform
