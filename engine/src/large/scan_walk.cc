#include "engine/src/large/scan_walk.h"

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
    if (changed) PublishChangedRoot(scan_, roots_[i]);
    if (!status.ok()) return status.code();
  }
  return SN_OK;
}

bool ScanWalk::Keeps(const WalkedFile& file) const {
  if (IsSystemFile(file.path) || swap_files_.Contains(file.device, file.inode)) return false;
  return !protection_ || !protection_->Covers(file.path);
}

}  // namespace sarnovel::engine
