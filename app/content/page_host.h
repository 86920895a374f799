// The page host: the page state machine and the page shown in "content_host". A commit loads the
// (page, state)'s layout and keeps the old value and page unless it loaded; before the module
// pages are enabled a commit only stores the value. It also keeps the titles, the navigation
// highlight and the content area's layout, runs the report-layout self test, and owns module
// switching and the stop button (module_switch.h). UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/content/flow_controls.h"
#include "app/content/host_questions.h"
#include "app/content/host_services.h"
#include "app/content/module_switch.h"
#include "app/content/page_state.h"
#include "app/content/probe_hooks.h"
#include "app/content/report_binder.h"

namespace SOUI {
class SHostWnd;
class SWindow;
}  // namespace SOUI

namespace sarnovel::content {

// What fills a page: the host's part of a commit.
class PageContent {
 public:
  virtual ~PageContent() = default;
  // A new page is about to load: the flows forget the old page's widgets.
  virtual void LeavePage() = 0;
  // The page of `state` has loaded and is current: the flows fill it.
  virtual void EnterState(UiPage page, UiPageState state) = 0;
};

// What the report-layout self test found ("SARNOVEL_FORCE_REPORT_LAYOUT").
struct ReportLayoutSelfTest {
  bool attempted = false;
  bool succeeded = false;
  int64_t elapsed_ms = -1;
  std::string names;
};

class PageHost final : public PageStates {
 public:
  // `content`: fills a page once it has loaded; `sessions`, `builder`, `questions`: what module
  // switching and stop cancel, cut off and ask.
  PageHost(const ProbeHooks& hooks, HostServices& services, PageContent& content, PageSessions& sessions,
           ReportBuilder& builder, const HostQuestions& questions);
  // Made after the page host: `reports`, the report page's layout and the binder the self test
  // uses; `scan` and `virus`, what module switching and stop cancel and tell.
  void Bind(ReportControl& reports, ScanControl& scan, VirusControl& virus) {
    reports_ = &reports;
    switch_.Bind(scan, virus);
  }

  // A refused event changes and reloads nothing (the status says so).
  bool ApplyPageEvent(UiPageEvent event) override;
  bool CommitPageState(const UiPageStateMachine& next) override;
  // `force`: the current page loaded even before the module pages are enabled.
  bool ShowCurrentPage(bool force);
  // Loads the current page (and runs the self test when asked for); false when the layouts are
  // missing or the page does not load.
  bool EnableModulePages();
  // The window was attached or detached: the module pages wait for EnableModulePages again.
  void ForgetModulePages() { module_pages_ready_ = false; }
  void Relayout();
  void UpdatePageTitles();
  void UpdateNavigationHighlight();
  // A Start page narrowed to the window's client width less the sidebar, unless maximised.
  void FitStartPage();
  // True when `target` is the current page afterwards; see ModuleSwitch.
  bool SwitchModule(UiPage target) { return switch_.SwitchModule(target); }
  void StopCurrentTask() { switch_.StopCurrentTask(); }

  const UiPageStateMachine& state() const override { return state_; }
  bool module_pages_ready() const { return module_pages_ready_; }
  const ReportLayoutSelfTest& self_test() const { return self_test_; }

 private:
  SOUI::SWindow* Find(std::u16string_view name) const;
  bool ShowPage(const UiPageStateMachine& next);
  bool LoadModulePage(SOUI::SWindow* content_host, UiPage page, UiPageState state);
  void LayoutContentArea();
  void RunReportLayoutSelfTest();

  const ProbeHooks& hooks_;
  HostServices& services_;
  PageContent& content_;
  ReportControl* reports_ = nullptr;

  UiPageStateMachine state_;
  bool module_pages_ready_ = false;
  ReportLayoutSelfTest self_test_;
  ModuleSwitch switch_;
};

}  // namespace sarnovel::content
