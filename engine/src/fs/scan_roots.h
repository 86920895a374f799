// Turning a list of scan roots into folders to walk, none under another.
#pragma once

#include <string>
#include <vector>

#include "engine/src/core/status.h"

namespace sarnovel::engine {

// sn_filter_dir's kept list: roots as the caller gave them, ordered by the length of their
// canonical form (stable), with every root that lies under (or equals) an earlier one removed.
// A null or empty root gives SN_INVALID_ARGUMENT and an empty list.
Status FilterScanRoots(const std::vector<const char16_t*>& roots, std::vector<std::u16string>* kept);

// The scans' root list: POSIX roots resolved once with realpath, then FilterScanRoots. A root
// realpath resolves is kept at its real path, checked (*checked, when not null, holds true at
// its place), unless that is no folder (a file holds nothing to walk). One with a ".." it cannot
// resolve is missing, as the kernel reads it, and left out; any other it cannot resolve (gone,
// or past its length limit) is kept at its lexical form, unchecked, as are Windows-form roots.
Status PrepareScanRoots(const std::vector<std::u16string>& roots, std::vector<std::u16string>* kept,
                        std::vector<bool>* checked = nullptr);

}  // namespace sarnovel::engine
