#include "engine/src/fs/walk.h"

#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "engine/src/fs/full_path.h"
#include "engine/src/fs/path_text.h"
#include "engine/src/fs/wildcard.h"
#include "platform/fs/directory.h"
#include "platform/fs/file_system_kind.h"
#include "platform/os/file_time.h"
#include "platform/text/utf.h"

namespace sarnovel::engine {
namespace {

using platform::DirectoryEntry;
using platform::EntryKind;

// Descriptors of listed folders that pending subfolders are opened from. Shared by the pending
// children; at most kMaxHeldFolders are held at once (the rest open by path), so a deep and wide
// tree never runs out of descriptors.
constexpr int kMaxHeldFolders = 128;

struct HeldFolder {
  HeldFolder(platform::UniqueFd descriptor, int* count) : fd(std::move(descriptor)), live(count) { ++*live; }
  ~HeldFolder() { --*live; }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  platform::UniqueFd fd;
  int* live;
};

struct PendingFolder {
  std::string bytes;   // what the file layer is given
  std::u16string text;  // what callers see
  dev_t device = 0;
  bool check_file_system = false;  // a mount point (or the root): look for a pseudo file system
  platform::FollowRule follow = platform::FollowRule::kLastComponent;  // when opened by path
  // The listed parent and this folder's name in it: opened relative to the parent, no link
  // followed anywhere and no path resolved again. Null: open by path.
  std::shared_ptr<const HeldFolder> parent;
  std::string name;
};

// The root as a folder to enter: a real folder (not a link), not on a pseudo file system.
bool OpenableRoot(std::u16string_view root, bool without_links, PendingFolder* out) {
  out->text = ToExtendedLengthPath(root);
  out->bytes = platform::Utf16ToUtf8Lossless(out->text);
  struct stat st;
  if (platform::LstatPath(out->bytes, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  out->device = st.st_dev;
  out->check_file_system = true;
  if (without_links) out->follow = platform::FollowRule::kNoComponent;
  return true;
}

platform::UniqueFd OpenFolder(const PendingFolder& folder) {
  if (folder.parent != nullptr) {
    const int fd = ::openat(folder.parent->fd.get(), folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return platform::UniqueFd(fd);
  }
  int err = 0;
  return platform::OpenDirectory(folder.bytes, folder.follow, &err);
}

// Opens and lists a folder; an invalid fd when it is to be skipped. The fd stays open for
// opening the folder's subfolders.
platform::UniqueFd ListFolder(const PendingFolder& folder, std::vector<DirectoryEntry>* entries) {
  platform::UniqueFd fd = OpenFolder(folder);
  if (!fd.valid()) return fd;
  if (folder.check_file_system && platform::IsPseudoFileSystem(fd.get())) return platform::UniqueFd();
  platform::ListDirectory(fd.get(), entries);  // a listing that breaks off keeps what it read
  return fd;
}

// Folder text with its separator, ready for a child name.
void ChildPrefix(const PendingFolder& folder, std::u16string* text, std::string* bytes) {
  const bool posix = IsPosixPath(folder.text);
  *text = folder.text;
  *bytes = folder.bytes;
  if (posix && !text->empty() && text->back() == u'/') return;
  text->push_back(posix ? u'/' : u'\\');
  bytes->push_back(posix ? '/' : '\\');
}

}  // namespace

void CallbackVisitor::OnFile(const WalkedFile& file) {
  // The views end where NUL-terminated strings end (the walk builds them so).
  callback_(context_, file.path.data(), file.size, file.modified_ticks, file.name.data());
}

Status WalkFiles(std::u16string_view root, const WalkOptions& options, FileVisitor& visitor) {
  PendingFolder start;
  if (!OpenableRoot(root, options.root_without_links, &start)) return Status::Ok();
  if (options.protection != nullptr && options.protection->Covers(start.text)) return Status::Ok();
  const std::u16string_view pattern = options.pattern.empty() ? std::u16string_view(u"*") : options.pattern;
  const bool every_name = pattern == u"*";

  int held_folders = 0;  // declared before the stack: the held folders count down into it
  std::vector<PendingFolder> stack;
  stack.push_back(std::move(start));
  std::vector<DirectoryEntry> entries;
  std::u16string prefix_text, child_text;
  std::string prefix_bytes;
  while (!stack.empty()) {
    if (options.cancel.IsSet()) return Status(SN_CANCELLED);
    PendingFolder folder = std::move(stack.back());
    stack.pop_back();
    platform::UniqueFd fd = ListFolder(folder, &entries);
    if (!fd.valid()) continue;
    folder.parent.reset();
    std::shared_ptr<const HeldFolder> held;
    if (options.recurse && held_folders < kMaxHeldFolders) {
      held = std::make_shared<const HeldFolder>(std::move(fd), &held_folders);
    }
    ChildPrefix(folder, &prefix_text, &prefix_bytes);
    const bool windows_form = !IsPosixPath(folder.text);
    for (const DirectoryEntry& entry : entries) {
      if (options.cancel.IsSet()) return Status(SN_CANCELLED);
      if (entry.kind == EntryKind::kFile) {
        if (!every_name && !MatchesPattern(pattern, entry.name16)) continue;
        child_text.assign(prefix_text).append(entry.name16);
        if (windows_form) child_text = ToExtendedLengthPath(child_text);
        WalkedFile file;
        file.path = child_text;
        file.name = entry.name16;
        file.size = entry.size;
        file.modified_utc = entry.modified;
        file.modified_ticks = platform::EngineTicksFromFileTime(entry.modified);
        file.device = static_cast<uint64_t>(entry.device);
        file.inode = static_cast<uint64_t>(entry.inode);
        try {
          visitor.OnFile(file);
        } catch (...) {
          return Status(SN_FAILURE);
        }
      } else if (entry.kind == EntryKind::kDirectory && options.recurse) {
        PendingFolder child;
        child.text.assign(prefix_text).append(entry.name16);
        if (windows_form) child.text = ToExtendedLengthPath(child.text);
        if (options.protection != nullptr && options.protection->Covers(child.text)) continue;
        child.bytes.assign(prefix_bytes).append(entry.name);
        child.device = entry.device;
        child.check_file_system = entry.device != folder.device;
        if (held != nullptr) {
          child.parent = held;
          child.name = entry.name;
        }
        stack.push_back(std::move(child));
      }
    }
  }
  return Status::Ok();
}

Status ListSubfolders(std::u16string_view root, sn_directory_callback callback, void* context, CancelFlag cancel,
                      bool root_without_links) {
  PendingFolder folder;
  if (!OpenableRoot(root, root_without_links, &folder)) return Status::Ok();
  std::vector<DirectoryEntry> entries;
  if (!ListFolder(folder, &entries).valid()) return Status::Ok();
  std::u16string prefix_text, child_text;
  std::string prefix_bytes;
  ChildPrefix(folder, &prefix_text, &prefix_bytes);
  for (const DirectoryEntry& entry : entries) {
    if (cancel.IsSet()) return Status(SN_CANCELLED);
    if (entry.kind != EntryKind::kDirectory) continue;
    child_text.assign(prefix_text).append(entry.name16);
    if (!IsPosixPath(folder.text)) child_text = ToExtendedLengthPath(child_text);
    try {
      callback(context, child_text.c_str());
    } catch (...) {
      return Status(SN_FAILURE);
    }
  }
  return Status::Ok();
}

}  // namespace sarnovel::engine
