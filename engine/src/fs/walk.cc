#include "engine/src/fs/walk.h"

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/src/fs/full_path.h"
#include "engine/src/fs/path_text.h"
#include "engine/src/fs/wildcard.h"
#include "platform/fs/tree_walk.h"
#include "platform/os/file_time.h"
#include "platform/text/utf.h"

namespace sarnovel::engine {
namespace {

using platform::DirectoryEntry;
using platform::EntryKind;

// A folder not opened for want of a descriptor (the process's or the system's) could have been
// listed: skipping it, as a folder that cannot be listed is skipped, would give part of the tree
// as the whole. It ends the walk with SN_FAILURE.
bool OutOfDescriptors(int err) { return err == EMFILE || err == ENFILE; }

std::function<void(std::u16string_view)>& BeforeRootOpenHook() {
  static std::function<void(std::u16string_view)> hook;
  return hook;
}

// The engine's side of the shared walk: Windows-form texts get their long-path prefix, protected
// folders are left out, and a visitor that throws (or a folder left unopened for want of a
// descriptor) ends the walk with SN_FAILURE.
class EngineTreeVisitor : public platform::TreeVisitor {
 public:
  EngineTreeVisitor(const WalkOptions& options, FileVisitor& visitor) : options_(options), visitor_(visitor) {
    pattern_ = options.pattern.empty() ? std::u16string_view(u"*") : options.pattern;
    every_name_ = pattern_ == u"*";
  }

  bool Cancelled() override { return failed_ || options_.cancel.IsSet(); }

  void OnFolderError(const platform::TreeFolder& folder, int err) override {
    failed_ = failed_ || OutOfDescriptors(err);
    // Nothing of the root was reported yet: it contributes nothing, and the caller names it.
    if (options_.root_checked && folder.path == root_path_ && ChangedSinceChecked(err)) root_changed_ = true;
  }

  bool OnFile(const platform::TreeFile& found) override {
    const DirectoryEntry& entry = found.entry;
    if (!every_name_ && !MatchesPattern(pattern_, entry.name16)) return true;
    WalkedFile file;
    file.path = TextOf(found.text);
    file.name = entry.name16;
    file.size = entry.size;
    file.modified_utc = entry.modified;
    file.modified_ticks = platform::EngineTicksFromFileTime(entry.modified);
    file.device = static_cast<uint64_t>(entry.device);
    file.inode = static_cast<uint64_t>(entry.inode);
    try {
      visitor_.OnFile(file);
    } catch (...) {
      failed_ = true;
      return false;
    }
    return true;
  }

  bool OnFolder(const platform::TreeFolder& folder) override {
    return options_.protection == nullptr || !options_.protection->Covers(TextOf(folder.text));
  }

  bool failed() const { return failed_; }
  bool root_changed() const { return root_changed_; }
  void set_root_path(std::string_view path) { root_path_ = path; }

 private:
  std::u16string_view TextOf(std::u16string_view text) {
    if (text.empty() || text[0] == u'/') return text;
    windows_text_ = ToExtendedLengthPath(text);
    return windows_text_;
  }

