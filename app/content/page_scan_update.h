// One update of a page's scan as the scan flow takes it, whichever session sent it: a file
// module's scan session or the virus session. What the virus page's scan does differently is
// said here, in what it reports, and in the scan flow where the page is the virus page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/sessions/scan_update.h"
#include "app/virus/native_virus_update.h"

namespace sarnovel::content {

struct PageScanUpdate {
  enum class Step { kOther, kRunning, kCompleted, kCancelled, kFailed };
  Step step = Step::kOther;
  // What the Scanning page and the tracker's counters show. The virus page's threats are its
  // found rows; it finds no bytes.
  sessions::NativeScanUpdate progress;
  // The tracker's threat count: the virus page's threats, 0 on a file page.
  uint64_t threats = 0;
  // kCompleted: there is a report to build (a file page's rows, the virus session's threats).
  bool has_rows = false;
  // kFailed: a file scan's engine result, a virus scan's error message.
  uint32_t result = 0;
  std::u16string error;
  // The session's status read back right after the start: the scan's start is not recorded
  // yet, so it is never cancelled automatically.
  bool at_start = false;
};

// A file module's scan update.
PageScanUpdate FileScanUpdate(const sessions::NativeScanUpdate& update);
// A virus scan's update; `has_threats`: the session's threat list is not empty, asked only of
// a completion.
PageScanUpdate VirusScanUpdate(const virus::NativeVirusUpdate& update, const std::function<bool()>& has_threats);

}  // namespace sarnovel::content
