/*
 * Sizes, places and switches the parts of a web dialog for its loading, error and page states. The
 * functions keep no state of their own: they work on the host and panels passed in, and a null
 * panel is skipped. The caller chooses the order, and the last resize wins.
 */
#include "app/ui/web_dialog_frame.h"

#include <cmath>
#include <string>

#include "app/ui/swke_webkit.h"
#include "kit/core/kit_string.h"
#include "platform/win/window.h"

namespace sarnovel::ui::web_frame {
namespace pw = platform;

// Rounds halves up: 41 px at scale 150 is 61.5 and gives 62.
int Scaled(int scale, int px) { return static_cast<int>(std::floor(scale * px / 100.0 + 0.5)); }

void ResizeKeepingTopLeft(SOUI::SHostWnd& host, int width, int height) {
  if (!host.m_hWnd) return;
  pw::SetWindowPos(host.m_hWnd, nullptr, 0, 0, width, height, pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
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
    // Collapsed by size and not hidden, which leaves the view's visibility to ShowError.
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
    CenterOnParent(host);
  }
  // Reads the panel's state back, so hiding the error also brings the page back.
  if (web_view) web_view->SetVisible(!error_panel->IsVisible(), true);
}

void ShowCaption(SOUI::SWindow* caption, bool show) {
  if (!caption) return;
  caption->SetAttribute(u"pos", show ? u"0,0,-0,41" : u"0,0,0,0");
  caption->SetVisible(show, true);
  // The caption's height has changed, so its siblings must be laid out again.
  if (SOUI::SWindow* parent = caption->GetParent()) parent->UpdateChildrenPosition();
}

void SetPageCorner(SOUI::SWkeWebkit* web_view, int radius) {
  if (web_view) web_view->SetAttribute(u"corner", SOUI::U16(std::to_string(radius)));
}

}  // namespace sarnovel::ui::web_frame
