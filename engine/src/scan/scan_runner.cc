#include "engine/src/scan/scan_runner.h"

#include <array>
#include <atomic>

#include "engine/src/dup/duplicate_scan.h"
#include "engine/src/large/large_scan.h"
#include "engine/src/rules/junk_scan.h"

namespace sarnovel::engine {
namespace {

// Modes without a runner report SN_WRONG_STATE from the run.
std::array<std::atomic<ScanRunner>, 3>& Runners() {
  static std::array<std::atomic<ScanRunner>, 3> runners{
      &RunJunkScan,       // junk rules
      &RunLargeFileScan,  // large files
      &RunDuplicateScan,  // duplicate files
  };
  return runners;
}

}  // namespace

ScanRunner FindScanRunner(uint32_t mode) {
  if (mode >= Runners().size()) return nullptr;
  return Runners()[mode].load(std::memory_order_acquire);
}

ScanRunner ReplaceScanRunner(uint32_t mode, ScanRunner runner) {
  if (mode >= Runners().size()) return nullptr;
  return Runners()[mode].exchange(runner, std::memory_order_acq_rel);
}

}  // namespace sarnovel::engine
