#include "engine/src/large/scan_files.h"

#include <mutex>

namespace sarnovel::engine {
namespace {

std::mutex& FilesMutex() {
  static std::mutex mutex;
  return mutex;
}

ScanFiles& Files() {
  // The engine's walk and filters are wired in here.
  static ScanFiles files{nullptr, nullptr, nullptr, nullptr, nullptr};
  return files;
}

}  // namespace

ScanFiles CurrentScanFiles() {
  std::lock_guard<std::mutex> lock(FilesMutex());
  return Files();
}

ScanFiles ReplaceScanFiles(const ScanFiles& files) {
  std::lock_guard<std::mutex> lock(FilesMutex());
  const ScanFiles previous = Files();
  Files() = files;
  return previous;
}

}  // namespace sarnovel::engine
