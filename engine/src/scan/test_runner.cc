/*
 * Stands in for a mode's runner and plays a script. A runner is a plain function pointer, so the
 * constructor publishes the object in g_active and installs the static Run, which finds its script
 * there. The test's thread and the scan's thread meet through entered_ and released_, both guarded
 * by mutex_. The object must outlive any scan that runs through it.
 */
#include "engine/src/scan/test_runner.h"

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "engine/src/scan/product_scan.h"
#include "engine/src/scan/report_rows.h"
#include "engine/src/scan/scan_progress.h"

namespace sarnovel::engine::testing {
namespace {
std::atomic<ScriptedRunner*> g_active{nullptr};
}  // namespace

ScriptedRunner::ScriptedRunner(uint32_t mode, ScanScript script)
    : mode_(mode), previous_active_(g_active.exchange(this)), script_(std::move(script)) {
  // Installed last, when g_active is set and the members exist, since a scan may call Run from
  // here on.
  previous_runner_ = ReplaceScanRunner(mode_, &ScriptedRunner::Run);
}

// Undoes the constructor in reverse order. Runners alive at the same time must be destroyed last
// made first, or g_active could point at a destroyed one.
ScriptedRunner::~ScriptedRunner() {
  ReplaceScanRunner(mode_, previous_runner_);
  g_active.store(previous_active_);
}

bool ScriptedRunner::WaitUntilEntered(int timeout_ms) {
  platform::MutexLock lock(mutex_);
  return cv_.WaitFor(lock, std::chrono::milliseconds(timeout_ms), [&]() REQUIRES(mutex_) { return entered_; });
}

void ScriptedRunner::Release() {
  platform::MutexLock lock(mutex_);
  released_ = true;
  cv_.NotifyAll();
}

int ScriptedRunner::runs() const {
  platform::MutexLock lock(mutex_);
  return runs_;
}

sn_status ScriptedRunner::Run(sn_product_scan* scan, const OwnedRequest&) {
  ScriptedRunner* self = g_active.load();
  const ScanScript& script = self->script_;
  {
    platform::MutexLock lock(self->mutex_);
    ++self->runs_;
  }
  for (const auto& file : script.files) {
    if (IsScanCancelled(scan)) return SN_CANCELLED;
    RecordScanProgress(scan, file.path, file.size);
  }
  for (const auto& row : script.rows) AddReportRow(scan, row);

  auto enter = [&] {
    platform::MutexLock lock(self->mutex_);
    self->entered_ = true;
    self->cv_.NotifyAll();
  };
  if (script.loop_until_cancel) {
    enter();
    for (uint64_t i = 0; !IsScanCancelled(scan); ++i) {
      // The names cycle through 26 paths, /loop/filea to /loop/filez.
      const std::u16string path = u"/loop/file" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
      RecordScanProgress(scan, path, static_cast<int64_t>(i % 7));
      if (i % 16 == 0) AddReportRow(scan, FileRow(path, 1));
    }
    return SN_CANCELLED;
  }
  if (script.wait_at_gate) {
    enter();
    // Release() signals cv_, while a cancel is noticed by checking again after each wait of at
    // most 1 ms.
    platform::MutexLock lock(self->mutex_);
    while (!self->released_ && !IsScanCancelled(scan)) self->cv_.WaitFor(lock, std::chrono::milliseconds(1));
    // When a release and a cancel both arrived, the release wins and the script runs to its end.
    if (!self->released_) return SN_CANCELLED;
  }
  if (script.before_return) script.before_return(scan);
  if (script.throw_at_end) throw std::runtime_error("scripted failure");
  return script.result;
}

ReportRow FileRow(std::u16string path, int64_t size, uint32_t kind) {
  ReportRow row;
  const auto slash = path.find_last_of(u'/');
  // "/a/b.txt" gives the name "b.txt"; a path without a slash is its own name. This must come
  // before path is moved from.
  row.text2 = slash == std::u16string::npos ? path : path.substr(slash + 1);
  row.text1 = std::move(path);
  row.info.kind = kind;
  row.info.size = size;
  row.info.cleanable = 1;
  row.info.file_type = SN_TYPE_OTHER;
  return row;
}

ReportRow HeaderRow(std::u16string title, uint64_t group_id) {
  ReportRow row;
  row.text3 = std::move(title);
  row.info.kind = SN_ROW_GROUP_HEADER;
  row.info.group_id = group_id;
  row.info.file_type = SN_TYPE_OTHER;
  return row;
}

}  // namespace sarnovel::engine::testing
