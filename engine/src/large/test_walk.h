// Test support: a stand-in for the engine's walk and filters, put in force for the life of the
// object. It reports regular files only, in name order, never follows links, and keeps
// files by the scans' size and system-file rules; protection is not modelled.
#pragma once

#include "engine/src/large/scan_files.h"

namespace sarnovel::engine::testing {

class TestScanFiles {
 public:
  TestScanFiles();
  ~TestScanFiles();
  TestScanFiles(const TestScanFiles&) = delete;
  TestScanFiles& operator=(const TestScanFiles&) = delete;

 private:
  ScanFiles previous_;
};

}  // namespace sarnovel::engine::testing
