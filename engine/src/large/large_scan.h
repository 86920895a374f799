// Mode 1 of the product scan: every regular file above 10 MiB under the request's roots, one
// kind-1 row each, grouped by file type.
#pragma once

#include "engine/src/scan/owned_request.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {

// Walks the prepared roots in order; the first non-zero status of root preparation or of a walk
// (5 when cancelled, 3 when a callback failed) ends the scan with it.
sn_status RunLargeFileScan(sn_product_scan* scan, const OwnedRequest& request);

// Enters RunLargeFileScan as mode 1's runner.
void RegisterLargeFileScan();

}  // namespace sarnovel::engine
