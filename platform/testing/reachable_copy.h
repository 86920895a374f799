// Test support: what a test starts as another user (uid 65534, child_checks.h), copied where that
// user can reach it. A build tree may sit in a folder only its owner may pass (a clone in /root,
// which Debian makes 0700); the copies are in the system's temporary folder, in folders every user
// may pass, each at its own absolute path below the copy's root, so that what the copied files find
// of each other by relative path ($ORIGIN/../engine, a library beside its program) is there too.
#pragma once

#include <string>

#include "platform/testing/temp_tree.h"

namespace sarnovel::platform::testing {

// `from` (a file, or a folder with all it holds) copied to `to`, which must not exist: folders
// made, files hard-linked where the file system allows, else copied, links kept as links.
void LinkOrCopy(const std::string& from, const std::string& to);

class ReachableCopy {
 public:
  // Throws std::runtime_error when a folder above the copy's root does not let every user pass
  // (a private $TMPDIR).
  ReachableCopy();

  // The absolute `path` copied to root() + path, its missing parents made 0755; returns the copy's
  // path. A path copied before is not copied again.
  std::string Add(const std::string& path) const;
  const std::string& root() const { return tree_.root(); }

 private:
  TempTree tree_;
};

}  // namespace sarnovel::platform::testing
