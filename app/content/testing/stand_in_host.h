// A window-less stand-in for the content host, the page host and the flows, for the flows'
// tests: it records what a flow asks of it, and the page state moves only by the flow's
// requests. Every flow is handed it wherever it is handed the host's services or another flow;
// a test overrides only what it checks beyond that.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/flow_controls.h"
#include "app/content/host_services.h"
#include "app/content/virus_engine.h"

namespace sarnovel::content::testing {

class StandInHost : public HostServices,
                    public PageStates,
                    public ScanControl,
                    public CleanControl,
                    public ReportControl,
                    public VirusControl,
                    public VirusEngine {
 public:
  // --- the host's services
  SOUI::SWindow* root() const override { return window; }
  SOUI::SHostWnd* main_window() const override { return nullptr; }
  platform::HWND GetHostWindow() const override { return nullptr; }
  void SetStatusMessage(std::u16string_view text) override { status = std::u16string(text); }
  std::u16string_view StatusMessage() const override { return status; }
  void WriteUiProbe() override { ++probes; }
  analytics::Tracker* tracker() override { return analytics; }
  bool shutting_down() const override { return stopping; }
  bool IsBusy() const override { return busy; }
  NativeUiOperationIdentity CurrentIdentity() const override { return {page.current, epoch}; }
  NativeUiOperationIdentity BeginOperation(UiPage on) override { return {on, ++epoch}; }
  uint64_t AbandonOperation() override { return epoch++; }
  bool PostUiTask(sessions::UiTask task) override {
    if (!accept_posts) return false;
    posted.push_back(std::move(task));
    return true;
  }
  bool WakeUiThread() override { return false; }
  // Runs what was posted, as the UI thread would.
  void RunPosted() {
    std::vector<sessions::UiTask> now;
    now.swap(posted);
    for (sessions::UiTask& task : now) task();
  }

  // --- the page host: "commit <state>" and "event <state>" in `calls`, every event asked in
  // `events`
  const UiPageStateMachine& state() const override { return page; }
  bool CommitPageState(const UiPageStateMachine& next) override {
    calls.push_back("commit " + std::string(PageStateName(next.CurrentState())));
    page = next;
    return true;
  }
  bool ApplyPageEvent(UiPageEvent event) override {
    events.push_back(event);
    UiPageStateMachine next = page;
    if (!next.Apply(event)) return false;
    calls.push_back("event " + std::string(PageStateName(next.CurrentState())));
    page = next;
    return true;
  }

  // --- the scan flow
  bool StartScan(UiPageEvent, std::string_view entry_point) override {
    calls.push_back("scan " + std::string(entry_point));
    scans_started.emplace_back(entry_point);
    return true;
  }
  bool CancelScan() override {
    calls.push_back("cancel scan");
    return true;
  }
  bool cancel_pending() const override { return scan_cancel_pending; }

  // --- the clean flow
  bool StartClean(std::optional<uint64_t> single_row) override {
    calls.push_back(single_row ? "clean one" : "clean selected");
    cleans.push_back(single_row.value_or(0));
    return true;
  }
  const CleanTotals& totals(UiPage) const override { return clean_totals; }

  // --- the report pages
  ReportBinder* binder() const override { return report_binder; }
  void SetRowCount(uint64_t rows) override { calls.push_back("rows " + std::to_string(rows)); }
  void ClearModuleReport(UiPage) override { calls.push_back("clear report"); }
  bool RebuildReport(UiPage, bool keep_checks) override {
    calls.push_back(keep_checks ? "rebuild keeping checks" : "rebuild");
    return rebuild_succeeds;
  }
  void BindReportHandlers() override {}
  void SetReportNotice(std::u16string_view text) override { notice = std::u16string(text); }
  void ShowCleanNotice(std::u16string_view text) override { notice = u"clean: " + std::u16string(text); }
  void LayoutReportPage() override { calls.push_back("layout report"); }
  bool row_action_pending() const override { return action_pending; }

  // --- the virus page
  bool ScanAllowed() override { return false; }
  void PageEntered(UiPage entered) override { calls.push_back("switched to " + std::to_string(int(entered))); }

  // --- the virus engine: the sessions' readiness, and no virus session
  bool ready() const override { return sessions_ready; }
  bool HasEngine() const override { return false; }
  bool EngineReady() const override { return false; }
  virus::NativeVirusUpdate EngineStatus() const override { return {}; }
  bool StartEngine(std::function<void(const virus::NativeVirusUpdate&)>) override { return false; }
  bool VirusBusy() const override { return false; }
  bool SuspendEngine() override { return false; }
  bool ReconfigureEngine(const virus::NativeVirusWorkerConfig&) override { return false; }

  // the window's widgets; none: detached
  SOUI::SWindow* window = nullptr;
  UiPageStateMachine page;
  uint64_t epoch = 5;
  bool sessions_ready = true;
  bool stopping = false;
  bool busy = false;
  bool accept_posts = true;
  bool scan_cancel_pending = false;
  bool rebuild_succeeds = true;
  bool action_pending = false;
  ReportBinder* report_binder = nullptr;
  analytics::Tracker* analytics = nullptr;  // none: no events
  CleanTotals clean_totals;

  std::vector<std::string> calls;
  std::vector<UiPageEvent> events;
  std::u16string status;
  std::u16string notice;
  int probes = 0;
  std::vector<sessions::UiTask> posted;
  std::vector<std::string> scans_started;
  std::vector<uint64_t> cleans;
};

}  // namespace sarnovel::content::testing
