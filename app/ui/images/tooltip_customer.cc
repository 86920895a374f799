/*
 * Implements a tool tip window that shows a QR code over or under one control.
 * CreateCustomerToolTip makes the window hidden and sends WM_INITDIALOG, which fetches the address
 * and gives it to the code control. After that UpdateTip stores the control's rectangle and host
 * window, and the relayed mouse messages decide when ShowTip and Hide run; ShowTip takes its
 * position and size from Place. An empty QR text keeps the window hidden throughout.
 */
#include "app/ui/images/tooltip_customer.h"

#include "app/ui/dialogs/shell_services.h"
#include "app/ui/images/qr_code.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

constexpr DWORD kTipStyle = 0x82000003;    // WS_POPUP | WS_CLIPCHILDREN and two class bits
constexpr DWORD kTipExStyle = 0x08000088;  // WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST
constexpr int kGap = 4;

bool IsEmpty(const RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// The right and bottom edges are outside, so a rectangle from 0 to 10 holds 9 but not 10.
bool Inside(POINT pt, const RECT& r) { return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom; }

void Shift(RECT& r, int dx, int dy) {
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
}

}  // namespace

STooltipCustomer::STooltipCustomer() : SDlgBaseWnd(kCustomerToolTipLayout) { own_tooltip_ = false; }

STooltipCustomer* CreateCustomerToolTip() {
  auto* tip = new STooltipCustomer();
  if (!tip->CreateEx(nullptr, kTipStyle, kTipExStyle, 0, 0, 0, 0)) {
    // The class's own destructor is private, so the delete goes through the interface.
    IToolTip* self = tip;  // no window ever existed, so nothing else frees it
    delete self;
    return nullptr;
  }
  // Sent by hand so that OnInitDialog has set the QR text before the caller gets the tip.
  pw::SendMessageW(tip->GetHwnd(), pw::WM_INITDIALOG, 0, 0);
  pw::ShowWindow(tip->GetHwnd(), pw::SW_HIDE);
  return tip;
}

bool STooltipCustomer::IsShown() const { return GetHwnd() && pw::IsWindowVisible(GetHwnd()); }

void STooltipCustomer::OnInitDialog() {
  // A text already found is kept if the message comes again. Without shell services or an address
  // the text stays empty, and ShowTip then refuses to show.
  if (qr_text_.empty() && !key_.empty()) {
    if (sarnovel::ui::IShellServices* shell = sarnovel::ui::ShellServices()) {
      const std::u16string address = shell->GetCustomerServiceAddress(key_);
      if (!address.empty()) qr_text_ = SStringW(address);
    }
  }
  if (qr_text_.empty()) return;
  if (auto* code = GetRoot()->FindChildByName2<SQrCode>(u"img_qrcode")) code->SetText(qr_text_);
}

bool STooltipCustomer::PreTranslateMessage(MSG* msg) {
  if (GetHwnd()) RelayEvent(msg);
  // The message is only watched, never consumed.
  return false;
}

// The text and scale are ignored. A hidden tip just stores the target and waits for the next mouse
// move; a visible one is placed again at once.
void STooltipCustomer::UpdateTip(uint32_t id, const RECT& rect, std::u16string_view, int) {
  tip_id_ = id;
  target_ = rect;
  last_target_ = rect;
  if (SWindow* control = SWindow::FromSwnd(id)) {
    if (ISwndContainer* container = control->GetContainer()) owner_ = container->GetHostHwnd();
  }
  if (IsShown()) ShowTip(true);
}

// Forgets the id and both rectangles, so a later move cannot bring the tip back until UpdateTip
// runs again.
void STooltipCustomer::ClearTip() {
  tip_id_ = 0;
  if (GetHwnd()) pw::ShowWindow(GetHwnd(), pw::SW_HIDE);
  target_ = {};
  last_target_ = {};
}

// Keeps last_target_ and the id, unlike ClearTip: after a click, RelayEvent can restore the target
// from them.
void STooltipCustomer::Hide() {
  if (GetHwnd()) pw::ShowWindow(GetHwnd(), pw::SW_HIDE);
  target_ = {};
}

