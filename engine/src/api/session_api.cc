// Exports of the session handle: check arguments, count the call, run it guarded.
#include "engine/src/api/handle_export.h"
#include "engine/src/session/session.h"

using namespace sarnovel::engine;

extern "C" {

// Carries a session from create through scan, report rows and clean to destroy, with the work
// itself done by the session code. Calls on a live session go through GuardHandleCall, which
// counts them so that destroy can wait for them to leave. Create has no handle to count on yet,
// and destroy would wait for itself if it were counted, so these two take the plain guard.
SN_API sn_status sn_session_create(sn_session** out) {
  return GuardStatus([&] { return SessionCreate(out); });
}

SN_API sn_status sn_session_start_scan(sn_session* session, const char16_t* root, uint32_t mode) {
  // The mode goes on as the raw number the caller gave, unchecked here, as does the root.
  return GuardHandleCall(session, [&] { return SessionStartScan(session, root, mode); });
}

SN_API sn_status sn_session_poll_scan(sn_session* session, sn_session_scan_progress* progress) {
  return GuardHandleCall(session, [&] { return SessionPollScan(session, progress); });
}

SN_API sn_status sn_session_scan_current_path(sn_session* session, char16_t* buffer, uint64_t capacity,
                                              uint64_t* needed) {
  return GuardHandleCall(session, [&] { return SessionScanCurrentPath(session, buffer, capacity, needed); });
}

SN_API sn_status sn_session_report_count(sn_session* session, uint64_t* count) {
  return GuardHandleCall(session, [&] { return SessionReportCount(session, count); });
}

SN_API sn_status sn_session_report_row(sn_session* session, uint64_t index, char16_t* path, uint64_t path_capacity,
                                       uint64_t* path_needed, char16_t* name, uint64_t name_capacity,
                                       uint64_t* name_needed, sn_session_row_info* info) {
  return GuardHandleCall(session, [&] {
    // Path and name each bring their own buffer, capacity and needed size. The order matters: both
    // triples have the same types, so swapping them would compile and put each text in the other's
    // buffer.
    return SessionReportRow(session, index, path, path_capacity, path_needed, name, name_capacity, name_needed, info);
  });
}

SN_API sn_status sn_session_start_clean(sn_session* session, const uint64_t* indexes, uint64_t count) {
  return GuardHandleCall(session, [&] { return SessionStartClean(session, indexes, count); });
}

SN_API sn_status sn_session_poll_clean(sn_session* session, sn_session_clean_progress* progress) {
  return GuardHandleCall(session, [&] { return SessionPollClean(session, progress); });
}

// Scan and clean have a cancel each, so stopping one goes through a different session function
// than stopping the other.
SN_API sn_status sn_session_cancel_scan(sn_session* session) {
  return GuardHandleCall(session, [&] { return SessionCancelScan(session); });
}

SN_API sn_status sn_session_cancel_clean(sn_session* session) {
  return GuardHandleCall(session, [&] { return SessionCancelClean(session); });
}

// Not counted as a call in flight: destroy waits for those to leave.
SN_API sn_status sn_session_destroy(sn_session* session) {
  return GuardStatus([&] { return SessionDestroy(session); });
}

}  // extern "C"
