/*
 * Keeps a folder list valid at the point of entry: a folder is trimmed, checked against the limit
 * and compared with the listed ones before it is stored. Removing and clearing need no such
 * checks.
 */
#include "app/sessions/scan_folders.h"

#include <cwctype>

#include "app/foundation/base/path_text.h"

namespace sarnovel::sessions {

// "C:\data\\" becomes "C:\data", while the roots "C:\" and "/" are short enough to keep their
// separator.
std::u16string TrimTrailingSeparators(std::u16string folder) {
  if (IsPosixPath(folder)) {
    while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
    return folder;
  }
  while (folder.size() > 3 && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  return folder;
}

bool SameScanFolder(const std::u16string& a, const std::u16string& b) {
  // Folding maps one unit to one unit, so texts of different length can't match; equal lengths
  // also keep b[i] in range below.
  if (a.size() != b.size()) return false;
  // Identity of a POSIX folder is exact; only Windows texts fold.
  if (IsPosixPath(a) || IsPosixPath(b)) return a == b;
  const auto fold = [](char16_t c) -> wint_t {
    if (c == u'/') c = u'\\';
    return std::towlower(static_cast<wint_t>(c));
  };
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool AddScanFolder(std::vector<std::u16string>& list, std::u16string folder) {
  // Trimming comes first so that "/srv/data/" is recognised as the listed "/srv/data".
  std::u16string trimmed = TrimTrailingSeparators(std::move(folder));
  if (trimmed.empty() || list.size() >= kMaxScanFolders) return false;
  for (const std::u16string& listed : list) {
    if (SameScanFolder(listed, trimmed)) return false;
  }
  list.push_back(std::move(trimmed));
  return true;
}

bool RemoveScanFolder(std::vector<std::u16string>& list, uint64_t index) {
  if (index >= list.size()) return false;
  // Later folders move down by one, so indexes held for them are no longer right.
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

void ClearScanFolders(std::vector<std::u16string>& list) { list.clear(); }

std::vector<std::u16string> BuildScanFolderList(std::vector<std::u16string>&& folders) {
  std::vector<std::u16string> list;
  for (std::u16string& folder : folders) AddScanFolder(list, std::move(folder));
  // Moving the strings out leaves the elements themselves in the vector.
  folders.clear();
  return list;
}

}  // namespace sarnovel::sessions
