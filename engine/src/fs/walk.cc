#include "engine/src/fs/walk.h"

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

struct PendingFolder {
  std::string bytes;   // what the file layer is given
  std::u16string text;  // what callers see
  dev_t device = 0;
  bool check_file_system = false;  // a mount point (or the root): look for a pseudo file system
};

// The root as a folder to enter: a real folder (not a link), not on a pseudo file system.
bool OpenableRoot(std::u16string_view root, PendingFolder* out) {
  out->text = ToExtendedLengthPath(root);
  out->bytes = platform::Utf16ToUtf8Lossless(out->text);
  struct stat st;
  if (platform::LstatPath(out->bytes, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  out->device = st.st_dev;
  out->check_file_system = true;
  return true;
}

// Opens and lists a folder; false when it is to be skipped.
bool ListFolder(const PendingFolder& folder, std::vector<DirectoryEntry>* entries) {
  int err = 0;
  platform::UniqueFd fd = platform::OpenDirectory(folder.bytes, platform::FollowRule::kLastComponent, &err);
  if (!fd.valid()) return false;
  if (folder.check_file_system && platform::IsPseudoFileSystem(fd.get())) return false;
  platform::ListDirectory(fd.get(), entries);  // a listing that breaks off keeps what it read
  return true;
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
  if (!OpenableRoot(root, &start)) return Status::Ok();
  if (options.protection != nullptr && options.protection->Covers(start.text)) return Status::Ok();
  const std::u16string_view pattern = options.pattern.empty() ? std::u16string_view(u"*") : options.pattern;
  const bool every_name = pattern == u"*";

  std::vector<PendingFolder> stack;
  stack.push_back(std::move(start));
  std::vector<DirectoryEntry> entries;
  std::u16string prefix_text, child_text;
  std::string prefix_bytes;
  while (!stack.empty()) {
    if (options.cancel.IsSet()) return Status(SN_CANCELLED);
    const PendingFolder folder = std::move(stack.back());
    stack.pop_back();
    if (!ListFolder(folder, &entries)) continue;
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
        stack.push_back(std::move(child));
      }
    }
  }
  return Status::Ok();
}

Status ListSubfolders(std::u16string_view root, sn_directory_callback callback, void* context, CancelFlag cancel) {
  PendingFolder folder;
  if (!OpenableRoot(root, &folder)) return Status::Ok();
  std::vector<DirectoryEntry> entries;
  if (!ListFolder(folder, &entries)) return Status::Ok();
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
