// Mode 2 of the product scan: groups of identical files under the request's roots, one kind-2
// row per member, with the duplicate-hash cache of the request's user home.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/src/dup/duplicate_pipeline.h"
#include "engine/src/scan/owned_request.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {

// Loads the cache, walks, runs the pipeline on the engine's file tasks, saves the cache (in a
// rescan while the last rows are made). 0, 5 when cancelled (nothing saved, unless the cancel
// came after every whole-file hash was known: the saved cache then holds only what the scan
// found), or the status of root preparation or of a walk.
sn_status RunDuplicateScan(sn_product_scan* scan, const OwnedRequest& request);

// Tests only: runs on the scan's thread once the walk has ended, before any file is read (null:
// nothing), so a test can change the tree between the two.
void SetAfterDuplicateWalkForTest(std::function<void()> hook);

// Enters RunDuplicateScan as mode 2's runner.
void RegisterDuplicateScan();

// The file tasks the scan gives its pools: the 150-byte sample or head hash, the tail key, the
// whole-file hash (stopped by the scan's cancel word) and the device and inode of a path. Each
// reaches a file from the walk's root among `roots` (the prepared roots) that its path begins with,
// through no link; a read that finds that root no longer so reached (a link or nothing in its
// place) tells `root_changed` (may be empty) of it, from the pool's thread.
duplicate::PipelineFiles DuplicateFileTasks(sn_product_scan* scan, const std::vector<std::u16string>& roots,
                                            std::function<void(std::u16string_view root)> root_changed = {});

}  // namespace sarnovel::engine
