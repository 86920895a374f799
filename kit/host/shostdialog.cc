/*
 * Runs a host window in a message loop of its own and turns clicks, keys and window messages into
 * one result code. The first EndDialog call fixes ended_ and result_, and DoModal reads them once
 * its loop has stopped. loop_ exists only while DoModal runs.
 */
#include "kit/host/shostdialog.h"

#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

SHostDialog::SHostDialog(std::u16string_view layout) : SHostWnd(layout) {}
SHostDialog::~SHostDialog() = default;

pw::MessageLoop* SHostDialog::GetMsgLoop() { return loop_ ? loop_.get() : SHostWnd::GetMsgLoop(); }

int SHostDialog::DoModal(HWND owner) {
  ended_ = false;
  result_ = 0;
  // Made before the window: WM_CREATE adds the tool tip's filter to whatever loop GetMsgLoop names
  // at that moment.
  loop_ = std::make_unique<pw::MessageLoop>();
  // An owner that was disabled already is left so afterwards.
  const bool owner_enabled = owner && pw::IsWindowEnabled(owner);
  if (owner_enabled) pw::EnableWindow(owner, FALSE);
  if (!GetHwnd() && !CreateEx(owner, pw::WS_POPUP | pw::WS_CLIPCHILDREN, 0, 0, 0, 0, 0)) {
    if (owner_enabled) pw::EnableWindow(owner, TRUE);
    loop_.reset();
    return -1;
  }
  const HWND hwnd = GetHwnd();
  pw::SendMessageW(hwnd, pw::WM_INITDIALOG, 0, 0);
  // A WM_INITDIALOG handler may have ended the dialog or destroyed its window. The loop must not
  // start then, as EndDialog only quits one that is running.
  if (!ended_ && pw::IsWindow(hwnd)) {
    CenterWindow(owner);
    pw::ShowWindow(hwnd, pw::SW_SHOW);
    UpdateNow();
    const int code = loop_->Run();
    if (!ended_) {  // the loop ended on a WM_QUIT meant for a loop below
      ended_ = true;
      result_ = code;
    }
  }
  // Enabled before the dialog goes away, so that activation has an enabled window to return to.
  if (owner_enabled) pw::EnableWindow(owner, TRUE);
  if (pw::IsWindow(hwnd)) {
    pw::ShowWindow(hwnd, pw::SW_HIDE);
    pw::DestroyWindow(hwnd);
  }
  // Only after DestroyWindow, since WM_DESTROY still removes the tool tip's filter from this loop.
  loop_.reset();
  if (owner && pw::IsWindow(owner)) pw::SetActiveWindow(owner);
  return result_;
}

void SHostDialog::EndDialog(int code) {
  if (ended_) return;
  ended_ = true;
  result_ = code;
  if (loop_ && loop_->IsRunning()) loop_->Quit(code);
}

bool SHostDialog::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case pw::WM_CLOSE:
      EndDialog(IDCANCEL);
      result = 0;
      return true;
    case pw::WM_DESTROY:
      // With no loop_ the window was destroyed outside DoModal, and there is no result to give.
      if (loop_ && !ended_) EndDialog(IDCLOSE);
      break;
    default:
      break;
  }
  return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
}

bool SHostDialog::OnFireEvent(EventArgs* e) {
  if (SHostWnd::OnFireEvent(e)) return true;
  if (e->id == EVT_CMD && (e->idFrom == IDOK || e->idFrom == IDCANCEL || e->idFrom == IDCLOSE)) {
    EndDialog(e->idFrom);
    return true;
  }
  return false;
}

bool SHostDialog::OnUnhandledKey(UINT vk) {
  const int id = vk == pw::VK_RETURN ? IDOK : vk == pw::VK_ESCAPE ? IDCANCEL : 0;
  if (id == 0) return false;
  SWindow* button = GetRoot()->FindChildByID(id);
  if (!button || !button->IsVisible(true) || button->IsDisabled(true)) return false;
  // Clicks the button instead of calling EndDialog, so the event hook can still consume it.
  button->FireCommand();
  return true;
}

}  // namespace SOUI
