// The main window's size handling: the client kept at the layout's size for the scale, the
// shell laid out twice per size change, the window buttons swapped, and the caption part's
// hit region cut down to its strip.
#include "app/shell/language_choice.h"
#include "app/shell/main_window.h"
#include "app/shell/main_window_messages.h"
#include "kit/core/kit_services.h"
#include "kit/render/render_types.h"
#include "platform/win/gdi.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace sarnovel::shell {
namespace {

namespace pw = platform;

// Sizes at 100 %, scaled with MulDiv before use: at 150 % the client becomes 1500 by 930 and the
// strip 51.
constexpr int kLayoutWidth = 1000, kLayoutHeight = 620, kCaptionStrip = 34;
constexpr pw::DWORD kDwmCornerPreference = 33, kDwmDoNotRound = 1;
constexpr pw::DWORD kDwmBorderColor = 34, kDwmColorNone = 0xFFFFFFFE;

// Levels counts the generations below the window: 0 marks the window alone, 2 goes down to its
// grandchildren. Null is accepted, so the result of FindChildByName can be passed in unchecked.
void MarkForLayout(SOUI::SWindow* window, int levels) {
  if (window == nullptr) return;
  window->RequestRelayout();
  if (levels == 0) return;
  for (SOUI::SWindow* child : window->GetChildren()) MarkForLayout(child, levels - 1);
}

// Null is accepted here too, for widgets and parents that a layout may lack.
void LayOutAndPaint(SOUI::SWindow* window) {
  if (window == nullptr) return;
  window->UpdateLayout();
  window->Invalidate();
}

}  // namespace

void CMainDlg::OnScaleChanged(int scale) {
  SOUI::SDlgBaseWnd::OnScaleChanged(scale);
  // Grown before the client is read below, so that the posted message carries the size after the
  // change.
  EnsureClientSize();
  // Laid out again at the new scale, also when the size stays: texts fitted to their widgets at
  // the old scale (a refusal's folder) are fitted again.
  RECT client{};
  if (IsLive() && pw::GetClientRect(GetHwnd(), &client)) {
    // Posted, so the layout runs from the message loop once this call has returned. Each side is
    // packed into 16 bits; OnRelayout falls back on them when it reads an empty client.
    pw::PostMessageW(GetHwnd(), WM_SHELL_RELAYOUT, pw::IsZoomed(GetHwnd()) ? kRelayoutMaximised : 0,
                     pw::MAKELPARAM(static_cast<uint16_t>(client.right - client.left),
                                    static_cast<uint16_t>(client.bottom - client.top)));
  }
}

void CMainDlg::ApplyFrameAttributes() {
  if (!IsLive()) return;
  // Recorded only: the root skin rounds the corners and draws the edge.
  pw::DwmSetWindowAttribute(GetHwnd(), kDwmCornerPreference, &kDwmDoNotRound, sizeof(kDwmDoNotRound));
  pw::DwmSetWindowAttribute(GetHwnd(), kDwmBorderColor, &kDwmColorNone, sizeof(kDwmColorNone));
  // A null region takes away any region set on the window, which leaves it its full rectangle.
  pw::SetWindowRgn(GetHwnd(), nullptr, pw::TRUE);
}

