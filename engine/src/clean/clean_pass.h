// The clean pass of a product-scan handle: removes the selected rows' files permanently, each
// only if it is still the file that was scanned, while pollers read its progress.
//
// Thread rules: the pass runs on the caller's thread and holds `busy`; the handle's mutex is held
// while the selection is checked and around each row's copy and counter update, never while the
// file system is touched. Cancel and the polls may come from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/src/scan/product_scan.h"

namespace sarnovel::engine {

// Validates the whole selection (unknown, header, repeated, uncleanable or cleaned ids give 1 and
// remove nothing; in duplicate mode a selection that takes every file of a group gives 1), then
// cleans. Junk cleans go longest path first and remove a cleaned file's emptied parent folder
// when it lies below the folder its rule names (never that folder itself).
sn_status ProductScanStartClean(sn_product_scan* scan, const uint64_t* row_ids, uint64_t count);
sn_status ProductScanCancelClean(sn_product_scan* scan);
sn_status ProductScanPollClean(sn_product_scan* scan, sn_clean_progress* progress);
sn_status ProductScanPollCleanDetailed(sn_product_scan* scan, sn_clean_progress_detailed* progress);

// Ends a pass: cancel wins over `result`; publishes the end state. Takes the mutex.
sn_status FinishCleanPass(sn_product_scan* scan, sn_status result);

// Called with a junk clean's emptied folder after it was let go of and before it is removed (an
// empty hook: none).
void SetBeforeEmptiedFolderRemovalForTest(std::function<void(std::u16string_view folder)> hook);

}  // namespace sarnovel::engine
