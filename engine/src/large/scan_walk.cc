#include "engine/src/large/scan_walk.h"

#include <algorithm>

#include "engine/src/fs/full_path.h"
#include "engine/src/fs/scan_roots.h"
#include "engine/src/scan/product_scan.h"
#include "engine/src/scan/scan_progress.h"

namespace sarnovel::engine {

ScanWalk::ScanWalk(sn_product_scan* scan, const OwnedRequest& request)
    : scan_(scan), request_(request), swap_files_(platform::SwapFiles::Read()) {
  // Resolved like the roots, so a home reached through a link still covers its dot folders.
  if (request.protect && !request.system_root.empty() && !request.user_home.empty())
    protection_.emplace(CanonicalFileSystemPath(request.system_root), CanonicalFileSystemPath(request.user_home));
}

ScanWalk::~ScanWalk() {
  platform::MutexLock lock(changed_mutex_);
  if (changed_roots_.empty()) return;
  try {
    PublishChangedRoot(scan_, changed_roots_.front());
  } catch (...) {
    // Out of memory copying the text: the folder goes unnamed, as no exception may leave here.
  }
}

void ScanWalk::NoteChangedRoot(std::u16string_view root) {
  platform::MutexLock lock(changed_mutex_);
  if (std::find(changed_roots_.begin(), changed_roots_.end(), root) != changed_roots_.end()) return;
  try {
    changed_roots_.emplace_back(root);
    any_changed_.store(true, std::memory_order_release);
  } catch (...) {
    // Out of memory: the folder goes unnamed; a hashing thread's task must not throw.
  }
}

bool ScanWalk::UnderChangedRoot(std::u16string_view path) const {
  if (!any_changed_.load(std::memory_order_acquire)) return false;
  platform::MutexLock lock(changed_mutex_);
  for (const std::u16string& root : changed_roots_) {
    if (path.starts_with(root) && (root.ends_with(u'/') || (path.size() > root.size() && path[root.size()] == u'/')))
      return true;
  }
  return false;
}

sn_status ScanWalk::PrepareRoots() {
  StageTimer timer(scan_, &sn_scan_performance::root_filter_us);
  roots_.clear();
  return PrepareScanRoots(request_.roots, &roots_, &checked_).code();
}

sn_status ScanWalk::Walk(FileVisitor& visitor) {
  StageTimer timer(scan_, &sn_scan_performance::enumerate_us);
  WalkOptions options;
  options.pattern = u"*";
  options.recurse = true;
  options.protection = protection_ ? &*protection_ : nullptr;
  options.cancel = CancelFlag(&scan_->scan_cancel);
  // The prepared texts hold no link, but for a root too long to resolve, kept as given: one with
  // a link on its way is not walked. A link there now would lead to another folder.
  options.root_without_links = true;
  for (size_t i = 0; i < roots_.size(); ++i) {
    options.root_checked = i < checked_.size() && checked_[i];
    bool changed = false;
    const Status status = WalkFiles(roots_[i], options, visitor, &changed);
    if (changed) NoteChangedRoot(roots_[i]);
    if (!status.ok()) return status.code();
  }
  return SN_OK;
}

bool ScanWalk::Keeps(const WalkedFile& file) const {
  if (IsSystemFile(file.path) || swap_files_.Contains(file.device, file.inode)) return false;
  return !protection_ || !protection_->Covers(file.path);
}

}  // namespace sarnovel::engine
