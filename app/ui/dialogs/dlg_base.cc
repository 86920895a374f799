#include "app/ui/dialogs/dlg_base.h"

#include <algorithm>

#include "kit/core/kit_string.h"
#include "kit/host/host_backend.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;
using sarnovel::ParentWindowRegistry;

RECT GetMaskRect(HWND owner, MaskGeometry* geometry) {
  const auto ex_style = static_cast<DWORD>(pw::GetWindowLongPtrW(owner, pw::GWL_EXSTYLE));
  uint8_t no_default_margin = 0;
  *geometry = MaskGeometry{};
  pw::SendMessageW(owner, WM_USER_DOMODEL_PARAM, reinterpret_cast<WPARAM>(&no_default_margin),
                   reinterpret_cast<LPARAM>(geometry));
  // Where the server shows the owner, or will once the manager has answered the owner's last
  // request: a manager answers in order, and the mask asks after the owner. Of that, only what
  // the owner keeps once it has what it asked for, and covers while the manager gives it that (a
  // manager moves the frame and sizes the window in steps, either first): a shrinking or moving
  // owner never leaves the mask beyond itself while the manager answers.
  RECT rc{};
  pw::GetWindowRect(owner, &rc);
  RECT shown{};
  if (GetHostBackend()->ShownRect(owner, &shown)) {
    // Common to both, and to either's place with the other's size.
    const LONG width = std::min(rc.right - rc.left, shown.right - shown.left);
    const LONG height = std::min(rc.bottom - rc.top, shown.bottom - shown.top);
    const RECT kept{std::max(rc.left, shown.left), std::max(rc.top, shown.top), std::min(rc.left, shown.left) + width,
                    std::min(rc.top, shown.top) + height};
    rc = kept.left < kept.right && kept.top < kept.bottom ? kept : shown;
  }
  if (geometry->hasMargins) {
    rc.left -= geometry->marginLeft;
    rc.top -= geometry->marginTop;
    rc.right += geometry->marginRight;
    rc.bottom += geometry->marginBottom;
  } else if (!(ex_style & pw::WS_EX_LAYERED) && no_default_margin == 0) {
    rc = {rc.left - kDefaultMaskMargin, rc.top - kDefaultMaskMargin, rc.right + kDefaultMaskMargin,
          rc.bottom + kDefaultMaskMargin};
  }
  return rc;
}

namespace {

// Lays the mask over its owner, unless it lies there already.
void LayMaskOver(HWND mask, HWND owner) {
  MaskGeometry geometry;
  const RECT want = GetMaskRect(owner, &geometry);
  RECT now{};
  pw::GetWindowRect(mask, &now);
  if (want == now) return;
  pw::SetWindowPos(mask, nullptr, want.left, want.top, want.right - want.left, want.bottom - want.top,
                   pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
}

// A mask has no size of its own. A scale change gives it the new scale's look but never scales
// its rectangle by the change's ratio, as the owner's other windows are: from a size that was not
// its owner's (made at another scale, the owner held at the work area or its minimum), that ratio
// gives a mask larger than its owner, up to the whole screen, until the next alignment.
class MaskWnd : public SDlgBaseWnd {
 public:
  MaskWnd(std::u16string_view layout, HWND owner) : SDlgBaseWnd(layout), owner_(owner) {}
  void ApplyDpiScale(int scale, const RECT&) override {
    if (scale != GetScale() && GetScale() > 0) SetScale(scale);
    LayMaskOver(GetHwnd(), owner_);
  }

 protected:
  // The display tells of the owner just before and after it asks the server for a rectangle,
  // and at each notice of it: the mask's own requests reach the manager around the owner's, so
  // it takes the owner's rectangle as the manager gives it, never at the next alignment, which a
  // busy thread holds back for seconds.
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg != OwnerShownMessage()) return SDlgBaseWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
    LayMaskOver(hwnd, owner_);
    result = 0;
    return true;
  }

 private:
  HWND owner_;
};

}  // namespace

SDlgBase::SDlgBase(std::u16string_view layout) : SHostDialog(layout) {}

SDlgBase::~SDlgBase() {
  // A dialog destroyed while still registered must not stay reachable from the registry.
  ParentWindowRegistry::Instance().PopDialog(this, ParentWindowRegistry::kRemoveOnly);
  if (mask_ && mask_->GetHwnd()) pw::DestroyWindow(mask_->GetHwnd());
}

