// How the large-file and duplicate scans reach the disk: root preparation, the protected walk
// and the include filters. The engine's own walk and filters serve by default; tests may put a
// walk of their own in place for the length of a test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/src/scan/owned_request.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {

struct ScanFiles {
  // The roots to walk, nested and repeated roots removed, shortest first.
  sn_status (*prepare_roots)(const std::vector<std::u16string>& roots, std::vector<std::u16string>* out);
  // The recursive walk of one root with the request's protection; 5 when `scan` is cancelled.
  sn_status (*walk)(const std::u16string& root, const OwnedRequest& request, sn_file_callback callback,
                    void* context, sn_product_scan* scan);
  uint32_t (*large_include)(const char16_t* path, int64_t size, const OwnedRequest& request);
  uint32_t (*classify)(const char16_t* path);
  uint32_t (*duplicate_include)(const char16_t* path, const OwnedRequest& request);
};

// The walk and filters in force; a member left null makes the scans fail with SN_FAILURE.
ScanFiles CurrentScanFiles();

// Puts `files` in force and returns what was in force before.
ScanFiles ReplaceScanFiles(const ScanFiles& files);

}  // namespace sarnovel::engine
