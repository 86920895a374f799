/*
 * Routes each page's operation either to the one virus session or to a scan or clean session
 * looked up in the set by the page's number, and converts what the sessions report into page
 * updates. `Create` and `Adopt` both go through `ReplaceSet` and then `ReplaceVirus`, and mark the
 * sessions ready last. The lifecycle keeps only a raw pointer to the set, so it must go before the
 * set goes. `ready_` gates nothing here but the answer of `Readiness`: a caller has to ask that
 * first, as the start methods check only that a session exists.
 */
#include "app/content/page_sessions.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "app/content/scan_request.h"

namespace sarnovel::content {
namespace {

// The session ends a scan by itself once its worker has been silent for the stall limit, so
// this wait is bounded even when the worker never answers the cancel.
void WaitForVirusScanEnd(const virus::NativeVirusSession& session) {
  while (session.IsScanning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace

void PageSessions::Create(sessions::UiTaskPoster poster, sessions::UiWake wake, virus::NativeVirusWorkerConfig config) {
  // The set must be made first: it uses `poster` and `wake` as they are, while the virus session's
  // factory moves both away.
  ReplaceSet([&] { return sessions::CreateNativeSessionSet(poster, wake); });
  ReplaceVirus([&] {
    return std::make_unique<virus::NativeVirusSession>(std::move(poster), std::move(config), std::move(wake));
  });
  ready_ = true;
}

void PageSessions::Adopt(std::unique_ptr<sessions::NativeSessionSet> set,
                         std::unique_ptr<virus::NativeVirusSession> virus) {
  ReplaceSet([&] { return std::move(set); });
  ReplaceVirus([&] { return std::move(virus); });
  // Set even when null was handed in. `Readiness` looks at the set as well, so without one it
  // still answers `kNotReady`.
  ready_ = true;
}

// Takes a factory instead of a finished set, so that `Create` makes the new set only after the old
// one's threads are joined and the old set is destroyed.
void PageSessions::ReplaceSet(const std::function<std::unique_ptr<sessions::NativeSessionSet>()>& make) {
  if (set_) {
    sessions::CancelAndJoinAllSessions(*set_);
    set_.reset();
  }
  set_ = make();  // after the previous set is gone
  // The old lifecycle points at the set just destroyed. A new one starts with `stopped` false, so
  // a later `Stop` joins the new set too.
  lifecycle_.reset();
  if (set_) {
    lifecycle_ = std::make_unique<Lifecycle>();
    lifecycle_->set = set_.get();
    lifecycle_->ready = true;
  }
}

void PageSessions::ReplaceVirus(const std::function<std::unique_ptr<virus::NativeVirusSession>()>& make) {
  if (virus_) {
    virus_->Shutdown();
    virus_.reset();
  }
  virus_ = make();  // after the previous session is shut down
}

bool PageSessions::Stop() {
  if (virus_) virus_->Shutdown();
  try {
    if (lifecycle_) {
      if (lifecycle_->stopped) return true;
      // Marked before the join, so the set is cancelled and joined at most once per lifecycle,
      // even when that join throws.
      lifecycle_->stopped = true;
      if (lifecycle_->set) sessions::CancelAndJoinAllSessions(*lifecycle_->set);
    } else if (set_) {
      sessions::CancelAndJoinAllSessions(*set_);
    }
  } catch (...) {
    return false;
  }
  return true;
}

// Bears being called without sessions, and again by the destructor. After a `Stop` it shuts the
// virus session down a second time, so `Shutdown` has to bear repeats.
void PageSessions::Reset() {
  if (virus_) virus_->Shutdown();
  virus_.reset();
  lifecycle_.reset();
  set_.reset();  // cancels and joins first
  ready_ = false;
}

// The virus session is not looked at: with a set but no virus session this is `kReady`, and the
// virus page's `StartScan` then returns false.
SessionsReadiness PageSessions::Readiness() const {
  if (!ready_ || !set_ || !lifecycle_) return SessionsReadiness::kNotReady;
  return lifecycle_->ready ? SessionsReadiness::kReady : SessionsReadiness::kLifecycleNotReady;
}

// The page's value is the session's index in the set: Junk 0, Large 1, Duplicate 2. Virus, 3, has
// no session there and gives null before the lookup.
sessions::NativeScanSession* PageSessions::ScanSession(UiPage page) const {
  return set_ && page != UiPage::Virus ? sessions::GetScanSession(*set_, uint32_t(page)) : nullptr;
}

bool PageSessions::StartScan(const NativeUiOperationIdentity& identity, const std::vector<std::u16string>& folders,
                             std::function<void(const PageScanUpdate&)> on_update) {
  const UiPage page = identity.module;
  if (page == UiPage::Virus) {
    virus::NativeVirusSession* const virus = virus_.get();
    if (!virus) return false;
    const sessions::NativeScanRequest request = BuildNativeScanRequest(hooks_, page, folders);
    // `on_update` is copied here, not moved, because the first update below still needs it. The
    // callback holds `this`, so this object must outlive the virus session's updates.
    if (!virus->StartScan(request.roots, [this, on_update](const virus::NativeVirusUpdate& update) {
          on_update(VirusUpdate(update));
        })) {
      return false;
    }
    // This first update runs inside `StartScan`, before the caller sees true, so the caller's own
    // state must be in place before the call. `at_start` tells it from the updates the session
    // sends.
    PageScanUpdate started = VirusUpdate(virus->GetStatus());
    started.at_start = true;
    on_update(started);
    return true;
  }
  sessions::NativeScanSession* const scan = ScanSession(page);
  if (!scan) return false;
  // `std::system_error` is what `std::thread` throws when no thread can be started. Other
  // exceptions pass through to the caller.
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
                              std::function<void(const PageCleanUpdate&)> on_update) {
  const UiPage page = identity.module;
  if (page == UiPage::Virus) {
    // Unlike `StartScan`, no first update is handed over here; the caller hears only what the
    // session reports.
    return virus_ && virus_->RemoveThreats(std::move(ids), [on_update = std::move(on_update)](
                                                               const virus::NativeVirusCleanUpdate& update) {
      on_update(VirusCleanUpdate(update));
    });
  }
  sessions::NativeCleanSession* const clean = set_ ? sessions::GetCleanSession(*set_, uint32_t(page)) : nullptr;
  if (!clean) return false;
  try {
    return clean->StartClean(std::move(ids),
                             [on_update = std::move(on_update)](const sessions::NativeCleanUpdate& update) {
                               on_update(FileCleanUpdate(update));
                             });
  } catch (const std::system_error&) {
    return false;  // the session undid the start
  }
}

void PageSessions::CancelScan(UiPage page) {
  if (page == UiPage::Virus) {
    if (virus_) virus_->CancelScan();
  } else if (sessions::NativeScanSession* const scan = ScanSession(page)) {
    scan->Cancel();
  }
}

void PageSessions::CancelClean(UiPage page) {
  if (page == UiPage::Virus) {
    if (virus_) virus_->CancelClean();
  } else if (set_) {
    if (sessions::NativeCleanSession* const clean = sessions::GetCleanSession(*set_, uint32_t(page))) clean->Cancel();
  }
}

void PageSessions::CancelAll() {
  // Unlike `Interrupt`, this asks only sessions that are busy, and returns while they may still be
  // winding down.
  if (set_ && sessions::AnySessionBusy(*set_)) sessions::CancelAllSessions(*set_);
  if (virus_) {
    if (virus_->IsScanning()) virus_->CancelScan();
    if (virus_->IsCleaning()) virus_->CancelClean();
  }
}

void PageSessions::Interrupt() {
  // Only a session's own thread is refused a join; the UI thread never is.
  if (set_) sessions::CancelAndJoinAllSessions(*set_);
  if (virus_) {
    // Both cancels go out before either wait, so the clean and the scan wind down side by side.
    // The clean is joined; the scan's end is polled for.
    virus_->CancelClean();
    virus_->CancelScan();
    virus_->JoinClean();
    WaitForVirusScanEnd(*virus_);
  }
}

bool PageSessions::AnyBusy() const { return (set_ && sessions::AnySessionBusy(*set_)) || VirusBusy(); }

bool PageSessions::Present() const { return set_ && virus_; }

std::optional<std::vector<sessions::NativeReportRow>> PageSessions::ReadReportRows(UiPage page) {
  // `ScanSession` gives null for the virus page, so that page reads as no value, which differs
  // from a session whose list of rows is empty.
  sessions::NativeScanSession* const scan = ScanSession(page);
  if (!scan) return std::nullopt;
  return scan->ReadReportRows();
}

std::optional<std::vector<virus::NativeVirusThreat>> PageSessions::ReadThreats() {
  if (!virus_) return std::nullopt;
  return virus_->GetThreats();
}

PageScanUpdate PageSessions::VirusUpdate(const virus::NativeVirusUpdate& update) {
  // The threats are asked for through a callable, so the list is fetched only if the conversion
  // needs it. Whether there are rows comes from that list, not from the update's count: a
  // completion counting 2 threats over an empty list has no rows.
  return VirusScanUpdate(update, [this] { return virus_ && !virus_->GetThreats().empty(); });
}

bool PageSessions::SeedThreats(std::vector<virus::NativeVirusThreat> threats) {
  return virus_ && virus_->SeedThreats(std::move(threats));
}

std::optional<sessions::NativeScanSessionDiagnostics> PageSessions::ScanDiagnostics(UiPage page) const {
  sessions::NativeScanSession* const scan = ScanSession(page);
  if (!scan) return std::nullopt;
  return scan->GetDiagnostics();
}

bool PageSessions::EngineReady() const { return virus_ && virus_->IsReady(); }

virus::NativeVirusUpdate PageSessions::EngineStatus() const {
  // Without the session a default update stands in, whose state is `Idle`.
  return virus_ ? virus_->GetStatus() : virus::NativeVirusUpdate{};
}

bool PageSessions::StartEngine(std::function<void(const virus::NativeVirusUpdate&)> on_update) {
  return virus_ && virus_->StartEngine(std::move(on_update));
}

bool PageSessions::VirusBusy() const { return virus_ && (virus_->IsScanning() || virus_->IsCleaning()); }

bool PageSessions::SuspendEngine() { return virus_ && virus_->SuspendForUpdate(); }

bool PageSessions::ReconfigureEngine(const virus::NativeVirusWorkerConfig& config) {
  return virus_ && virus_->Reconfigure(config);
}

}  // namespace sarnovel::content
