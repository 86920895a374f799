/*
 * Runs a popup that sticks to the bottom-right corner of another window by hooking that window's
 * messages. A run creates the popup on demand and remembers whether it was closed for good, while
 * the popup deletes itself on its window's last message and clears the run's pointer in its
 * destructor. Texts are set before the window is created, because creation sends WM_INITDIALOG,
 * which reads the name and sizes the popup to it. The hook's callback holds a pointer to the
 * popup, so each way of closing removes the hook before the object goes.
 */
#include "app/ui/flow/dlg_ztra_invite_comment.h"

#include "app/foundation/desktop/window_helpers.h"
#include "app/foundation/kit_helpers/text_measure.h"
#include "app/ui/dialogs/window_parts.h"
#include "app/ui/images/stars_rating.h"
#include "kit/app/application.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace SOUI {
namespace pw = sarnovel::platform;
namespace {

// Never deleted, so the run's destructor, which would destroy a window, does not run at process
// exit.
InviteCommentRun& ProcessRun() {
  static InviteCommentRun* run = new InviteCommentRun();  // lives as long as the process
  return *run;
}

// A window that is gone has no owning thread.
bool WindowExists(HWND window) { return window != nullptr && pw::GetWindowThreadProcessId(window, nullptr) != 0; }

// The window layer tells a window of its new place with WM_MOVE and WM_SIZE rather than
// WM_WINDOWPOSCHANGED; any of them is a change to follow.
bool IsPlacementChange(UINT msg) { return msg == pw::WM_WINDOWPOSCHANGED || msg == pw::WM_MOVE || msg == pw::WM_SIZE; }

}  // namespace

InviteCommentRun::~InviteCommentRun() {
  // The window's last message deletes the popup, which forgets itself here.
  if (popup_ != nullptr && popup_->GetHwnd() != nullptr) pw::DestroyWindow(popup_->GetHwnd());
  // After a destroyed window the pointer is already null and this does nothing; it deletes only a
  // popup that never had a window.
  delete popup_;
}

SDlgZtRaInviteComment* InviteCommentRun::Popup() {
  // Checked first, so a popup whose WM_CLOSE is still queued is no longer handed out either.
  if (closed_) return nullptr;
  if (popup_ == nullptr) popup_ = new SDlgZtRaInviteComment(*this);
  return popup_;
}

int InviteCommentRun::MeasureWidth(SWindow* label, std::u16string_view text) const {
  if (measure_) return measure_(label, text);
  return sarnovel::MeasureWindowText(label, text).cx;
}

SDlgZtRaInviteComment* SDlgZtRaInviteComment::Instance() { return ProcessRun().Popup(); }

bool SDlgZtRaInviteComment::ClosedForThisRun() { return ProcessRun().closed(); }

SDlgZtRaInviteComment::SDlgZtRaInviteComment(InviteCommentRun& run) : SHostWnd(kInviteCommentLayout), run_(run) {
  // Registered before the window is created, so that the layout can build its SStarsRating child.
  if (SApplication* app = SApplication::getSingletonPtr()) app->TplRegisterFactory<SStarsRating>();
}

SDlgZtRaInviteComment::~SDlgZtRaInviteComment() {
  if (run_.popup_ == this) run_.popup_ = nullptr;
}

// A view that starts at the stored text's own buffer counts as unchanged, so passing
// GetProductName() back in leaves the name as it is.
void SDlgZtRaInviteComment::SetTexts(std::u16string_view first, std::u16string_view product_name) {
  if (first.data() != first_text_.data()) first_text_ = first;
  if (product_name.data() != product_name_.data()) product_name_ = product_name;
}

void SDlgZtRaInviteComment::Follow(HWND window) {
  if (window == nullptr) {
    Unfollow();
    return;
  }
  Unfollow();
  hook_.Hook(
      window, [this](HWND w, UINT msg, WPARAM, LPARAM) { return OnFollowedMessage(w, msg); },
      [](HWND, UINT, WPARAM, LPARAM) -> pw::LRESULT { return 1; });
}

void SDlgZtRaInviteComment::Unfollow() {
  if (WindowExists(hook_.window())) hook_.Unhook();
}

