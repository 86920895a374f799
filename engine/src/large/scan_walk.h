// The walk shared by the large-file and duplicate scans: the request's roots prepared once
// (realpath, nested and repeated roots removed), each walked with the request's protection and
// the scan's cancel flag, and the include rule both scans apply to a walked file.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "engine/src/fs/protected_roots.h"
#include "engine/src/fs/walk.h"
#include "engine/src/scan/owned_request.h"
#include "platform/fs/swap_files.h"
#include "platform/os/mutex.h"

namespace sarnovel::engine {

class ScanWalk {
 public:
  ScanWalk(sn_product_scan* scan, const OwnedRequest& request);
  // Publishes the first root noted changed as the current path (PublishChangedRoot): the walk
  // lives until its scan's run returns, so this is the run's last act.
  ~ScanWalk();
  ScanWalk(const ScanWalk&) = delete;
  ScanWalk& operator=(const ScanWalk&) = delete;

  // Prepares the roots under the root_filter_us timer; a non-zero status ends the scan.
  sn_status PrepareRoots();
  const std::vector<std::u16string>& roots() const { return roots_; }

  // Walks the prepared roots in order under the enumerate_us timer, each opened with no link
  // followed. A root that changed since it was prepared contributes nothing and is noted; the
  // first non-zero status (5 when cancelled, 3 when the visitor threw or descriptors ran out)
  // ends the walk, and later roots are not walked.
  sn_status Walk(FileVisitor& visitor);

  // Notes a prepared root (its text in roots()) found changed since its check, by the walk or by
  // a later read below it; any thread may call it.
  void NoteChangedRoot(std::u16string_view root);
  // Whether a walked path lies below a root noted changed so far.
  bool UnderChangedRoot(std::u16string_view path) const;

  // Not a system file (a Windows paging file by name, a live swap file by identity) and, with
  // protection on, not under a protected root.
  bool Keeps(const WalkedFile& file) const;

 private:
  sn_product_scan* scan_;
  const OwnedRequest& request_;
  std::optional<ProtectedRoots> protection_;  // set when the request asks for protection
  std::vector<std::u16string> roots_;
  std::vector<bool> checked_;       // per root: found a folder at its real path as the scan began
  platform::SwapFiles swap_files_;  // read once per scan
  std::atomic<bool> any_changed_{false};  // spares the lock while no root is noted
  mutable platform::Mutex changed_mutex_;
  std::vector<std::u16string> changed_roots_ GUARDED_BY(changed_mutex_);  // in the order noted
};

}  // namespace sarnovel::engine
