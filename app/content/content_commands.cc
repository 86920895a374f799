// The widgets of the module pages, decoded by name: the navigation rows, the page buttons, the
// scan-folder rows, the report's select-all, filters, sort box and duplicate tree. The window
// that holds the pages hands every control event here it does not know itself.
#include <array>
#include <string>
#include <string_view>

#include "app/content/content_host.h"
#include "app/content/content_host_impl.h"
#include "app/foundation/base/diagnostic_log.h"
#include "app/online/analytics_tracker.h"
#include "kit/view/scombobox.h"
#include "kit/view/streeview.h"

namespace sarnovel::content {
namespace {

// Routes the module pages' control events by event id and widget name. HandleContentEvent sorts an
// event into a click, a sort choice or a tree selection, and OnCommand turns a click's name into a
// call on the host implementation. The name tables decide whether a name belongs to the pages, and
// for navigation and filters the position in the table is also the value passed on. The result
// says whose widget it was, not whether the action succeeded.
constexpr std::array<std::u16string_view, 4> kNavButtons = {u"nav_junk", u"nav_large", u"nav_duplicate", u"nav_virus"};
// A name's position is cast to sessions::LargeReportFilter in OnCommand, so the order must follow
// that enum: "large_filter_huge" is sent as 7.
constexpr std::array<std::u16string_view, 13> kLargeFilters = {
    u"large_filter_all",         u"large_filter_selected", u"large_filter_archive",    u"large_filter_document",
    u"large_filter_image",       u"large_filter_media",    u"large_filter_other",      u"large_filter_huge",
    u"large_filter_medium",      u"large_filter_small",    u"large_filter_older_year", u"large_filter_older_month",
    u"large_filter_within_month"};
// Only membership counts here, not order. A name added without its own branch in OnCommand would
// be reported as handled and do nothing.
constexpr std::array<std::u16string_view, 9> kPageButtons = {
    u"button_scan",      u"button_stop", u"button_clean",      u"button_rescan",      u"button_done",
    u"start_add_folder", u"start_clear", u"report_select_all", u"button_check_engine"};

template <size_t N>
int IndexOf(const std::array<std::u16string_view, N>& names, std::u16string_view name) {
  // A linear search whose miss is -1, since 0 is a real position ("nav_junk"); callers must test
  // >= 0.
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// "start_remove_1" .. "start_remove_6": the row number, else 0.
int RemoveRow(std::u16string_view name) {
  constexpr std::u16string_view kPrefix = u"start_remove_";
  // The exact length allows one character after the prefix, so "start_remove_" and
  // "start_remove_12" both give 0. "start_remove_3" passes and yields u'3' - u'0' = 3.
  if (name.size() != kPrefix.size() + 1 || name.substr(0, kPrefix.size()) != kPrefix) return 0;
  const char16_t digit = name.back();
  return digit >= u'1' && digit <= u'6' ? digit - u'0' : 0;
}

bool IsCommandName(std::u16string_view name) {
  return IndexOf(kNavButtons, name) >= 0 || IndexOf(kLargeFilters, name) >= 0 || IndexOf(kPageButtons, name) >= 0 ||
         RemoveRow(name) > 0;
}

// The current page back to Start, with no page event applied.
void BackToStart(SarnovelContentHostImpl& host) {
  // Edits a copy, because the new state must go through CommitPageState, which keeps the old state
  // and page if the page does not load. Only the current page's entry changes.
  UiPageStateMachine next = host.page_state();
  next.states[static_cast<size_t>(next.current)] = UiPageState::Start;
  host.CommitPageState(next);
}

void LogCheckEngine(bool present, bool sessions_ready) {
  LogDiagnosticEvent(kLogInfo, "ui.check_engine_entered",
                     std::string("content_present=") + LogBool(present) + " sessions_ready=" + LogBool(sessions_ready));
  // Written only for a click that found no host, after the entry event that every check-engine
  // click logs.
  if (!present) LogDiagnosticEvent(kLogWarn, "ui.check_engine_skipped", "reason=content_missing");
}

}  // namespace

void SarnovelContentHost::TrackSidebarItemClick(const char* item) {
  if (impl_ && !impl_->shutting_down() && impl_->tracker() != nullptr) {
    impl_->tracker()->TrackSidebarItemClick(item, static_cast<int>(impl_->page_state().current));
  }
}

bool SarnovelContentHost::OnCommand(std::u16string_view name) {
  // Names of other widgets are refused before impl_ is dereferenced; past this point a live impl_
  // is required.
  if (!IsCommandName(name)) return false;
  SarnovelContentHostImpl& host = *impl_;
  if (const int nav = IndexOf(kNavButtons, name); nav >= 0) {
    // The table position becomes the UiPage, so kNavButtons must keep that enum's order:
    // "nav_duplicate" is 2.
    host.SwitchModule(static_cast<UiPage>(nav));
  } else if (name == u"button_scan") {
    // The click is counted before the scan is asked for, so it counts even when StartScan refuses.
    if (host.tracker() != nullptr) host.tracker()->TrackRetryClick(static_cast<int>(host.page_state().current));
    host.StartScan(UiPageEvent::StartScan, "scan_button");
  } else if (name == u"button_stop") {
    host.StopCurrentTask();
  } else if (name == u"button_clean") {
    host.CleanSelected();
  } else if (name == u"button_rescan") {
    const UiPageState state = host.page_state().CurrentState();
    // Some pages answer an empty result by going back to Start; the others scan again below. In
    // any state but these three the click does nothing, yet still counts as handled.
    if (state == UiPageState::FoundNothing && FoundNothingReturnsToStart(host.page_state().current)) {
      BackToStart(host);
    } else if (state == UiPageState::Report || state == UiPageState::CleanComplete ||
               state == UiPageState::FoundNothing) {
      host.StartScan(UiPageEvent::Rescan, "rescan_button");
    }
  } else if (name == u"button_done") {
    if (host.page_state().CurrentState() == UiPageState::CleanComplete) BackToStart(host);
  } else if (name == u"button_check_engine") {
    LogCheckEngine(true, host.sessions_ready());
    host.CheckEngine();
  } else if (name == u"start_add_folder") {
    host.AddScanFolder();
  } else if (name == u"start_clear") {
    host.ClearScanFolderList();
  } else if (const int row = RemoveRow(name); row > 0) {
    host.RemoveScanFolderRow(row);
  } else if (name == u"report_select_all") {
    host.ToggleSelectAll();
  } else if (const int filter = IndexOf(kLargeFilters, name); filter >= 0) {
    host.SetLargeFileFilter(static_cast<sessions::LargeReportFilter>(filter));
  }
  return true;
}

void SarnovelContentHost::OnSortChoice(SOUI::EventArgs& e) {
  auto* combo = dynamic_cast<SOUI::SComboBox*>(e.sender);
  auto* choice = dynamic_cast<SOUI::EventCBSelChange*>(&e);
  // A pointer dynamic_cast gives null for another sender or event type, so a mismatched event is
  // dropped here, as is one that comes while there is no host window.
  if (combo == nullptr || choice == nullptr || impl_->GetHostWindow() == nullptr) return;
  if (impl_->page_state().CurrentState() != UiPageState::Report || choice->nCurSel < 0) return;
  // The choice is read from the item's data, not its row index, so the box may list its entries in
  // any order. Values outside 0..3 are dropped.
  const auto data = combo->GetItemData(choice->nCurSel);
  if (data < 0 || data > 3) return;
  impl_->OnSortComboChanged(static_cast<int64_t>(data));
}

void SarnovelContentHost::OnDuplicateTreeSelection(SOUI::EventArgs& e) {
  auto* change = dynamic_cast<SOUI::EventTVSelChanged*>(&e);
  if (change == nullptr) return;
  const UiPageStateMachine& state = impl_->page_state();
  if (state.current != UiPage::Duplicate || state.CurrentState() != UiPageState::Report) return;
  // Neither value names a row: 0 is no selection and ITEM_ROOT is the tree's root.
  if (change->hNewSel == 0 || change->hNewSel == SOUI::ITEM_ROOT) return;
  // The adapter takes only group rows within its groups.
  impl_->SelectDuplicateGroup(static_cast<uintptr_t>(change->hNewSel));
}

bool HandleContentEvent(SarnovelContentHost* host, SOUI::EventArgs& e) {
  const std::u16string_view name = e.nameFrom;
  if (name.empty()) return false;
  if (e.id == SOUI::EVT_CMD) {
    if (host != nullptr) return host->OnCommand(name);
    // Without a host the pages' names are still claimed, so the window does not take their clicks
    // for unknown ones.
    if (!IsCommandName(name)) return false;
    if (name == u"button_check_engine") LogCheckEngine(false, false);
    return true;
  }
  if (e.id == SOUI::EVT_CB_SELCHANGE && name == u"combo_report_sort") {
    if (host != nullptr) host->OnSortChoice(e);
    return true;
  }
  if (e.id == SOUI::EVT_TREEVIEW_SELCHANGED && name == u"report_duplicate_tree") {
    if (host != nullptr) host->OnDuplicateTreeSelection(e);
    return true;
  }
  return false;
}

}  // namespace sarnovel::content
