// The main window's control events: clicks of its own buttons and of the module pages, the
// report's sort box and duplicate tree, and the questions the content host asks through it.
#include <array>
#include <string_view>

#include "app/foundation/diagnostic_log.h"
#include "app/online/analytics_tracker.h"
#include "app/shell/main_window.h"
#include "app/shell/tip_question.h"
#include "kit/view/adapter.h"
#include "kit/view/scombobox.h"
#include "kit/view/streeview.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace sarnovel::shell {
namespace {

namespace pw = platform;
using content::UiPage;
using content::UiPageEvent;
using content::UiPageState;

constexpr DiagnosticLogLevel kInfo = 0, kWarn = 1;

const char* YesNo(bool value) { return value ? "true" : "false"; }

constexpr std::array<std::u16string_view, 4> kNavButtons = {u"nav_junk", u"nav_large", u"nav_duplicate", u"nav_virus"};
constexpr std::array<std::u16string_view, 13> kLargeFilters = {
    u"large_filter_all",         u"large_filter_selected", u"large_filter_archive",    u"large_filter_document",
    u"large_filter_image",       u"large_filter_media",    u"large_filter_other",      u"large_filter_huge",
    u"large_filter_medium",      u"large_filter_small",    u"large_filter_older_year", u"large_filter_older_month",
    u"large_filter_within_month"};

template <size_t N>
int IndexOf(const std::array<std::u16string_view, N>& names, std::u16string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// "start_remove_1" .. "start_remove_6": the row number, else 0.
int RemoveRow(std::u16string_view name) {
  constexpr std::u16string_view kPrefix = u"start_remove_";
  if (name.size() != kPrefix.size() + 1 || name.substr(0, kPrefix.size()) != kPrefix) return 0;
  const char16_t digit = name.back();
  return digit >= u'1' && digit <= u'6' ? digit - u'0' : 0;
}

// The current page back to Start, with no page event applied.
void BackToStart(content::SarnovelContentHostImpl& host) {
  content::UiPageStateMachine next = host.page_state();
  next.states[static_cast<size_t>(next.current)] = UiPageState::Start;
  host.CommitPageState(next);
}

}  // namespace

bool CMainDlg::HandleEvent(SOUI::EventArgs* e) {
  if (e == nullptr || e->nameFrom.empty()) return SDlgBaseWnd::HandleEvent(e);
  const std::u16string_view name = e->nameFrom;
  bool handled = false;
  if (e->id == SOUI::EVT_CMD) {
    handled = OnClick(name);
  } else if (e->id == SOUI::EVT_CB_SELCHANGE && name == u"combo_report_sort") {
    handled = true;
    OnSortChoice(*e);
  } else if (e->id == SOUI::EVT_TREEVIEW_SELCHANGED && name == u"report_duplicate_tree") {
    handled = true;
    OnDuplicateTreeSelection(*e);
  }
  if (!handled) return SDlgBaseWnd::HandleEvent(e);
  e->bubbleUp = false;
  return true;
}

bool CMainDlg::OnClick(std::u16string_view name) {
  const HWND hwnd = GetHwnd();
  content::SarnovelContentHostImpl* host = content_host_ != nullptr ? content_host_->get() : nullptr;
  if (name == u"btn_close") {
    ConfirmClose();
  } else if (name == u"btn_min" || name == u"btn_max" || name == u"btn_restore") {
    const WPARAM command = name == u"btn_min" ? pw::SC_MINIMIZE : name == u"btn_max" ? pw::SC_MAXIMIZE : pw::SC_RESTORE;
    pw::SendMessageW(hwnd, pw::WM_SYSCOMMAND, command, 0);
  } else if (const int nav = IndexOf(kNavButtons, name); nav >= 0) {
    if (host != nullptr) content_host_->SwitchModule(static_cast<UiPage>(nav));
  } else if (name == u"button_scan") {
    if (host != nullptr) {
      if (host->tracker() != nullptr) host->tracker()->TrackRetryClick(static_cast<int>(host->page_state().current));
      host->StartScan(UiPageEvent::StartScan, "scan_button");
    }
  } else if (name == u"button_stop") {
    if (host != nullptr) content_host_->StopCurrentTask();
  } else if (name == u"button_clean") {
    if (host != nullptr) host->CleanSelected();
  } else if (name == u"button_rescan") {
    if (host != nullptr) {
      const UiPageState state = host->page_state().CurrentState();
      if (state == UiPageState::FoundNothing && host->page_state().current == UiPage::Virus) {
        BackToStart(*host);
      } else if (state == UiPageState::Report || state == UiPageState::CleanComplete ||
                 state == UiPageState::FoundNothing) {
        host->StartScan(UiPageEvent::Rescan, "rescan_button");
      }
    }
  } else if (name == u"button_done") {
    if (host != nullptr && host->page_state().CurrentState() == UiPageState::CleanComplete) BackToStart(*host);
  } else if (name == u"button_check_engine") {
    OnCheckEngine();
  } else if (name == u"start_add_folder") {
    if (host != nullptr) host->AddScanFolder();
  } else if (name == u"start_clear") {
    if (host != nullptr) host->ClearScanFolderList();
  } else if (const int row = RemoveRow(name); row > 0) {
    if (host != nullptr) host->RemoveScanFolderRow(row);
  } else if (name == u"report_select_all") {
    if (host != nullptr) host->ToggleSelectAll();
  } else if (const int filter = IndexOf(kLargeFilters, name); filter >= 0) {
    if (host != nullptr) host->SetLargeFileFilter(static_cast<sessions::LargeReportFilter>(filter));
  } else if (name == u"btn_web") {
    OpenWebsite();
  } else if (name == u"btn_customer") {
    OpenCustomerService();
  } else {
    return false;
  }
  return true;
}

void CMainDlg::OnSortChoice(SOUI::EventArgs& e) {
  auto* combo = dynamic_cast<SOUI::SComboBox*>(e.sender);
  auto* choice = dynamic_cast<SOUI::EventCBSelChange*>(&e);
  content::SarnovelContentHostImpl* host = content_host_ != nullptr ? content_host_->get() : nullptr;
  if (combo == nullptr || choice == nullptr || host == nullptr || host->GetHostWindow() == nullptr) return;
  if (host->page_state().CurrentState() != UiPageState::Report || choice->nCurSel < 0) return;
  const LPARAM data = combo->GetItemData(choice->nCurSel);
  if (data < 0 || data > 3) return;
  host->OnSortComboChanged(static_cast<int64_t>(data));
}

void CMainDlg::OnDuplicateTreeSelection(SOUI::EventArgs& e) {
  auto* change = dynamic_cast<SOUI::EventTVSelChanged*>(&e);
  content::SarnovelContentHostImpl* host = content_host_ != nullptr ? content_host_->get() : nullptr;
  if (change == nullptr || host == nullptr) return;
  if (host->page_state().current != UiPage::Duplicate || host->page_state().CurrentState() != UiPageState::Report) {
    return;
  }
  if (change->hNewSel == 0 || change->hNewSel == SOUI::ITEM_ROOT) return;
  // The adapter takes only group rows within its groups.
  host->SelectDuplicateGroup(static_cast<uintptr_t>(change->hNewSel));
}

void CMainDlg::OnCheckEngine() {
  const bool present = content_host_ != nullptr;
  LogDiagnosticEvent(kInfo, "ui.check_engine_entered",
                     std::string("content_present=") + YesNo(present) +
                         " sessions_ready=" + YesNo(present && content_host_->SessionsReady()));
  if (present) {
    content_host_->CheckEngine();
  } else {
    LogDiagnosticEvent(kWarn, "ui.check_engine_skipped", "reason=content_missing");
  }
}

bool CMainDlg::ConfirmPageSwitch(content::UiPage, content::UiPage) {
  return AskTip({GetHwnd(), u"提示", u"确认切换", u"取消",
                 u"目前有任务正在处理，离开当前页面将导致任务中断，是否确认切换？"}) == 1;
}

bool CMainDlg::ConfirmStopScan(content::UiPage) {
  return AskTip({GetHwnd(), u"提示", u"停止", u"继续", u"您确定要停止扫描吗？"}) == 1;
}

bool CMainDlg::ConfirmPermanentDelete(const std::u16string& files) {
  TipQuestion question{GetHwnd(), u"提示", u"删除", u"取消", u"您确定永久删除所选文件吗？"};
  question.untranslated_line = files;
  return AskTip(question) == 1;
}

void CMainDlg::NotifyFolderLimit() {
  AskTip({GetHwnd(), u"提示", u"确认", u"", u"最多显示 6 个扫描文件夹；请先移除一个文件夹。"});
}

}  // namespace sarnovel::shell
