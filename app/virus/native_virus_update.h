// The progress records the virus session publishes to the content host's UI thread.
#pragma once

#include <cstdint>
#include <string>

namespace sarnovel::virus {

enum class NativeVirusState : uint32_t {
  Idle = 0,
  Initializing = 1,
  Ready = 2,
  Scanning = 3,
  Completed = 4,
  Cancelled = 5,
  Failed = 6,
};

struct NativeVirusUpdate {
  NativeVirusState state = NativeVirusState::Idle;
  uint64_t scannedFiles = 0;
  uint64_t threatCount = 0;
  std::u16string currentPath;
  std::u16string errorCode;
  std::u16string errorMessage;
  // Files and folders of the scan the worker reported it could not scan ("scan_file_error",
  // "walk_error"): a Completed scan with any of them was not a clean one.
  uint64_t notScannedCount = 0;
};

enum class NativeVirusCleanState : uint32_t {
  Idle = 0,
  Running = 1,
  Completed = 2,
  Cancelled = 3,
  CompletedWithFailures = 4,
};

struct NativeVirusCleanUpdate {
  NativeVirusCleanState state = NativeVirusCleanState::Idle;
  uint64_t total = 0;
  uint64_t processed = 0;
  uint64_t removed = 0;
  uint64_t failed = 0;
  uint64_t removedBytes = 0;
  std::u16string currentPath;
  std::u16string lastError;
};

}  // namespace sarnovel::virus
