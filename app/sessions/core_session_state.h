// A module's two engine handles, shared by its scan session and its clean session.
#pragma once

#include <atomic>
#include <cstdint>

#include "sarnovel_core.h"

namespace sarnovel::sessions {

struct NativeCoreSessionState {
  // Creates both handles; a handle the engine cannot create stays null, and every operation
  // that needs it refuses or reports failure.
  NativeCoreSessionState();
  // Cancels and destroys both handles (product scan first). Callers have joined every thread
  // that uses them.
  ~NativeCoreSessionState();
  NativeCoreSessionState(const NativeCoreSessionState&) = delete;
  NativeCoreSessionState& operator=(const NativeCoreSessionState&) = delete;

  sn_session* session = nullptr;
  sn_product_scan* product_scan = nullptr;
  // Which handle polls, cancels, row reads and cleans use: set by each product-scan start,
  // cleared by a legacy scan start.
  std::atomic<bool> product_mode{false};
  // The UTC offset when the last product scan ended: its rows' times are local at it, and the
  // reasons told after a clean compare at it, whatever the zone or season is by then.
  std::atomic<int64_t> scan_offset_ticks{0};
};

}  // namespace sarnovel::sessions