// Brings a client that is too small up to the layout's size for the scale. A maximised window
// keeps the size the desktop gave it, and a scale of 0 or less counts as 100.
void CMainDlg::EnsureClientSize() {
  if (!IsLive() || pw::IsZoomed(GetHwnd())) return;
  int scale = GetScale();
  if (scale <= 0) scale = 100;
  int width = pw::MulDiv(kLayoutWidth, scale, 100), height = pw::MulDiv(kLayoutHeight, scale, 100);
  // A caption part more than 2 px larger than the layout raises the target. Both sides are set
  // together below, so a client of 1200 by 600 at 100 % with a caption as wide becomes 1200 by 620
  // and is not narrowed to 1000.
  if (caption_widget_ != nullptr) {
    const RECT rc = caption_widget_->GetWindowRect();
    if (rc.right - rc.left > width + 2) width = rc.right - rc.left;
    if (rc.bottom - rc.top > height + 2) height = rc.bottom - rc.top;
  }
  RECT client{};
  if (!pw::GetClientRect(GetHwnd(), &client)) return;
  // A client short by 1 or 2 px (rounding at odd scales) is left alone.
  if (client.right - client.left + 2 >= width && client.bottom - client.top + 2 >= height) return;
  // Turns the wanted client into an outer size. The frame can push left and top below zero, so the
  // size is taken from differences and not from right and bottom.
  RECT outer{0, 0, width, height};
  pw::AdjustWindowRectEx(&outer, static_cast<pw::DWORD>(pw::GetWindowLongPtrW(GetHwnd(), pw::GWL_STYLE)), pw::FALSE,
                         static_cast<pw::DWORD>(pw::GetWindowLongPtrW(GetHwnd(), pw::GWL_EXSTYLE)));
  pw::SetWindowPos(GetHwnd(), nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   pw::SWP_NOACTIVATE | pw::SWP_NOZORDER | pw::SWP_NOMOVE);
  LayOutAndPaint(GetRoot());
}

// Limits where the caption part takes the mouse. The part spans the whole client, so without a
// region it would lie over the content below the strip. The region is in the part's own
// coordinates, hence the subtraction of its left and top.
void CMainDlg::ApplyCaptionHitRegion() {
  if (caption_widget_ == nullptr) return;
  DumpCaptionButtons(caption_widget_);
  const RECT part = caption_widget_->GetWindowRect();
  const int w = part.right - part.left, h = part.bottom - part.top;
  if (w <= 0 || h <= 0) return;
  SOUI::IKitServices* kit = SOUI::KitServices();
  if (kit == nullptr || kit->GetRenderFactory() == nullptr) return;
  SOUI::CAutoRefPtr<SOUI::IRegion> region = kit->GetRenderFactory()->CreateRegion();
  if (!region) return;

  // The strip is the parent of "caption_operate", clipped to the part and made 2 px taller: a
  // strip of 1000 by 34 gives (0, 0, 1000, 36).
  bool chosen = false;
  RECT hit{};
  SOUI::SWindow* operate = caption_widget_->FindChildByName(u"caption_operate");
  if (operate != nullptr && operate->GetParent() != nullptr) {
    const RECT strip = operate->GetParent()->GetWindowRect();
    hit = RECT{std::max(0, strip.left - part.left), std::max(0, strip.top - part.top),
               std::min(w, strip.right - part.left), std::min(h, strip.bottom - part.top + 2)};
    // A strip not yet laid out has no useful size: with height 0 the extra 2 px still give only 2,
    // which fails the test for more than 4, and the computed strip is used.
    chosen = hit.right - hit.left > 8 && hit.bottom - hit.top > 4;
  }
  if (!chosen) {
    int scale = caption_widget_->GetScale();
    if (scale < 1) scale = 100;
    // At least 1 px and, below, at most the part's height: 34 at 100 %, 51 at 150 %.
    int strip = std::max(1, pw::MulDiv(kCaptionStrip, scale, 100));
    if (env_.StartsWithOne("SARNOVEL_CAPTION_RGN_FULL")) strip = h;
    hit = RECT{0, 0, w, std::min(strip, h)};
  }
  region->CombineRect(hit, SOUI::RGN_COPY);
  caption_widget_->SetWindowRgn(region.get(), true);
}

