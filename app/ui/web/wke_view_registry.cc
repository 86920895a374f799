/*
 * Keeps one map from engine views to controls, where adding a known view replaces its control,
 * removing an unknown one does nothing and finding one answers null.
 */
#include "app/ui/web/wke_view_registry.h"

#include <map>

namespace sarnovel::ui {
namespace {

std::map<wkeWebView, SOUI::SWkeWebkit*>& Views() {
  static std::map<wkeWebView, SOUI::SWkeWebkit*> views;
  return views;
}

}  // namespace

void WkeViewRegistry::Add(wkeWebView view, SOUI::SWkeWebkit* control) { Views()[view] = control; }
void WkeViewRegistry::Remove(wkeWebView view) { Views().erase(view); }

SOUI::SWkeWebkit* FindWebkitByView(wkeWebView view) {
  auto it = Views().find(view);
  return it == Views().end() ? nullptr : it->second;
}

}  // namespace sarnovel::ui
