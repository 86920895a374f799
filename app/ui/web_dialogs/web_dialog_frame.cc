/*
 * Sizes, places and fades a dialog's host window and switches its loading panel, error panel and
 * caption, keeping no state of its own. The sizing functions end in ResizeKeepingTopLeft, which
 * never moves the window, so centring is a separate step after it: ShowError does both, while
 * after ResizeToPage the caller has to centre. A host without a window, or a null panel, caption
 * or web view, is skipped.
 */
#include "app/ui/web_dialogs/web_dialog_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "app/ui/web/swke_webkit.h"
#include "kit/core/kit_string.h"
#include "platform/win/monitor.h"
#include "platform/win/window.h"

namespace sarnovel::ui::web_frame {
namespace pw = platform;

// Halves round up: 41 pixels at scale 150 give 61.5, hence 62.
int Scaled(int scale, int px) { return static_cast<int>(std::floor(scale * px / 100.0 + 0.5)); }

void ResizeKeepingTopLeft(SOUI::SHostWnd& host, int width, int height) {
  if (!host.m_hWnd) return;
  pw::SetWindowPos(host.m_hWnd, nullptr, 0, 0, width, height, pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
}

void ResizeToPage(SOUI::SHostWnd& host, platform::SIZE content, int extra_width, int extra_height) {
  if (!host.m_hWnd) return;
  // Added in 64 bits, because a huge page plus its extra could overflow int; the clamp comes
  // before the narrowing.
  int64_t width = int64_t{content.cx} + extra_width;
  int64_t height = int64_t{content.cy} + extra_height;
  // Without monitor information only the range of int limits the size.
  int64_t max_width = std::numeric_limits<int>::max(), max_height = max_width;
  pw::MONITORINFO info;
  if (pw::GetMonitorInfoW(pw::MonitorFromWindow(host.m_hWnd, pw::MONITOR_DEFAULTTONEAREST), &info)) {
    max_width = info.rcWork.right - info.rcWork.left;
    max_height = info.rcWork.bottom - info.rcWork.top;
  }
  ResizeKeepingTopLeft(host, static_cast<int>(std::clamp<int64_t>(width, 0, max_width)),
                       static_cast<int>(std::clamp<int64_t>(height, 0, max_height)));
}

void CenterOnParent(SOUI::SHostWnd& host) {
  if (!host.m_hWnd) return;
  const pw::HWND parent = pw::GetParent(host.m_hWnd);
  host.CenterWindow(parent ? parent : pw::GetDesktopWindow());
}

void FadeIn(SOUI::SHostWnd& host) { host.AnimateHostWindow(kFadeInMs, SOUI::AW_BLEND); }

void ShowLoading(SOUI::SHostWnd& host, SOUI::SWindow* loading_panel, SOUI::SWkeWebkit* web_view, bool show) {
  if (loading_panel) loading_panel->SetVisible(show, true);
  if (!web_view) return;
  if (show) {
    const pw::RECT padding = host.GetRoot()->GetPadding();
    const int side = Scaled(host.GetScale(), kLoadingSide);
    ResizeKeepingTopLeft(host, side + padding.left + padding.right, side + padding.top + padding.bottom);
    web_view->SetAttribute(u"size", u"0,0");
  } else {
    web_view->SetAttribute(u"size", u"-2,-2");
  }
}

void ShowError(SOUI::SHostWnd& host, SOUI::SWindow* error_panel, SOUI::SWkeWebkit* web_view, bool show, int width,
               int height) {
  if (!error_panel) return;
  error_panel->SetVisible(show, true);
  if (show) {
    ResizeKeepingTopLeft(host, width, height);
    // Centred after the resize, since the position depends on the new size.
    CenterOnParent(host);
  }
  // Follows the panel's own state, read back after the change.
  if (web_view) web_view->SetVisible(!error_panel->IsVisible(), true);
}

void ShowCaption(SOUI::SWindow* caption, bool show) {
  if (!caption) return;
  caption->SetAttribute(u"pos", show ? u"0,0,-0,41" : u"0,0,0,0");
  caption->SetVisible(show, true);
  // The siblings get their new places from this layout pass.
  if (SOUI::SWindow* parent = caption->GetParent()) parent->UpdateChildrenPosition();
}

void SetPageCorner(SOUI::SWkeWebkit* web_view, int radius) {
  if (web_view) web_view->SetAttribute(u"corner", SOUI::U16(std::to_string(radius)));
}

}  // namespace sarnovel::ui::web_frame