  const WalkOptions& options_;
  FileVisitor& visitor_;
  std::u16string_view pattern_;
  bool every_name_ = true;
  bool failed_ = false;
  bool root_changed_ = false;
  std::string root_path_;
  std::u16string windows_text_;
};

Status EndOf(platform::TreeWalkEnd end, bool failed) {
  if (failed) return Status(SN_FAILURE);
  if (end == platform::TreeWalkEnd::kCancelled) return Status(SN_CANCELLED);
  return Status::Ok();
}

enum class RootQueue { kQueued, kProtected, kNotAFolder };

// Queues the root when it is a real folder (not a link) outside the protected folders.
// `err`: why a root that is not queued could not be looked at (0: it is no folder).
RootQueue QueueRoot(std::u16string_view root, const ProtectedRoots* protection, platform::TreeWalk* walk,
                    std::string* bytes, int* err) {
  *err = 0;
  std::u16string text = ToExtendedLengthPath(root);
  if (protection != nullptr && protection->Covers(text)) return RootQueue::kProtected;
  *bytes = platform::Utf16ToUtf8Lossless(text);
  return walk->AddRoot(*bytes, std::move(text), err) == platform::TreeRoot::kQueued ? RootQueue::kQueued
                                                                                    : RootQueue::kNotAFolder;
}

std::atomic<int> walk_threads{0};

platform::TreeWalkOptions TreeOptions(bool recurse, bool root_without_links) {
  platform::TreeWalkOptions tree;
  tree.threads = walk_threads.load(std::memory_order_relaxed);
  tree.recurse = recurse;
  tree.by_path = root_without_links ? platform::FollowRule::kNoComponent : platform::FollowRule::kLastComponent;
  return tree;
}

}  // namespace

bool ChangedSinceChecked(int err) { return err == ELOOP || err == ENOTDIR || err == ENOENT; }

void SetWalkThreads(int threads) { walk_threads.store(threads, std::memory_order_relaxed); }

void CallbackVisitor::OnFile(const WalkedFile& file) {
  // The views end where NUL-terminated strings end (the walk builds them so).
  callback_(context_, file.path.data(), file.size, file.modified_ticks, file.name.data());
}

void SetBeforeRootOpenForTest(std::function<void(std::u16string_view root)> hook) {
  BeforeRootOpenHook() = std::move(hook);
}

Status WalkFiles(std::u16string_view root, const WalkOptions& options, FileVisitor& visitor, bool* root_changed) {
  if (root_changed != nullptr) *root_changed = false;
  EngineTreeVisitor adapter(options, visitor);
  platform::TreeWalk walk(TreeOptions(options.recurse, options.root_without_links || options.root_checked), adapter);
  if (BeforeRootOpenHook()) BeforeRootOpenHook()(root);
  std::string bytes;
  int err = 0;
  const RootQueue queued = QueueRoot(root, options.protection, &walk, &bytes, &err);
  if (queued != RootQueue::kQueued) {
    if (queued == RootQueue::kProtected || !options.root_checked) return Status::Ok();
    // A checked root was a folder: nothing, or no folder, at its path now is a change. One not
    // looked at for want of a descriptor is none: the walk fails as for any such folder.
    if (OutOfDescriptors(err)) return Status(SN_FAILURE);
    if (root_changed != nullptr) *root_changed = true;
    return Status::Ok();
  }
  adapter.set_root_path(bytes);
  const platform::TreeWalkEnd end = walk.Run();
  if (root_changed != nullptr) *root_changed = adapter.root_changed();
  return EndOf(end, adapter.failed());
}

Status ListSubfolders(std::u16string_view root, sn_directory_callback callback, void* context, CancelFlag cancel,
                      bool root_without_links) {
  // Files are passed over; each subfolder is handed out as it is listed.
  class Subfolders : public platform::TreeVisitor {
   public:
    Subfolders(sn_directory_callback cb, void* ctx, CancelFlag flag) : callback_(cb), context_(ctx), cancel_(flag) {}
    // The flag is read before each subfolder only, as this listing always has.
    bool Cancelled() override { return cancelled_ || failed_; }
    bool OnFile(const platform::TreeFile&) override { return true; }
    void OnFolderError(const platform::TreeFolder&, int err) override { failed_ = failed_ || OutOfDescriptors(err); }
    bool OnFolder(const platform::TreeFolder& folder) override {
      cancelled_ = cancelled_ || cancel_.IsSet();
      if (failed_ || cancelled_) return false;
      std::u16string windows_text;
      const char16_t* text = folder.text.data();
      if (!folder.text.empty() && folder.text[0] != u'/') {
        windows_text = ToExtendedLengthPath(folder.text);
        text = windows_text.c_str();
      }
      try {
        callback_(context_, text);
      } catch (...) {
        failed_ = true;
      }
      return false;
    }
    bool failed_ = false;
    bool cancelled_ = false;

   private:
    sn_directory_callback callback_;
    void* context_;
    CancelFlag cancel_;
  } adapter(callback, context, cancel);
  platform::TreeWalk walk(TreeOptions(false, root_without_links), adapter);
  std::string bytes;
  int err = 0;
  if (QueueRoot(root, nullptr, &walk, &bytes, &err) != RootQueue::kQueued) return Status::Ok();
  const platform::TreeWalkEnd end = walk.Run();
  if (adapter.failed_) return Status(SN_FAILURE);
  return adapter.cancelled_ ? Status(SN_CANCELLED) : EndOf(end, false);
}

}  // namespace sarnovel::engine
