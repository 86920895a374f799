// The session scan: one recursive walk of one root, every file counted, rows by mode.
#include "engine/src/core/handle_call.h"
#include "engine/src/fs/full_path.h"
#include "engine/src/fs/walk.h"
#include "engine/src/scan/scan_hold.h"
#include "engine/src/session/session.h"

namespace sarnovel::engine {
namespace {

class SessionFileVisitor : public FileVisitor {
 public:
  explicit SessionFileVisitor(sn_session* session) : session_(session) {}

  // OnSessionFile: no throttle on the path, every file counted, rows filtered by mode.
  void OnFile(const WalkedFile& file) override {
    // An exception must not pass through the walk that calls this, so a failed string or vector
    // allocation is turned into flags that SessionStartScan reads afterwards.
    try {
      {
        // Released before rows_mutex is taken further down, so the two locks are not held together
        // here.
        platform::MutexLock lock(session_->path_mutex);
        session_->current_path.assign(file.path);
      }
      session_->files_visited.fetch_add(1, std::memory_order_relaxed);
      // Counting comes before the mode filter, so files without a row are still in the totals. A
      // negative size is left out because the cast would turn -1 into 2^64 - 1.
      if (file.size > 0) session_->bytes_visited.fetch_add(static_cast<uint64_t>(file.size), std::memory_order_relaxed);
      // A file delivered after the cancel is counted but gets no row.
      if (session_->scan_cancel.load(std::memory_order_acquire) != 0) return;
      if (session_->mode.load(std::memory_order_relaxed) == 1 && file.size < kSessionLargeFileMinimum) return;
      SessionRow row;
      row.path.assign(file.path);
      row.name.assign(file.name);
      row.size = file.size;
      row.modified = file.modified_ticks;
      row.modified_utc = file.modified_utc;
      row.device = file.device;
      row.inode = file.inode;
      // The row is filled before the lock is taken, so copying its strings does not hold up
      // readers of the rows.
      platform::MutexLock lock(session_->rows_mutex);
      session_->rows.push_back(std::move(row));
    } catch (...) {
      // Stops the walk; the scan then fails with 3.
      session_->scan_failed.store(true, std::memory_order_release);
      // Raising the cancel fields stops the walk, and scan_failed tells this stop from a caller's
      // cancel.
      session_->scan_cancel_requested.store(true, std::memory_order_release);
      session_->scan_cancel.store(1, std::memory_order_release);
    }
  }

 private:
  sn_session* session_;
};

// Clears the pass's cancel fields and says whether it was cancelled.
bool FinishSessionScan(sn_session* session) {
  platform::MutexLock lock(session->scan_mutex);
  return ScanPass(session).End();
}

sn_status EndScan(sn_session* session, sn_status result) {
  // The result goes in before the state, so a poller that acquires an end state also sees its
  // result.
  session->scan_result.store(result, std::memory_order_release);
  session->scan_state.store(EndStateOf(result), std::memory_order_release);
  return result;
}

}  // namespace

sn_status SessionStartScan(sn_session* session, const char16_t* root, uint32_t mode) {
  if (session == nullptr || root == nullptr || root[0] == u'\0' || mode >= 3) return SN_INVALID_ARGUMENT;
  if (session->busy.exchange(true, std::memory_order_acq_rel)) return SN_BUSY;
  BusyHold busy(session);
  // Resolved before anything is cleared, so a refused root leaves the previous rows in place.
  const auto absolute_root = AbsoluteScanRoot(root);
  if (!absolute_root) return SN_INVALID_ARGUMENT;
  if (session->scan_state.load() == SN_STATE_RUNNING || session->clean_state.load() == SN_STATE_RUNNING) return SN_BUSY;

  // Separates failures before RUNNING, which leave the state as it was, from later ones, which
  // must go through EndScan or every later start would return SN_BUSY.
  bool began = false;
  try {
    {
      platform::MutexLock lock(session->rows_mutex);
      session->rows.clear();
    }
    {
      platform::MutexLock lock(session->path_mutex);
      session->current_path.clear();
    }
    session->mode.store(mode, std::memory_order_relaxed);
    {
      platform::MutexLock lock(session->scan_mutex);
      ScanPass(session).Begin();
    }
    session->files_visited.store(0, std::memory_order_relaxed);
    session->bytes_visited.store(0, std::memory_order_relaxed);
    session->scan_result.store(SN_OK, std::memory_order_release);
    session->scan_failed.store(false, std::memory_order_release);
    // Stored after the counters are zeroed and the pass has begun, so whoever acquires RUNNING
    // does not see the last scan's totals.
    session->scan_state.store(SN_STATE_RUNNING, std::memory_order_release);
    began = true;

    HoldScan(session->scan_cancel_requested, session->scan_cancel);

    SessionFileVisitor visitor(session);
    WalkOptions options;
    options.cancel = CancelFlag(&session->scan_cancel);
    const Status walked = WalkFiles(*absolute_root, options, visitor);
    const bool cancelled = FinishSessionScan(session);
    // scan_failed is looked at first, because the visitor's error stops the walk the same way a
    // cancel does.
    const sn_status result =
        session->scan_failed.load(std::memory_order_acquire) ? static_cast<sn_status>(SN_FAILURE) : walked.code();
    return EndScan(session, PassResult(result, cancelled, CancelRule::kFailureStandsAlone));
  } catch (...) {
    if (!began) return SN_FAILURE;
  }
  // Clearing the cancel fields may throw too, and that must not keep EndScan from taking the state
  // out of RUNNING.
  try {
    FinishSessionScan(session);
  } catch (...) {
  }
  return EndScan(session, SN_FAILURE);
}

}  // namespace sarnovel::engine