void CMainDlg::LayoutShell(int width, int height) {
  if (!IsLive() || caption_widget_ == nullptr) return;
  // Sizes below 1 are replaced by the client's own; an empty client ends the call before anything
  // is marked.
  if (width < 1 || height < 1) {
    RECT client{};
    if (!pw::GetClientRect(GetHwnd(), &client) || client.right <= client.left || client.bottom <= client.top) return;
    width = client.right - client.left;
    height = client.bottom - client.top;
  }
  // Marking comes before the UpdateLayout calls, so that widgets whose own size did not change are
  // measured again as well.
  MarkForLayout(caption_widget_, 2);
  SOUI::SWindow* restore = FindChildByName(u"btn_restore");
  MarkForLayout(restore, 0);
  MarkForLayout(FindChildByName(u"btn_max"), 0);
  if (restore != nullptr) MarkForLayout(restore->GetParent(), 0);
  MarkForLayout(FindChildByName(u"sarnovel_content_root"), 2);

  // The root and the full-client caption part both span (0, 0, width, height).
  SOUI::SWindow* root = GetRoot();
  root->UpdateLayout();
  LayOutAndPaint(caption_widget_->GetParent());
  if (!root->GetChildren().empty()) root->GetChildren().front()->Invalidate();
  // The hit region is dropped for the layout and not put back here. A caller has to run
  // ApplyCaptionHitRegion after its last LayoutShell, or the caption part stays without its strip
  // region.
  caption_widget_->SetWindowRgn(nullptr, false);
  caption_widget_->Invalidate();
  SOUI::SWindow* operate = caption_widget_->FindChildByName(u"caption_operate");
  if (operate != nullptr) {
    LayOutAndPaint(operate->GetParent());
    LayOutAndPaint(operate);
  }
  LayOutAndPaint(caption_widget_);
}

// Runs one pass of a size change: frame, shell, content host, shell again, the button swap, shell
// once more and last the hit region, which needs the final positions. Before initialisation has
// ended it does nothing.
void CMainDlg::OnRelayout(WPARAM wparam, LPARAM lparam) {
  if (!initialized_ || !IsLive()) return;
  // The first relayout with a content host ends the shell's initialisation for the probe.
  if (content_host_ != nullptr && !shell_init_reported_) {
    shell_init_reported_ = true;
    content_host_->SetShellInitComplete();
    content_host_->WriteUiProbe();
  }
  // Either source is enough: the bit posted with the message or the window's state now.
  const bool maximised = (wparam & kRelayoutMaximised) != 0 || pw::IsZoomed(GetHwnd());
  ApplyFrameAttributes();

  RECT client{};
  int width = 0, height = 0;
  if (pw::GetClientRect(GetHwnd(), &client) && client.right > client.left && client.bottom > client.top) {
    width = client.right - client.left;
    height = client.bottom - client.top;
  } else {
    // The size packed into the message serves when the client cannot be read or is empty.
    width = pw::LOWORD(static_cast<uintptr_t>(lparam));
    height = pw::HIWORD(static_cast<uintptr_t>(lparam));
  }
  // The host lays out its page between two shell layouts: it finds the shell at the new size, and
  // the second call takes in what it changed.
  LayoutShell(width, height);
  if (content_host_ != nullptr) content_host_->Relayout();
  LayoutShell(width, height);

  SOUI::SWindow* max = FindChildByName(u"btn_max");
  SOUI::SWindow* restore = FindChildByName(u"btn_restore");
  if (max != nullptr && restore != nullptr) {
    // One of the two buttons shows at a time. The swap changes the row they share, so their parent
    // is laid out here and the shell again below.
    restore->SetAttribute(u"display", maximised ? u"1" : u"0");
    restore->SetVisible(maximised);
    max->SetAttribute(u"display", maximised ? u"0" : u"1");
    max->SetVisible(!maximised);
    LayOutAndPaint(restore->GetParent());
  }

  LayoutShell(width, height);
  ApplyCaptionHitRegion();
  GetRoot()->Invalidate();

  // The second-pass bit ends the chain: a first pass posts 2, or 3 while maximised, and a pass
  // that carries the bit posts nothing. Without the check the message would go on posting itself.
  if ((wparam & kRelayoutSecondPass) == 0 && pw::GetClientRect(GetHwnd(), &client)) {
    // The second pass runs after the kit has applied the first.
    pw::PostMessageW(GetHwnd(), WM_SHELL_RELAYOUT, (maximised ? kRelayoutMaximised : 0) | kRelayoutSecondPass,
                     pw::MAKELPARAM(static_cast<uint16_t>(client.right - client.left),
                                    static_cast<uint16_t>(client.bottom - client.top)));
  }
}

}  // namespace sarnovel::shell
