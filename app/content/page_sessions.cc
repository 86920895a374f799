#include "app/content/page_sessions.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "app/content/scan_flow.h"
#include "app/sessions/session_set.h"

namespace sarnovel::content {
namespace {

// The session ends a scan by itself once its worker has been silent for the stall limit, so
// this wait is bounded even when the worker never answers the cancel.
void WaitForVirusScanEnd(const virus::NativeVirusSession& session) {
  while (session.IsScanning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace

bool PageSessions::StartScan(const NativeUiOperationIdentity& identity, const std::vector<std::u16string>& folders,
                             std::function<void(const sessions::NativeScanUpdate&)> on_update) {
  const UiPage page = identity.module;
  if (page == UiPage::Virus) return virus_.StartScan(identity, folders);
  sessions::NativeSessionSet* const set = services_.session_set();
  sessions::NativeScanSession* const scan = set ? sessions::GetScanSession(*set, uint32_t(page)) : nullptr;
  if (!scan) return false;
  try {
    sessions::NativeScanRequest request = BuildNativeScanRequest(hooks_, page, folders);
    return scan->StartProductScan(std::move(request), std::move(on_update));
  } catch (const std::system_error&) {
    return false;  // the session undid the start
  }
}

bool PageSessions::StartClean(const NativeUiOperationIdentity& identity, std::vector<uint64_t> ids,
                              std::function<void(const sessions::NativeCleanUpdate&)> on_file,
                              std::function<void(const virus::NativeVirusCleanUpdate&)> on_virus) {
  const UiPage page = identity.module;
  if (page == UiPage::Virus) {
    virus::NativeVirusSession* const virus = services_.virus_session();
    return virus && virus->RemoveThreats(std::move(ids), std::move(on_virus));
  }
  sessions::NativeSessionSet* const set = services_.session_set();
  sessions::NativeCleanSession* const clean = set ? sessions::GetCleanSession(*set, uint32_t(page)) : nullptr;
  if (!clean) return false;
  try {
    return clean->StartClean(std::move(ids), std::move(on_file));
  } catch (const std::system_error&) {
    return false;  // the session undid the start
  }
}

void PageSessions::CancelScan(UiPage page) {
  if (page == UiPage::Virus) {
    if (virus::NativeVirusSession* const virus = services_.virus_session()) virus->CancelScan();
  } else if (sessions::NativeSessionSet* const set = services_.session_set()) {
    if (sessions::NativeScanSession* const scan = sessions::GetScanSession(*set, uint32_t(page))) scan->Cancel();
  }
}

void PageSessions::CancelClean(UiPage page) {
  if (page == UiPage::Virus) {
    if (virus::NativeVirusSession* const virus = services_.virus_session()) virus->CancelClean();
  } else if (sessions::NativeSessionSet* const set = services_.session_set()) {
    if (sessions::NativeCleanSession* const clean = sessions::GetCleanSession(*set, uint32_t(page))) clean->Cancel();
  }
}

void PageSessions::Interrupt() {
  // Only a session's own thread is refused a join; the UI thread never is.
  if (sessions::NativeSessionSet* const set = services_.session_set()) sessions::CancelAndJoinAllSessions(*set);
  if (virus::NativeVirusSession* const virus = services_.virus_session()) {
    virus->CancelClean();
    virus->CancelScan();
    virus->JoinClean();
    WaitForVirusScanEnd(*virus);
  }
}

}  // namespace sarnovel::content
