/*
 * Delays a scan by a time taken from the environment, read once per hold, and checks both cancel
 * flags before each short sleep.
 */
#include "engine/src/scan/scan_hold.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/text/utf.h"

namespace sarnovel::engine {
namespace {
constexpr uint32_t kMaxHoldMs = 5000;
constexpr uint32_t kHoldSliceMs = 25;
}  // namespace

uint32_t ScanHoldMilliseconds() {
  const char* value = std::getenv("SARNOVEL_SCAN_HOLD_MS");
  if (value == nullptr) return 0;
  const size_t units = platform::Utf8ToUtf16Lossless(value).size();
  if (units < 1 || units > 15) return 0;
  // Reading stops at the first non-digit after the number, so "250ms" gives 250. A value too large
  // for the type becomes its maximum, which the cap then limits.
  const unsigned long ms = std::strtoul(value, nullptr, 10);
  return ms > kMaxHoldMs ? kMaxHoldMs : static_cast<uint32_t>(ms);
}

void HoldScan(const std::atomic<bool>& cancel_requested, const std::atomic<uint32_t>& cancel) {
  uint32_t remaining = ScanHoldMilliseconds();
  while (remaining > 0) {
    if (cancel_requested.load(std::memory_order_acquire) || cancel.load(std::memory_order_acquire) != 0) return;
    // A hold of 60 ms sleeps 25, 25 and 10. The shortened last slice keeps the unsigned remainder
    // from wrapping below zero.
    const uint32_t slice = std::min(remaining, kHoldSliceMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    remaining -= slice;
  }
}

}  // namespace sarnovel::engine
