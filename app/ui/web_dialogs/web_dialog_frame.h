// What the two web dialogs share about their frame (the "XML_WKEDLG" layout): the loading
// square, the error panel, the caption, the page's rounded corner, sizing that keeps the
// top-left corner, sizing to the page within the monitor's work area, centring on the parent
// and the fade-in. Each dialog adds its own skins and sizes around these. UI thread only.
#pragma once

#include "kit/host/shostwnd.h"

namespace SOUI {
class SWkeWebkit;
}

namespace sarnovel::ui::web_frame {

inline constexpr int kLoadingSide = 140;
inline constexpr int kFadeInMs = 80;
inline constexpr int kCaptionHeight = 41;

// ⌊scale × px ⁄ 100 + 0.5⌋.
int Scaled(int scale, int px);

void ResizeKeepingTopLeft(SOUI::SHostWnd& host, int width, int height);
// Sizes the window to its page: `content` plus `extra_width` and `extra_height`, keeping the
// top-left corner, never past the work area of the window's monitor (a page may have any size;
// the page scrolls inside).
void ResizeToPage(SOUI::SHostWnd& host, platform::SIZE content, int extra_width, int extra_height);
// On the window's parent, else on the desktop.
void CenterOnParent(SOUI::SHostWnd& host);
// Fades the window in over 80 ms.
void FadeIn(SOUI::SHostWnd& host);

// Shows or hides the loading panel. Shown: the window becomes the scaled 140-pixel square plus
// the root's padding and the page takes no room ("size" 0,0); hidden: the page fills its place
// again ("size" -2,-2).
void ShowLoading(SOUI::SHostWnd& host, SOUI::SWindow* loading_panel, SOUI::SWkeWebkit* web_view, bool show);
// Shows or hides the error panel; shown, the window takes `width` by `height` and is centred.
// The page is visible exactly while the panel is hidden.
void ShowError(SOUI::SHostWnd& host, SOUI::SWindow* error_panel, SOUI::SWkeWebkit* web_view, bool show, int width,
               int height);
// The caption 41 pixels high across the top, or no caption at all.
void ShowCaption(SOUI::SWindow* caption, bool show);
// The page's corner radius.
void SetPageCorner(SOUI::SWkeWebkit* web_view, int radius);

}  // namespace sarnovel::ui::web_frame
