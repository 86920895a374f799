// Small steps on the pages' widgets. A widget a page lacks is null and skipped without
// a word.
#pragma once

#include <string>

#include "kit/window/swindow.h"

namespace sarnovel::content::report_widgets {

inline void SetTextIfChanged(SOUI::SWindow* widget, const std::u16string& text) {
  if (widget && widget->GetWindowText() != text) widget->SetWindowText(text);
}

// Hidden widgets take no room: "display" follows "show".
inline void ShowWidget(SOUI::SWindow* widget, bool show) {
  if (!widget) return;
  widget->SetAttribute(u"show", show ? u"1" : u"0");
  widget->SetAttribute(u"display", show ? u"1" : u"0");
  widget->SetVisible(show, true);
}

inline void Redraw(SOUI::SWindow* widget) {
  if (widget) widget->Invalidate();
}

inline void RelayoutNow(SOUI::SWindow* widget) {
  if (!widget) return;
  widget->RequestRelayout();
  widget->UpdateLayout();
}

template <class T>
T* As(SOUI::SWindow* widget) {
  return dynamic_cast<T*>(widget);
}

}  // namespace sarnovel::content::report_widgets
