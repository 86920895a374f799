// Scan runners by mode. A runner runs one scan on the calling thread, adds rows and progress,
// and returns its status; the handle's frame turns that into the final state. The modes sit
// above the frame, so each fills its own entry of the table (RegisterScanRunner).
#pragma once

#include <cstdint>

#include "engine/src/scan/owned_request.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {

using ScanRunner = sn_status (*)(sn_product_scan* scan, const OwnedRequest& request);

// The runner of a mode, or null when the mode has none.
ScanRunner FindScanRunner(uint32_t mode);

// Gives a mode (0..2) its runner when it has none yet, so a runner a test put there stays.
void RegisterScanRunner(uint32_t mode, ScanRunner runner);

// Replaces the runner of a mode (0..2) and returns the previous one. Tests use it to run
// scans through a runner of their own.
ScanRunner ReplaceScanRunner(uint32_t mode, ScanRunner runner);

}  // namespace sarnovel::engine
