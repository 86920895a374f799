// Receiver of per-file scan events; called by scanner threads one at a time.
#pragma once

#include <cstdint>
#include <string>

#include "virus_worker/scan/scan_engine.h"

namespace sarnovel::virus {

class IScanEventSink {
 public:
  virtual ~IScanEventSink() = default;
  // Counts from different threads may arrive out of order.
  virtual void OnProgress(const std::string& request_id, uint64_t files_scanned, const std::u16string& path) = 0;
  // `file`: the file that was read, as the removal must find it.
  virtual void OnThreat(const std::string& request_id, const std::u16string& path, const std::string& name,
                        const ScannedFile& file) = 0;
  virtual void OnFileError(const std::string& request_id, const std::u16string& path, const std::string& error) = 0;
};

struct ScanSummary {
  uint64_t files_scanned = 0;
  uint64_t threats_found = 0;
  uint64_t files_failed = 0;
  bool cancelled = false;
  std::string walk_error;
};

}  // namespace sarnovel::virus
