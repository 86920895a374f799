// The sessions' clean updates as the clean flow takes them.
#include "app/content/page_clean_update.h"

#include "sarnovel_core.h"

namespace sarnovel::content {

// Fills everything but current_file, which stays empty because a file clean names no file. The
// counters are copied whatever the state is.
PageCleanUpdate FileCleanUpdate(const sessions::NativeCleanUpdate& update) {
  PageCleanUpdate u;
  switch (update.state) {
    case SN_STATE_RUNNING:
      u.step = PageCleanUpdate::Step::kRunning;
      break;
    case SN_STATE_COMPLETED:
      u.step = PageCleanUpdate::Step::kCompleted;
      break;
    case SN_STATE_CANCELLED:
      u.step = PageCleanUpdate::Step::kCancelled;
      break;
    case SN_STATE_FAILED:
      u.step = PageCleanUpdate::Step::kFailed;
      break;
    // An engine state not listed above leaves the step at kOther, so the flow can tell it from a
    // real start or end.
    default:
      break;
  }
  u.targets = update.targets;
  u.processed = update.processed;
  u.cleaned = update.cleaned;
  u.failed = update.failed;
  u.bytes_freed = update.bytes_freed;
  u.result = update.result;
  u.duplicates_left = update.left;
  return u;
}

// `result` and `duplicates_left` keep their defaults here, so a `result` of 0 says nothing about
// how a removal went; `step` and `failed` do.
PageCleanUpdate VirusCleanUpdate(const virus::NativeVirusCleanUpdate& update) {
  using virus::NativeVirusCleanState;
  PageCleanUpdate u;
  switch (update.state) {
    case NativeVirusCleanState::Running:
      u.step = PageCleanUpdate::Step::kRunning;
      break;
    case NativeVirusCleanState::Completed:
      u.step = PageCleanUpdate::Step::kCompleted;
      break;
    case NativeVirusCleanState::Cancelled:
      u.step = PageCleanUpdate::Step::kCancelled;
      break;
    // With 5 threats, 4 removed and 1 failed, the step is kFailed while `cleaned` is 4 and
    // `failed` is 1: a failed step does not mean that nothing was removed.
    case NativeVirusCleanState::CompletedWithFailures:
      u.step = PageCleanUpdate::Step::kFailed;
      break;
    default:
      break;
  }
  u.targets = update.total;
  u.processed = update.processed;
  u.cleaned = update.removed;
  u.failed = update.failed;
  u.bytes_freed = update.removedBytes;
  u.current_file = update.currentPath;
  return u;
}

}  // namespace sarnovel::content
