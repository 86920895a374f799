// The lifecycle every engine pass shares (product scan, product clean, session scan, session
// clean): begin, a cancel request while it runs, and the end that says whether it was cancelled
// and which state it ends in.
//
// Thread rules: Begin, Request and End are called under the lock that guards the pass's
// `active` field; the flags are atomics its loops and the scan hold read without that lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "sarnovel_core.h"

namespace sarnovel::engine {

// Views of one pass's cancel fields on its handle.
struct PassCancel {
  std::atomic<bool>& requested;  // what the scan hold waits on
  std::atomic<uint32_t>& flag;   // what the pass's loops read
  bool& active;                  // between the pass's begin and its end

  // Clears both flags and marks the pass running.
  void Begin() const {
    requested.store(false, std::memory_order_release);
    flag.store(0, std::memory_order_release);
    active = true;
  }

  // Sets both flags while the pass runs; a request outside a pass is not remembered.
  void Request() const {
    if (!active) return;
    requested.store(true, std::memory_order_release);
    flag.store(1, std::memory_order_release);
  }

  // Ends the pass: true when it was cancelled while running. Both flags are cleared.
  bool End() const {
    const bool cancelled = active && flag.load(std::memory_order_acquire) != 0;
    active = false;
    requested.store(false, std::memory_order_release);
    flag.store(0, std::memory_order_release);
    return cancelled;
  }
};

// Which result a cancelled pass ends with.
enum class CancelRule {
  kCancelWins,          // the product handle: a cancel seen at the end wins over any result
  kFailureStandsAlone,  // the session handle: a failure stands, a cancel wins over the rest
};

inline sn_status PassResult(sn_status result, bool cancelled, CancelRule rule) {
  if (!cancelled) return result;
  if (rule == CancelRule::kFailureStandsAlone && result == SN_FAILURE) return result;
  return SN_CANCELLED;
}

// The state a pass's result ends in.
inline sn_scan_state EndStateOf(sn_status result) {
  return result == SN_OK ? SN_STATE_COMPLETED : result == SN_CANCELLED ? SN_STATE_CANCELLED : SN_STATE_FAILED;
}

}  // namespace sarnovel::engine
