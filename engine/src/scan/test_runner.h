// A scan runner for tests: it reports a scripted list of files and rows, can wait at a gate
// until the test releases it, and ends with a scripted result or exception.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/src/scan/report_row.h"
#include "engine/src/scan/scan_runner.h"
#include "platform/os/mutex.h"

namespace sarnovel::engine::testing {

struct ScanScript {
  struct File {
    std::u16string path;
    int64_t size = 0;
  };
  std::vector<File> files;                              // recorded first, stopping early when cancelled
  std::vector<ReportRow> rows;                          // added after the files
  bool wait_at_gate = false;                            // after the rows, wait until Release() or a cancel
  bool loop_until_cancel = false;                       // keep recording files and adding rows until cancelled
  std::function<void(sn_product_scan*)> before_return;  // runs just before the result
  sn_status result = SN_OK;
  bool throw_at_end = false;
};

// Installs the scripted runner for one mode while alive; restores the previous runner after.
class ScriptedRunner {
 public:
  ScriptedRunner(uint32_t mode, ScanScript script);
  ~ScriptedRunner();
  ScriptedRunner(const ScriptedRunner&) = delete;
  ScriptedRunner& operator=(const ScriptedRunner&) = delete;

  // Blocks until the runner has reached its gate (or loop); false after the timeout.
  bool WaitUntilEntered(int timeout_ms = 10000);
  void Release();
  int runs() const;

 private:
  static sn_status Run(sn_product_scan* scan, const OwnedRequest& request);

  uint32_t mode_;
  ScriptedRunner* previous_active_;
  ScanRunner previous_runner_;
  ScanScript script_;
  mutable platform::Mutex mutex_;
  platform::CondVar cv_;
  bool entered_ GUARDED_BY(mutex_) = false;
  bool released_ GUARDED_BY(mutex_) = false;
  int runs_ GUARDED_BY(mutex_) = 0;
};

// Makes a file row or a header row for scripts.
ReportRow FileRow(std::u16string path, int64_t size, uint32_t kind = SN_ROW_JUNK_FILE);
ReportRow HeaderRow(std::u16string title, uint64_t group_id);

}  // namespace sarnovel::engine::testing
