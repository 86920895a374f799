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

// The scans' root list: POSIX roots resolved once with realpath, then FilterScanRoots.
Status PrepareScanRoots(const std::vector<std::u16string>& roots, std::vector<std::u16string>* kept);

}  // namespace sarnovel::engine
