#include "app/content/page_sessions.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "app/content/scan_request.h"
#include "app/sessions/session_set.h"

namespace sarnovel::content {
namespace {

// The session ends a scan by itself once its worker has been silent for the stall limit, so
// this wait is bounded even when the worker never answers the cancel.
void WaitForVirusScanEnd(const virus::NativeVirusSession& session) {
  while (session.IsScanning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace

sessions::NativeScanSession* PageSessions::ScanSession(UiPage page) {
  sessions::NativeSessionSet* const set = services_.session_set();
  return set && page != UiPage::Virus ? sessions::GetScanSession(*set, uint32_t(page)) : nullptr;
}

bool PageSessions::StartScan(const NativeUiOperationIdentity& identity, const std::vector<std::u16string>& folders,
                             std::function<void(const PageScanUpdate&)> on_update) {
  const UiPage page = identity.module;
  if (page == UiPage::Virus) {
    virus::NativeVirusSession* const virus = services_.virus_session();
    if (!virus) return false;
    const sessions::NativeScanRequest request = BuildNativeScanRequest(hooks_, page, folders);
    if (!virus->StartScan(request.roots, [this, on_update](const virus::NativeVirusUpdate& update) {
          on_update(VirusUpdate(update));
        })) {
      return false;
    }
    PageScanUpdate started = VirusUpdate(virus->GetStatus());
    started.at_start = true;
    on_update(started);
    return true;
  }
  sessions::NativeScanSession* const scan = ScanSession(page);
  if (!scan) return false;
  try {
    sessions::NativeScanRequest request = BuildNativeScanRequest(hooks_, page, folders);
    return scan->StartProductScan(std::move(request),
                                  [on_update = std::move(on_update)](const sessions::NativeScanUpdate& update) {
                                    on_update(FileScanUpdate(update));
                                  });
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
  } else if (sessions::NativeScanSession* const scan = ScanSession(page)) {
    scan->Cancel();
  }
}

void PageSessions::CancelClean(UiPage page) {
  if (page == UiPage::Virus) {
    if (virus::NativeVirusSession* const virus = services_.virus_session()) virus->CancelClean();
  } else if (sessions::NativeSessionSet* const set = services_.session_set()) {
    if (sessions::NativeCleanSession* const clean = sessions::GetCleanSession(*set, uint32_t(page))) clean->Cancel();
  }
}

void PageSessions::CancelAll() {
  sessions::NativeSessionSet* const set = services_.session_set();
  if (set && sessions::AnySessionBusy(*set)) sessions::CancelAllSessions(*set);
  if (virus::NativeVirusSession* const virus = services_.virus_session()) {
    if (virus->IsScanning()) virus->CancelScan();
    if (virus->IsCleaning()) virus->CancelClean();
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

bool PageSessions::AnyBusy() const {
  sessions::NativeSessionSet* const set = services_.session_set();
  if (set && sessions::AnySessionBusy(*set)) return true;
  virus::NativeVirusSession* const virus = services_.virus_session();
  return virus && (virus->IsScanning() || virus->IsCleaning());
}

bool PageSessions::Present() const { return services_.session_set() && services_.virus_session(); }

std::optional<std::vector<sessions::NativeReportRow>> PageSessions::ReadReportRows(UiPage page) {
  sessions::NativeScanSession* const scan = ScanSession(page);
  if (!scan) return std::nullopt;
  return scan->ReadReportRows();
}

std::optional<std::vector<virus::NativeVirusThreat>> PageSessions::ReadThreats() {
  virus::NativeVirusSession* const virus = services_.virus_session();
  if (!virus) return std::nullopt;
  return virus->GetThreats();
}

PageScanUpdate PageSessions::VirusUpdate(const virus::NativeVirusUpdate& update) {
  return VirusScanUpdate(update, [this] {
    virus::NativeVirusSession* const virus = services_.virus_session();
    return virus && !virus->GetThreats().empty();
  });
}

}  // namespace sarnovel::content
