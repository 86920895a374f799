/*
 * Decides from text and canonical paths whether a rule's folder and pattern may be used, with the
 * plain-path check run first so that relative or dotted folders are turned away before being
 * resolved.
 */
#include "engine/src/rules/rule_folder_guard.h"

#include "engine/src/fs/full_path.h"
#include "engine/src/fs/path_text.h"
#include "engine/src/fs/protected_roots.h"

namespace sarnovel::engine {

bool IsPlainAbsoluteFolder(std::u16string_view folder) {
  if (!IsPosixPath(folder)) return false;
  size_t i = 0;
  while (i < folder.size()) {
    while (i < folder.size() && folder[i] == u'/') ++i;
    const size_t start = i;
    while (i < folder.size() && folder[i] != u'/') ++i;
    const std::u16string_view part = folder.substr(start, i - start);
    // Only whole components count, so "/a/../b" is refused while "/a/..b" passes.
    if (part == u"." || part == u"..") return false;
  }
  return true;
}

bool MaySweepFolder(std::u16string_view folder, std::u16string_view system_root, std::u16string_view user_home) {
  if (!IsPlainAbsoluteFolder(folder)) return false;
  const std::u16string canonical = CanonicalPath(folder);
  for (const std::u16string_view kept : {system_root, user_home}) {
    // Asks whether the root lies under the folder, not the reverse: with home /home/u, /home is
    // refused and /home/u/tmp passes.
    if (!kept.empty() && IsPathUnder(kept, canonical, CaseRule::kFold)) return false;
  }
  return system_root.empty() || !IsInProtectedSystemFolder(canonical, system_root);
}

bool IsPlainPattern(std::u16string_view pattern) { return pattern.find_first_of(u"/\\") == std::u16string_view::npos; }

}  // namespace sarnovel::engine
