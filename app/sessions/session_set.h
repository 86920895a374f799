// The three file modules' sessions: 0 junk files, 1 large files, 2 duplicate files.
#pragma once

#include <array>
#include <memory>

#include "app/sessions/clean_session.h"
#include "app/sessions/scan_session.h"

namespace sarnovel::sessions {

// One module: its scan session and the clean session that shares its engine handles. The
// clean session is destroyed first, so the scan session is the last owner of the handles.
struct NativeModuleSessions {
  NativeModuleSessions(const UiTaskPoster& poster, const UiWake& wake, const SessionThreads& threads)
      : scan(poster, wake, threads), clean(poster, wake, scan, threads) {}
  NativeScanSession scan;
  NativeCleanSession clean;
};

class NativeSessionSet {
 public:
  NativeSessionSet(const UiTaskPoster& poster, const UiWake& wake, const SessionThreads& threads = {});
  // Cancels and joins every session, then destroys the modules 2, 1, 0.
  ~NativeSessionSet();
  NativeSessionSet(const NativeSessionSet&) = delete;
  NativeSessionSet& operator=(const NativeSessionSet&) = delete;

  std::array<std::unique_ptr<NativeModuleSessions>, 3> modules;
};

std::unique_ptr<NativeSessionSet> CreateNativeSessionSet(const UiTaskPoster& poster, const UiWake& wake,
                                                         const SessionThreads& threads = {});
// Null for any module but 0, 1 and 2.
NativeScanSession* GetScanSession(NativeSessionSet& set, uint32_t module);
NativeCleanSession* GetCleanSession(NativeSessionSet& set, uint32_t module);
// True while a scan or clean of any module runs.
bool AnySessionBusy(const NativeSessionSet& set);
void CancelAllSessions(NativeSessionSet& set);
// Cancels everything, then joins the clean sessions, module 0 to 2, then the scan sessions.
void CancelAndJoinAllSessions(NativeSessionSet& set);

}  // namespace sarnovel::sessions
