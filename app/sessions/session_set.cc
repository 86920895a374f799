#include "app/sessions/session_set.h"

namespace sarnovel::sessions {

NativeSessionSet::NativeSessionSet(const UiTaskPoster& poster, const UiWake& wake, const SessionThreads& threads) {
  // A module that cannot be built destroys those built before it (unique_ptr) and raises.
  for (auto& module : modules) module = std::make_unique<NativeModuleSessions>(poster, wake, threads);
}

NativeSessionSet::~NativeSessionSet() {
  CancelAndJoinAllSessions(*this);
  for (int m = 2; m >= 0; --m) modules[m].reset();
}

std::unique_ptr<NativeSessionSet> CreateNativeSessionSet(const UiTaskPoster& poster, const UiWake& wake,
                                                         const SessionThreads& threads) {
  return std::make_unique<NativeSessionSet>(poster, wake, threads);
}

NativeScanSession* GetScanSession(NativeSessionSet& set, uint32_t module) {
  return module < set.modules.size() && set.modules[module] ? &set.modules[module]->scan : nullptr;
}

NativeCleanSession* GetCleanSession(NativeSessionSet& set, uint32_t module) {
  return module < set.modules.size() && set.modules[module] ? &set.modules[module]->clean : nullptr;
}

bool AnySessionBusy(const NativeSessionSet& set) {
  for (const auto& m : set.modules) {
    if (m && (m->scan.IsRunning() || m->clean.IsRunning())) return true;
  }
  return false;
}

void CancelAllSessions(NativeSessionSet& set) {
  for (auto& m : set.modules) {
    if (!m) continue;
    m->clean.Cancel();
    m->scan.Cancel();
  }
}

void CancelAndJoinAllSessions(NativeSessionSet& set) {
  // Joins come from the UI thread or the shutdown worker, never a session's own threads, so
  // the self-join refusal cannot fire here.
  CancelAllSessions(set);
  for (auto& m : set.modules) {
    if (!m) continue;
    m->clean.Cancel();
    try {
      m->clean.Join();
    } catch (...) {
    }
  }
  for (auto& m : set.modules) {
    if (!m) continue;
    m->scan.Cancel();
    try {
      m->scan.Join();
    } catch (...) {
    }
  }
}

}  // namespace sarnovel::sessions
