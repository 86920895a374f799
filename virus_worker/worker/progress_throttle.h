// Decides which progress events become Progress frames: the first two always, then one per 25
// more files or per 100 ms, whichever comes first. Not thread-safe; the controller locks it.
#pragma once

#include <cstdint>

namespace sarnovel::virus {

class ProgressThrottle {
 public:
  static constexpr uint64_t kFileStep = 25;
  static constexpr int64_t kIntervalNs = 100000000;

  void Reset() { last_count_ = 0, last_time_ns_ = 0; }

  // `now_ns` is steady-clock time; true when the event should be sent (and is then recorded).
  bool Admit(uint64_t files_scanned, int64_t now_ns) {
    const bool hold = last_count_ >= 2 && files_scanned < last_count_ + kFileStep && last_time_ns_ != 0 &&
                      now_ns - last_time_ns_ < kIntervalNs;
    if (hold) return false;
    last_count_ = files_scanned;
    last_time_ns_ = now_ns;
    return true;
  }

 private:
  uint64_t last_count_ = 0;
  int64_t last_time_ns_ = 0;
};

// The scan-start hold from SARNOVEL_SCAN_HOLD_MS, read the way wcstoul reads a 32-bit value;
// null or longer than 15 characters means none. Capped at 5000 ms.
uint32_t ParseScanHoldMs(const char* value);

}  // namespace sarnovel::virus