void STooltipCustomer::RelayEvent(const MSG* msg) {
  if (!msg || !GetHwnd()) return;
  switch (msg->message) {
    case pw::WM_MOUSEMOVE: {
      const POINT pt{pw::GET_X_LPARAM(msg->lParam), pw::GET_Y_LPARAM(msg->lParam)};
      // Takes the target back after a click hid the tip, provided the pointer is still over the
      // control.
      if (IsEmpty(target_) && tip_id_ != 0 && Inside(pt, last_target_)) target_ = last_target_;
      if (!IsEmpty(target_) && target_.top != target_.bottom && !Inside(pt, target_)) {
        Hide();
        // The pointer has left, so the remembered rectangle goes too; otherwise a move back would
        // show the tip for a hover that has ended.
        last_target_ = {};
        return;
      }
      // A tip already on screen stays where it is while the pointer moves within the target.
      if (IsShown() || IsEmpty(target_) || !owner_) return;
      ShowTip(true);
      // ShowTip placed the tip by owner_; this places it by the window that got the move, whose
      // client coordinates the point is in. The size is already set, so the tip is only moved.
      const RECT at = Place(msg->hwnd);
      pw::SetWindowPos(GetHwnd(), nullptr, at.left, at.top, 0, 0,
                       pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE | pw::SWP_NOSENDCHANGING);
      return;
    }
    case pw::WM_LBUTTONDOWN:
    case pw::WM_LBUTTONUP:
    case pw::WM_RBUTTONDOWN:
    case pw::WM_RBUTTONUP:
    case pw::WM_MBUTTONDOWN:
    case pw::WM_MBUTTONUP:
    case pw::WM_MOUSELEAVE:
      Hide();
      return;
    default:
      return;
  }
}

SIZE STooltipCustomer::WantedSize() const {
  RECT rc{};
  pw::GetWindowRect(GetHwnd(), &rc);
  SIZE size{rc.right - rc.left, rc.bottom - rc.top};
  const SIZE want = GetRoot()->GetDesiredSize(-1, -1);
  // A side the layout gives no positive size for keeps the window's present size.
  if (want.cx > 0) size.cx = want.cx;
  if (want.cy > 0) size.cy = want.cy;
  return size;
}

RECT STooltipCustomer::Place(HWND coords) const {
  RECT t = target_;
  // Without a valid window the target is taken as screen coordinates.
  if (coords && pw::IsWindow(coords)) {
    POINT a{t.left, t.top}, b{t.right, t.bottom};
    pw::ClientToScreen(coords, &a);
    pw::ClientToScreen(coords, &b);
    t = {a.x, a.y, b.x, b.y};
  }
  RECT r{};
  pw::GetWindowRect(GetHwnd(), &r);
  const SIZE size = WantedSize();
  r.right = r.left + size.cx;
  r.bottom = r.top + size.cy;
  const int h = size.cy;
  // Centres the tip and puts its bottom 4 px above the target. A 192 by 200 tip at 0,0 and a
  // target from x 100 to 200 with top 300 shift by 150 - 96 = 54 and 300 - 200 - 4 = 96, giving
  // 54,96 to 246,296.
  Shift(r, (t.left + t.right) / 2 - (r.left + r.right) / 2, t.top - r.bottom - kGap);
  pw::MONITORINFO info{};
  info.cbSize = sizeof(info);
  // The monitor is the one nearest to the target, not to the tip, which may still be elsewhere.
  if (!pw::GetMonitorInfoW(pw::MonitorFromRect(&t, pw::MONITOR_DEFAULTTONEAREST), &info)) return r;
  const RECT& m = info.rcMonitor;
  if (r.top < m.top) {
    r.top = t.bottom + kGap;
    r.bottom = r.top + h;
  }
  if (r.bottom > m.bottom) Shift(r, 0, m.bottom - r.bottom);
  if (r.right > m.right) Shift(r, m.right - r.right, 0);
  // The left edge is corrected last, so it wins when the tip is wider than the monitor.
  if (r.left < m.left) Shift(r, m.left - r.left, 0);
  return r;
}

void STooltipCustomer::ShowTip(bool show) {
  if (!show) {
    Hide();
    return;
  }
  if (qr_text_.empty() || !GetHwnd()) return;
  // Asked for before Place, which measures the root for the tip's size.
  GetRoot()->RequestRelayout();
  const RECT at = Place(owner_);
  pw::SetWindowPos(GetHwnd(), pw::HWND_TOPMOST, at.left, at.top, at.right - at.left, at.bottom - at.top,
                   pw::SWP_NOACTIVATE | pw::SWP_SHOWWINDOW | pw::SWP_NOOWNERZORDER);
  GetRoot()->Invalidate();
  UpdateNow();
}

bool STooltipCustomer::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case pw::WM_INITDIALOG:
      OnInitDialog();
      break;  // the window base goes on with it
    case pw::WM_CLOSE:
      // Reported as handled, so a close request never reaches the base class and the window stays.
      return true;
    default:
      break;
  }
  return SDlgBaseWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
}

}  // namespace SOUI
