// The walk shared by the large-file and duplicate scans: the request's roots prepared once
// (realpath, nested and repeated roots removed), each walked with the request's protection and
// the scan's cancel flag, and the include rule both scans apply to a walked file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/src/fs/protected_roots.h"
#include "engine/src/fs/walk.h"
#include "engine/src/scan/owned_request.h"
#include "platform/fs/swap_files.h"

namespace sarnovel::engine {

class ScanWalk {
 public:
  ScanWalk(sn_product_scan* scan, const OwnedRequest& request);

  // Prepares the roots under the root_filter_us timer; a non-zero status ends the scan.
  sn_status PrepareRoots();
  const std::vector<std::u16string>& roots() const { return roots_; }

  // Walks the prepared roots in order under the enumerate_us timer, each opened with no link
  // followed. The first non-zero status (5 when cancelled, 3 when the visitor threw or a root
  // changed since it was prepared, which is then the current path) ends the walk; later roots
  // are not walked.
  sn_status Walk(FileVisitor& visitor);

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
};

}  // namespace sarnovel::engine