int SDlgBase::DoModal(HWND owner) {
  auto& registry = ParentWindowRegistry::Instance();
  registry.PushDialog(this);
  const HWND focus = pw::GetFocus();
  HWND loop_owner = owner;
  if (mask_enabled_ && owner && owner != pw::GetDesktopWindow() && pw::IsWindowVisible(owner) && ShowMask(owner))
    loop_owner = mask_->GetHwnd();
  created_ = GetHwnd() != nullptr;
  in_modal_ = true;
  const int code = SHostDialog::DoModal(loop_owner);
  in_modal_ = false;
  // The kit gave up before the window existed (a layout that does not load): nothing ended the
  // dialog, so it leaves the registry here and the hosts are enabled again.
  if (!created_) registry.PopDialog(this, ParentWindowRegistry::kRemoveOnly);
  if (mask_) CloseMask(owner, focus);
  return code;
}

int SDlgBase::DoModalAuto() {
  auto& registry = ParentWindowRegistry::Instance();
  HWND owner = registry.GetOwnerWindow();
  if (owner == pw::GetDesktopWindow() && !registry.hosts().empty()) owner = registry.hosts().back();
  return DoModal(owner);
}

void SDlgBase::EndDialog(int code) {
  if (mask_ && GetHwnd()) pw::KillTimer(GetHwnd(), kMaskAlignTimer);
  auto& registry = ParentWindowRegistry::Instance();
  const auto& dialogs = registry.dialogs();
  if (std::find(dialogs.begin(), dialogs.end(), static_cast<IDlgRecall*>(this)) != dialogs.end())
    registry.PopDialog(this);
  SHostDialog::EndDialog(code);
}

int SDlgBase::Recall() {
  EndDialog(ParentWindowRegistry::kDone);
  return ParentWindowRegistry::kDone;
}

bool SDlgBase::ShowMask(HWND owner) {
  MaskGeometry geometry;
  const RECT rc = GetMaskRect(owner, &geometry);
  auto mask = std::make_shared<MaskWnd>(mask_layout_, owner);
  if (!mask->CreateEx(owner, pw::WS_POPUP, 0, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top)) return false;
  mask_owner_ = owner;
  if (geometry.radiusX != -1 || geometry.radiusY != -1) {
    if (SWindow* bg = mask->FindChildByName(u"bg_mask"))
      bg->SetAttribute(u"round", U16(std::to_string(geometry.radiusX) + "," + std::to_string(geometry.radiusY)));
  }
  pw::ShowWindow(mask->GetHwnd(), pw::SW_SHOWNOACTIVATE);
  pw::EnableWindow(owner, FALSE);
  pw::EnableWindow(mask->GetHwnd(), FALSE);
  mask_ = std::move(mask);
  return true;
}

void SDlgBase::CloseMask(HWND owner, HWND focus) {
  if (HWND hwnd = mask_->GetHwnd()) {
    pw::ShowWindow(hwnd, pw::SW_HIDE);
    pw::DestroyWindow(hwnd);
  }
  mask_.reset();
  if (!pw::IsWindow(owner)) return;
  pw::SetForegroundWindow(owner);
  pw::EnableWindow(owner, TRUE);
  if (focus && (focus == owner || pw::IsChild(owner, focus))) pw::SetFocus(focus);
}

void SDlgBase::AlignMask() { LayMaskOver(mask_->GetHwnd(), mask_owner_); }

bool SDlgBase::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  result = 0;
  if (ReflectNotification(hwnd, msg, wparam, lparam, result)) return true;
  switch (msg) {
    case pw::WM_CREATE:
      created_ = true;
      SHostDialog::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
      if (own_tooltip_) InstallToolTipManager(*this);
      return true;
    case pw::WM_DESTROY:
      if (own_tooltip_) RemoveToolTipManager(*this);
      break;  // the kit's dialog ends a dialog without a result with IDCLOSE
    case pw::WM_INITDIALOG: {
      pw::SetTimer(hwnd, kMaskAlignTimer, kMaskAlignElapse, nullptr);
      auto it = handlers_.find(msg);
      if (it != handlers_.end() && it->second) {
        msg_handled_ = false;
        it->second(*this, wparam, lparam);
        if (msg_handled_) return true;
      }
      break;
    }
    case pw::WM_DISPLAYCHANGE:
      CorrectMinSizeOnDisplayChange(*this, lparam);
      return true;
    case pw::WM_COPYDATA:
    case pw::WM_COMMAND:
      if (parts_.FanOut(msg, wparam, lparam)) return true;
      break;
    case pw::WM_TIMER:
      if (wparam == kMaskAlignTimer && mask_) {
        AlignMask();
        return true;
      }
      if (parts_.FanOut(msg, wparam, lparam)) return true;
      break;
    default:
      if (msg >= pw::WM_USER && parts_.FanOut(msg, wparam, lparam)) return true;
      break;
  }
  if (SHostDialog::ProcessWindowMessage(hwnd, msg, wparam, lparam, result)) return true;
  return ProcessDpiMessage(hwnd, msg, wparam, lparam, /*only_in_dp=*/true);
}

}  // namespace SOUI
