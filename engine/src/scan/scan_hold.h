// The optional hold at the start of a scan (SARNOVEL_SCAN_HOLD_MS), left early on cancel.
#pragma once

#include <atomic>
#include <cstdint>

namespace sarnovel::engine {

// Milliseconds that SARNOVEL_SCAN_HOLD_MS asks a scan to wait: a value of 1 to 15 characters,
// read as an unsigned decimal number (text that is no number gives 0), capped at 5000.
uint32_t ScanHoldMilliseconds();

// Sleeps for the hold in slices of at most 25 ms, returning early once either flag is set.
void HoldScan(const std::atomic<bool>& cancel_requested, const std::atomic<uint32_t>& cancel);

}  // namespace sarnovel::engine
