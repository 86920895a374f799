// The session handle: the older one-root scan with path-and-name rows, cleaned by row index.
//
// Thread rules: a scan or clean runs on its caller's thread; polls come from any thread.
// States, counters and results are atomics read without a lock; rows, the current path and
// each pass's cancel fields have mutexes of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/src/core/pass_lifecycle.h"
#include "platform/os/mutex.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {

struct SessionRow {
  std::u16string path;
  std::u16string name;
  int64_t size = 0;
  uint64_t modified = 0;      // engine ticks (local), as the interface reports them
  uint64_t modified_utc = 0;  // UTC file time, what the clean compares on
  uint64_t device = 0;        // the file the walk listed: the clean removes only it
  uint64_t inode = 0;
  bool cleaned = false;
};

}  // namespace sarnovel::engine

struct sn_session {
  sarnovel::platform::Mutex rows_mutex;
  std::vector<sarnovel::engine::SessionRow> rows GUARDED_BY(rows_mutex);
  sarnovel::platform::Mutex path_mutex;
  std::u16string current_path GUARDED_BY(path_mutex);

  std::atomic<uint32_t> scan_state{SN_STATE_IDLE};
  std::atomic<uint64_t> files_visited{0};
  std::atomic<uint64_t> bytes_visited{0};
  std::atomic<uint32_t> scan_result{SN_OK};
  std::atomic<bool> scan_failed{false};  // set by the file callback on an internal error
  sarnovel::platform::Mutex scan_mutex;
  std::atomic<bool> scan_cancel_requested{false};
  std::atomic<uint32_t> scan_cancel{0};
  bool scan_active GUARDED_BY(scan_mutex) = false;
  std::atomic<uint32_t> mode{0};

  std::atomic<uint32_t> clean_state{SN_STATE_IDLE};
  std::atomic<uint64_t> targets{0};
  std::atomic<uint64_t> cleaned{0};
  std::atomic<uint32_t> clean_result{SN_OK};
  sarnovel::platform::Mutex clean_mutex;
  std::atomic<bool> clean_cancel_requested{false};
  std::atomic<uint32_t> clean_cancel{0};
  bool clean_active GUARDED_BY(clean_mutex) = false;

  std::atomic<bool> busy{false};
  std::atomic<uint32_t> calls_in_flight{0};
};

namespace sarnovel::engine {

inline constexpr int64_t kSessionLargeFileMinimum = 10'485'761;  // more than 10 MiB

// The cancel fields of the handle's two passes (under scan_mutex and clean_mutex).
inline PassCancel ScanPass(sn_session* session) {
  return {session->scan_cancel_requested, session->scan_cancel, session->scan_active};
}
inline PassCancel CleanPass(sn_session* session) {
  return {session->clean_cancel_requested, session->clean_cancel, session->clean_active};
}

sn_status SessionCreate(sn_session** out);
sn_status SessionStartScan(sn_session* session, const char16_t* root, uint32_t mode);
sn_status SessionStartClean(sn_session* session, const uint64_t* indexes, uint64_t count);
sn_status SessionCancelScan(sn_session* session);
sn_status SessionCancelClean(sn_session* session);
sn_status SessionDestroy(sn_session* session);

sn_status SessionPollScan(sn_session* session, sn_session_scan_progress* progress);
sn_status SessionScanCurrentPath(sn_session* session, char16_t* buffer, uint64_t capacity, uint64_t* needed);
sn_status SessionReportCount(sn_session* session, uint64_t* count);
sn_status SessionReportRow(sn_session* session, uint64_t index, char16_t* path, uint64_t path_capacity,
                           uint64_t* path_needed, char16_t* name, uint64_t name_capacity, uint64_t* name_needed,
                           sn_session_row_info* info);
sn_status SessionPollClean(sn_session* session, sn_session_clean_progress* progress);

}  // namespace sarnovel::engine
