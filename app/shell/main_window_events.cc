// The main window's control events: clicks of its own buttons (the module pages' widgets go to
// the content host), and the questions the content host asks through it.
#include <string>
#include <string_view>

#include "app/shell/main_window.h"
#include "app/shell/tip_question.h"
#include "platform/text/visible_form.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace sarnovel::shell {

namespace pw = platform;

bool CMainDlg::HandleEvent(SOUI::EventArgs* e) {
  if (e == nullptr || e->nameFrom.empty()) return SDlgBaseWnd::HandleEvent(e);
  bool handled = e->id == SOUI::EVT_CMD && OnClick(e->nameFrom);
  if (!handled) handled = content::HandleContentEvent(content_host_.get(), *e);
  if (!handled) return SDlgBaseWnd::HandleEvent(e);
  e->bubbleUp = false;
  return true;
}

// The window's own buttons; the module pages' widgets are the content host's.
bool CMainDlg::OnClick(std::u16string_view name) {
  const HWND hwnd = GetHwnd();
  if (name == u"btn_close") {
    ConfirmClose();
  } else if (name == u"btn_min" || name == u"btn_max" || name == u"btn_restore") {
    const WPARAM command = name == u"btn_min" ? pw::SC_MINIMIZE : name == u"btn_max" ? pw::SC_MAXIMIZE : pw::SC_RESTORE;
    pw::SendMessageW(hwnd, pw::WM_SYSCOMMAND, command, 0);
  } else if (name == u"btn_web") {
    OpenWebsite();
  } else if (name == u"btn_customer") {
    OpenCustomerService();
  } else {
    return false;
  }
  return true;
}

bool CMainDlg::ConfirmPageSwitch(content::UiPage, content::UiPage) {
  return dialogs_.ask_tip({GetHwnd(), u"提示", u"确认切换", u"取消",
                           u"目前有任务正在处理，离开当前页面将导致任务中断，是否确认切换？"}) == 1;
}

bool CMainDlg::ConfirmStopScan(content::UiPage) {
  return dialogs_.ask_tip({GetHwnd(), u"提示", u"停止", u"继续", u"您确定要停止扫描吗？"}) == 1;
}

bool CMainDlg::ConfirmPermanentDelete(const std::u16string& files) {
  TipQuestion question{GetHwnd(), u"提示", u"删除", u"取消", u"您确定永久删除所选文件吗？"};
  // The names as their report rows draw them: on one line, in their stored order.
  question.untranslated_line = pw::VisibleForm(files);
  return dialogs_.ask_tip(question) == 1;
}

void CMainDlg::NotifyFolderLimit() {
  dialogs_.ask_tip({GetHwnd(), u"提示", u"确认", u"", u"最多显示 6 个扫描文件夹；请先移除一个文件夹。"});
}

void CMainDlg::NotifyRefusedFolders(const std::u16string& refused) {
  TipQuestion notice{GetHwnd(), u"提示", u"确认", u"", u"以下文件夹无法扫描，本次已跳过："};
  notice.untranslated_line = refused;
  dialogs_.ask_tip(notice);
}

void CMainDlg::Notify(const std::u16string& text) {
  TipQuestion notice{GetHwnd(), u"提示", u"确认", u"", u""};
  notice.untranslated_line = text;
  dialogs_.ask_tip(notice);
}

}  // namespace sarnovel::shell
