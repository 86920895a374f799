// The Start pages' scan-folder lists: up to six folders, no trailing separators, no twins.
//
// A POSIX path (one that begins with '/') loses trailing '/' while longer than 1 character and
// is compared exactly ('\' is an ordinary character there). Every other text keeps the Windows
// rules: trailing '\' or '/' go while longer than 3 characters, and comparisons treat '/' as
// '\' and ignore letter case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sarnovel::sessions {

inline constexpr size_t kMaxScanFolders = 6;

std::u16string TrimTrailingSeparators(std::u16string folder);
bool SameScanFolder(const std::u16string& a, const std::u16string& b);
// False (folder dropped) for an empty text, a full list, or a folder already listed.
bool AddScanFolder(std::vector<std::u16string>& list, std::u16string folder);
bool RemoveScanFolder(std::vector<std::u16string>& list, uint64_t index);
void ClearScanFolders(std::vector<std::u16string>& list);
// The list AddScanFolder makes of the folders in order; `folders` is left empty.
std::vector<std::u16string> BuildScanFolderList(std::vector<std::u16string>&& folders);

}  // namespace sarnovel::sessions
