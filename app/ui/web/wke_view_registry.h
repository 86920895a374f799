// Which web-view control owns an engine view: filled when a control creates its view and
// emptied when it destroys it; the web dialogs find the control (and its dialog) of a page
// that called into the program. UI thread only.
#pragma once

#include "kit/web/wke.h"

namespace SOUI {
class SWkeWebkit;
}

namespace sarnovel::ui {

class WkeViewRegistry {
 public:
  static void Add(wkeWebView view, SOUI::SWkeWebkit* control);
  static void Remove(wkeWebView view);
};

SOUI::SWkeWebkit* FindWebkitByView(wkeWebView view);

}  // namespace sarnovel::ui
