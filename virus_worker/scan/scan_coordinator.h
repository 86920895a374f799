// One virus scan: the walk on the calling thread feeds a queue drained by scanner threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "virus_worker/scan/file_walker.h"
#include "virus_worker/scan/scan_engine.h"
#include "virus_worker/scan/scan_event_sink.h"

namespace sarnovel::virus {

class ScanCoordinator {
 public:
  // Blocks until the walk and every scanner thread have ended. Never writes `cancel`; another
  // thread sets it to stop the run, which is noticed within about 50 ms (after the current file
  // for a busy scanner). `worker_count` 0 lets the hardware and free memory decide.
  // Throws std::system_error only when not a single scanner thread can be started.
  static ScanSummary Run(const std::string& request_id, const std::vector<std::u16string>& roots, IScanEngine& engine,
                         IFileWalker& walker, IScanEventSink& sink, const std::atomic<bool>& cancel,
                         uint64_t worker_count);

  // min(memory allowance, hardware cap, requested); always at least 1.
  static uint64_t ThreadCount(uint64_t requested, uint64_t hardware_threads, uint64_t available_memory);

  // Processors this process may run on (its affinity), 0 when unknown.
  static uint64_t HardwareThreads();
  // MemAvailable in bytes, 0 when unknown.
  static uint64_t AvailableMemory();

  // The walk runs ahead of the scanners by this many paths before it slows down.
  static constexpr std::size_t kQueueSoftLimit = 1024;
};

}  // namespace sarnovel::virus
