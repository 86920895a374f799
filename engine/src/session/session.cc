/*
 * Creates, cancels, polls, reads and destroys a session, which has one scan pass and one clean
 * pass. Each pass has its own state, result and mutex, so cancelling one leaves the other alone.
 * Progress comes from atomics, while the rows and the current path are read under their own
 * mutexes. Destroying refuses while either pass runs.
 */
#include "engine/src/session/session.h"

#include <new>

#include "engine/src/core/handle_call.h"
#include "engine/src/core/text_out.h"

namespace sarnovel::engine {
namespace {

// Sets both cancel fields when the pass is running; nothing is remembered otherwise.
void RequestCancel(platform::Mutex& mutex, const std::atomic<uint32_t>& state, const PassCancel& pass) {
  // The state is tested and the request made under one hold of the pass's mutex, so code that
  // changes the state under that mutex cannot slip in between.
  platform::MutexLock lock(mutex);
  if (state.load(std::memory_order_acquire) == SN_STATE_RUNNING) pass.Request();
}

}  // namespace

sn_status SessionCreate(sn_session** out) {
  if (out == nullptr) return SN_INVALID_ARGUMENT;
  // A failed allocation gives null instead of an exception, so the caller gets a null handle
  // together with SN_FAILURE.
  auto* session = new (std::nothrow) sn_session();
  *out = session;
  return session == nullptr ? SN_FAILURE : SN_OK;
}

// Only asks the scan to stop and returns without waiting for it. SN_OK is also the answer when no
// scan is running.
sn_status SessionCancelScan(sn_session* session) {
  if (session == nullptr) return SN_INVALID_ARGUMENT;
  RequestCancel(session->scan_mutex, session->scan_state, ScanPass(session));
  return SN_OK;
}

sn_status SessionCancelClean(sn_session* session) {
  if (session == nullptr) return SN_INVALID_ARGUMENT;
  RequestCancel(session->clean_mutex, session->clean_state, CleanPass(session));
  return SN_OK;
}

sn_status SessionDestroy(sn_session* session) {
  if (session == nullptr) return SN_INVALID_ARGUMENT;
  // The exchange tests and claims in one step, so of two callers only one goes on. After success
  // the claim is kept until the session is gone.
  if (session->busy.exchange(true, std::memory_order_acq_rel)) return SN_BUSY;
  if (session->scan_state.load() == SN_STATE_RUNNING || session->clean_state.load() == SN_STATE_RUNNING) {
    // The claim is given back, or the session would answer SN_BUSY for good.
    session->busy.store(false, std::memory_order_release);
    return SN_BUSY;
  }
  WaitForCallsToLeave(session);
  delete session;
  return SN_OK;
}

sn_status SessionPollScan(sn_session* session, sn_session_scan_progress* progress) {
  if (session == nullptr || progress == nullptr) return SN_INVALID_ARGUMENT;
  // Field by field: the padding between them is not the engine's to write.
  progress->state = session->scan_state.load(std::memory_order_acquire);
  // The loads are separate, so a poll during a scan can pair a file count with a slightly newer
  // byte count.
  progress->files_visited = session->files_visited.load(std::memory_order_relaxed);
  progress->bytes_visited = session->bytes_visited.load(std::memory_order_relaxed);
  platform::MutexLock lock(session->rows_mutex);
  progress->row_count = session->rows.size();
  progress->result = session->scan_result.load(std::memory_order_acquire);
  return SN_OK;
}

sn_status SessionScanCurrentPath(sn_session* session, char16_t* buffer, uint64_t capacity, uint64_t* needed) {
  if (session == nullptr || needed == nullptr) return SN_INVALID_ARGUMENT;
  platform::MutexLock lock(session->path_mutex);
  return CopyTextOut(session->current_path, buffer, capacity, needed);
}

sn_status SessionReportCount(sn_session* session, uint64_t* count) {
  if (session == nullptr || count == nullptr) return SN_INVALID_ARGUMENT;
  platform::MutexLock lock(session->rows_mutex);
  *count = session->rows.size();
  return SN_OK;
}

sn_status SessionReportRow(sn_session* session, uint64_t index, char16_t* path, uint64_t path_capacity,
                           uint64_t* path_needed, char16_t* name, uint64_t name_capacity, uint64_t* name_needed,
                           sn_session_row_info* info) {
  if (session == nullptr || info == nullptr) return SN_INVALID_ARGUMENT;
  platform::MutexLock lock(session->rows_mutex);
  // Compared at full 64-bit width before the cast to size_t, which could otherwise cut a large
  // index down to a valid one.
  if (index >= session->rows.size()) return SN_INDEX_OUT_OF_RANGE;
  const SessionRow& row = session->rows[static_cast<size_t>(index)];
  // Both texts are tried and info is filled even if one copy fails, so SN_BUFFER_TOO_SMALL still
  // comes with the row's numbers. The lock stays held throughout because row refers into the
  // vector.
  const bool path_copied = CopyTextOut(row.path, path, path_capacity, path_needed) == SN_OK;
  const bool name_copied = CopyTextOut(row.name, name, name_capacity, name_needed) == SN_OK;
  info->size = row.size;
  info->modified = row.modified;
  info->cleaned = row.cleaned ? 1 : 0;
  return path_copied && name_copied ? SN_OK : SN_BUFFER_TOO_SMALL;
}

sn_status SessionPollClean(sn_session* session, sn_session_clean_progress* progress) {
  if (session == nullptr || progress == nullptr) return SN_INVALID_ARGUMENT;
  // Needs no lock, as all four values are atomics, but they are not one snapshot.
  progress->state = session->clean_state.load(std::memory_order_acquire);
  progress->targets = session->targets.load(std::memory_order_acquire);
  progress->cleaned = session->cleaned.load(std::memory_order_acquire);
  progress->result = session->clean_result.load(std::memory_order_acquire);
  return SN_OK;
}

}  // namespace sarnovel::engine
