/*
 * Routes each control's tip to the tool tip registered for its id, or else to the common one under
 * key 0, and runs the common tip's window. Loop messages go through the manager to the registered
 * tips; the common one passes them to the kit's core, which calls back here to measure, place and
 * locate the window. A common tip is made by CreateCommonToolTip and ended by
 * DestroyCommonToolTip, because the object frees itself once its window is gone.
 */
#include "app/ui/dialogs/mgr_tooltip.h"

#include "kit/control/rich_edit.h"
#include "kit/host/default_tooltip.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

constexpr DWORD kTipStyle = 0x82000003;    // WS_POPUP | WS_CLIPCHILDREN and two class bits
constexpr DWORD kTipExStyle = 0x08000088;  // WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST
}  // namespace

// --- SMgrTooltip

SMgrTooltip::SMgrTooltip() {
  // On failure key 0 stays absent, and UpdateTip then drops the tips of controls that have no tool
  // tip of their own.
  if (STooltipCmn* common = CreateCommonToolTip()) tips_[0] = common;
}

SMgrTooltip::~SMgrTooltip() {
  auto it = tips_.find(0);
  if (it != tips_.end()) DestroyCommonToolTip(it->second);
  tips_.clear();
}

bool SMgrTooltip::PreTranslateMessage(MSG* msg) {
  // Every message of the loop comes here: no copy of the map. Tool tips only look at the
  // message; none registers or removes another meanwhile.
  for (auto& [key, tip] : tips_)
    if (tip && tip->PreTranslateMessage(msg)) return true;
  return false;
}

void SMgrTooltip::UpdateTip(uint32_t id, const RECT& rect, std::u16string_view text, int scale) {
  auto it = tips_.find(id);
  if (it == tips_.end()) it = tips_.find(0);
  // A key stored with a null tip shows nothing: the fallback to key 0 is only for ids that are not
  // in the map.
  if (it != tips_.end() && it->second) it->second->UpdateTip(id, rect, text, scale);
}

void SMgrTooltip::ClearTip() {
  // The manager keeps no record of which tip it updated last, so it clears them all.
  for (auto& [key, tip] : tips_)
    if (tip) tip->ClearTip();
}

void SMgrTooltip::RelayEvent(const MSG* msg) {
  for (auto& [key, tip] : tips_)
    if (tip) tip->RelayEvent(msg);
}

IToolTip* SMgrTooltip::SetTip(uint32_t key, IToolTip* tip) {
  // A new key gets a null slot here, which is what makes the exchange return null for a first
  // registration.
  IToolTip*& slot = tips_[key];
  return std::exchange(slot, tip);
}

IToolTip* SMgrTooltip::SetTipForWindow(SWindow* window, IToolTip* tip) {
  return window ? SetTip(window->GetSwnd(), tip) : nullptr;
}

// Only forgets the pointer; the tool tip itself is left to whoever registered it.
void SMgrTooltip::RemoveTip(uint32_t key) { tips_.erase(key); }

IToolTip* SMgrTooltip::GetTip(uint32_t key) const {
  auto it = tips_.find(key);
  return it == tips_.end() ? nullptr : it->second;
}

// --- STooltipCmn

STooltipCmn::STooltipCmn() : SDlgBaseWnd(kCommonToolTipLayout) { own_tooltip_ = false; }

STooltipCmn* CreateCommonToolTip() {
  auto* tip = new STooltipCmn();
  if (!tip->CreateEx(nullptr, kTipStyle, kTipExStyle, 0, 0, 0, 0)) {
    // No window ever existed, so nothing else will free it.
    IToolTip* self = tip;
    // The destructor is private in STooltipCmn, so the delete goes through the interface's virtual
    // one.
    delete self;
    return nullptr;
  }
  // Sent by hand to run the WM_INITDIALOG case below, which finds the text control that MeasureTip
  // fills.
  pw::SendMessageW(tip->GetHwnd(), pw::WM_INITDIALOG, 0, 0);
  pw::ShowWindow(tip->GetHwnd(), pw::SW_HIDE);
  return tip;
}

void DestroyCommonToolTip(IToolTip*& tip) {
  auto* common = dynamic_cast<STooltipCmn*>(tip);
  if (!common) return;
  // Cleared before the window goes, as the object deletes itself in OnFinalMessage; the manager
  // passes its map slot, which so never holds a freed pointer.
  tip = nullptr;
  if (common->GetHwnd()) pw::DestroyWindow(common->GetHwnd());
}

bool STooltipCmn::PreTranslateMessage(MSG* msg) {
  if (GetHwnd()) RelayEvent(msg);
  // The message is only watched, never consumed, so the manager goes on to the next tip and the
  // loop to its normal dispatch.
  return false;
}

void STooltipCmn::UpdateTip(uint32_t id, const RECT& rect, std::u16string_view text, int scale) {
  tip_id_ = id;
  // The tip is drawn at the scale of the window it tips, not at its own display's.
  if (scale > 0) SetScale(scale);
  SetTip(rect, text);
}

void STooltipCmn::ClearTip() {
  tip_id_ = 0;
  HideTip();
}

void STooltipCmn::RelayEvent(const MSG* msg) {
  if (GetHwnd()) RelayTipEvent(msg);
}

void STooltipCmn::ShowTip(bool show) {
  if (show) {
    ShowTipNow();
  } else {
    HideTip();
  }
}

void STooltipCmn::OnAnchored(POINT at) {
  // Moves the hidden or shown window without touching its size, order or activation; TipOrigin
  // later reads this position back.
  pw::SetWindowPos(GetHwnd(), nullptr, at.x, at.y, 0, 0,
                   pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE | pw::SWP_NOSENDCHANGING);
}

POINT STooltipCmn::TipOrigin() const {
  RECT rc{};
  pw::GetWindowRect(GetHwnd(), &rc);
  return {rc.left, rc.top};
}

SIZE STooltipCmn::MeasureTip(const SStringW& text) {
  // The text must be in the control before the relayout, since the desired size is taken from the
  // laid-out content.
  if (text_window_) text_window_->SetWindowText(text);
  GetRoot()->RequestRelayout();
  return GetRoot()->GetDesiredSize(-1, -1);
}

void STooltipCmn::PlaceTip(const RECT& r) {
  pw::SetWindowPos(GetHwnd(), pw::HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   pw::SWP_NOACTIVATE | pw::SWP_SHOWWINDOW | pw::SWP_NOOWNERZORDER);
}

void STooltipCmn::OnLayoutLoading(pugi::xml_node soui) {
  SDlgBaseWnd::OnLayoutLoading(soui);
  own_resources_.Load(soui);
}

bool STooltipCmn::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case pw::WM_TIMER:
      OnTipTimer(wparam);
      return true;
    case pw::WM_INITDIALOG:
      text_window_ = GetRoot()->FindChildByName2<SEdit>(u"txt_tip");
      break;
    case pw::WM_CREATE:
      // Set before the base class handles WM_CREATE, because the tool-tip factory below knows this
      // window by its title.
      pw::SetWindowTextW(hwnd, kCommonToolTipTitle);
      break;
    case pw::WM_CLOSE:
      return true;
    default:
      break;
  }
  return SDlgBaseWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
}

void InstallProgramToolTipFactory() {
  SetToolTipFactory([](HWND host) -> std::unique_ptr<IToolTip> {
    // Without this a common tool tip would be given a tool tip for itself.
    if (pw::GetWindowTitle(host) == kCommonToolTipTitle) return nullptr;
    return std::make_unique<SDefaultToolTip>(host);
  });
}

}  // namespace SOUI
