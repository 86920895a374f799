/*
 * Keeps one atomic runner pointer per mode, so lookups and changes need no lock; a mode above 2 is
 * ignored or answered with null.
 */
#include "engine/src/scan/scan_runner.h"

#include <array>
#include <atomic>

namespace sarnovel::engine {
namespace {

// Modes without a runner report SN_WRONG_STATE from the run.
std::array<std::atomic<ScanRunner>, 3>& Runners() {
  // Built on first use, so a registration during another file's static initialization finds it
  // ready.
  static std::array<std::atomic<ScanRunner>, 3> runners{};
  return runners;
}

}  // namespace

ScanRunner FindScanRunner(uint32_t mode) {
  if (mode >= Runners().size()) return nullptr;
  return Runners()[mode].load(std::memory_order_acquire);
}

void RegisterScanRunner(uint32_t mode, ScanRunner runner) {
  if (mode >= Runners().size()) return;
  ScanRunner none = nullptr;
  // Stores only over null; an existing runner stays.
  Runners()[mode].compare_exchange_strong(none, runner, std::memory_order_acq_rel);
}

ScanRunner ReplaceScanRunner(uint32_t mode, ScanRunner runner) {
  if (mode >= Runners().size()) return nullptr;
  return Runners()[mode].exchange(runner, std::memory_order_acq_rel);
}

}  // namespace sarnovel::engine