pw::LRESULT SDlgZtRaInviteComment::OnFollowedMessage(HWND window, UINT msg) {
  if (msg == pw::WM_CLOSE || msg == pw::WM_QUIT) {
    // Posted, so the popup is not destroyed inside the hook's callback. The run is not marked
    // closed, and the next request makes a new popup.
    if (m_hWnd != nullptr) pw::PostMessageW(m_hWnd, msg, 0, 0);
  } else if (IsPlacementChange(msg) && pw::IsWindow(window) && m_hWnd != nullptr && pw::IsWindow(m_hWnd)) {
    AlignTo(window);
    // Moving the popup leaves its stacking order alone, so it is raised separately.
    pw::SetWindowPos(m_hWnd, pw::HWND_TOPMOST, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE);
  }
  return 1;
}

void SDlgZtRaInviteComment::AlignTo(HWND window) {
  if (!pw::IsWindow(window) || m_hWnd == nullptr || !pw::IsWindow(m_hWnd)) return;
  RECT followed{}, popup{};
  pw::GetWindowRect(window, &followed);
  pw::GetWindowRect(m_hWnd, &popup);
  const int width = popup.right - popup.left, height = popup.bottom - popup.top;
  // A followed window with right 1100 and bottom 700 and a popup of 448 by 98 give left 1100 - 448
  // - 22 = 630 and top 700 - 98 - 50 = 552.
  pw::MoveWindow(m_hWnd, followed.right - width - 22, followed.bottom - height - 50, width, height, TRUE);
}

// With a window, destroying it leads to OnFinalMessage, which deletes this object; without one no
// such message comes, so it is deleted here. Callers must not touch the popup afterwards in either
// case.
void SDlgZtRaInviteComment::Close() {
  run_.closed_ = true;
  Unfollow();
  if (m_hWnd != nullptr && pw::IsWindow(m_hWnd)) {
    pw::DestroyWindow(m_hWnd);  // this object is gone afterwards
  } else {
    delete this;
  }
}

void SDlgZtRaInviteComment::OnCreated() { pw::SendMessageW(m_hWnd, pw::WM_INITDIALOG, 0, 0); }

bool SDlgZtRaInviteComment::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  // Both are left unhandled so the later stages see them too.
  if (msg == pw::WM_INITDIALOG) OnInitDialog();
  // Covers the ways out that do not pass through Close, such as a WM_CLOSE from the followed
  // window or a direct DestroyWindow.
  if (msg == pw::WM_DESTROY) Unfollow();
  if (SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result)) return true;
  if ((msg == pw::WM_INITDIALOG || msg == pw::WM_DPICHANGED) &&
      ProcessDpiMessage(hwnd, msg, wparam, lparam, /*only_in_dp=*/false))
    return true;
  return ReflectNotification(hwnd, msg, wparam, lparam, result);
}

bool SDlgZtRaInviteComment::HandleEvent(EventArgs* e) {
  // A click on the stars is consumed here and changes nothing: the popup stays open.
  if (e->id == EVT_CMD && e->idFrom == kIdStars) return true;
  if (e->id == EVT_CMD && e->idFrom == kIdClose) {
    // The window goes once the click is over, not under the widget that sent it.
    run_.closed_ = true;
    // The window lives on until the posted message is handled, and must not follow moves in the
    // meantime.
    Unfollow();
    pw::PostMessageW(m_hWnd, pw::WM_CLOSE, 0, 0);
    return true;
  }
  return SHostWnd::HandleEvent(e);
}

void SDlgZtRaInviteComment::OnInitDialog() {
  pw::SetWindowTextW(m_hWnd, product_name_.c_str());
  label_ = FindChildByName(u"txt_tip1");
  const int width = run_.MeasureWidth(label_, product_name_);
  if (width >= kNameWidth) {
    RECT rc{};
    pw::GetWindowRect(m_hWnd, &rc);
    // A name 300 wide moves the left edge 105 further left while the right edge stays; at exactly
    // 195 the growth is 0.
    const int grow = width - kNameWidth;
    pw::MoveWindow(m_hWnd, rc.left - grow, rc.top, rc.right - rc.left + grow, rc.bottom - rc.top, TRUE);
  }
  if (label_ != nullptr) label_->SetWindowText(product_name_);
  sarnovel::BringWindowToFront(m_hWnd);
  pw::SetWindowPos(m_hWnd, pw::HWND_TOP, 0, 0, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOMOVE);
}

// The popup owns itself once it has a window, so nothing else may delete it then.
void SDlgZtRaInviteComment::OnFinalMessage(HWND) { delete this; }

}  // namespace SOUI
