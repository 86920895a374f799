// ui_demo menu [--list]
// Two windows; a right click on the first opens the caption-shaped menu (items 1, 4, 3 and the
// language item 50 with a sub-menu of twenty languages) at the pointer. It prints "rect main
// l t r b" and "rect second l t r b", then "ready"; for each level shown "level ID l t r b"
// (ID: the item whose sub-menu it is, 0 for the top) and "item ID l t r b" per item; "command
// N" for the answer the main window is sent (0 dismissed, 65535 the foreground moved on) and
// "second click" when the second window is pressed. A chosen item ends it with 0; --list prints
// "id N" per item of both levels and exits. Bad usage exits 2.
#include "tools/ui_demo/menu_demo.h"

#include <cstdio>
#include <string>
#include <utility>

#include "app/ui/menu/smenuex2.h"
#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "kit/x11/display_backend.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace {

namespace pw = sarnovel::platform;
using namespace SOUI;

constexpr UINT kLevelShown = pw::WM_APP + 21;

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string Rect(const RECT& r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
         std::to_string(r.bottom);
}

constexpr const char* kCaptionMenu =
    "<menuRoot2 itemHeight=\"30\" iconBarWidth=\"0\" textOffset=\"10\" minWidth=\"140\">"
    "<menuItem2 id=\"1\" hotKey=\"T\">Tutorial</menuItem2><menuItem2 id=\"4\">Check for updates</menuItem2>"
    "<menuItem2 id=\"3\">Feedback</menuItem2></menuRoot2>";

const std::pair<int, const char16_t*> kLanguages[] = {
    {2052, u"简体中文"},  {1028, u"繁體中文"},   {1033, u"English"}, {1041, u"日本語"},   {1042, u"한국어"},
    {1031, u"Deutsch"},   {1036, u"Français"},   {3082, u"Español"}, {1040, u"Italiano"}, {1046, u"Português"},
    {1049, u"Русский"},   {1055, u"Türkçe"},     {1025, u"العربية"}, {1054, u"ไทย"},      {1066, u"Tiếng Việt"},
    {1057, u"Indonesia"}, {1043, u"Nederlands"}, {1045, u"Polski"},  {1053, u"Svenska"},  {1035, u"Suomi"},
};

// The caption menu as the caption part builds it: the resource, the language item, the
// caption look given back to the top level, and one checked item per language.
bool BuildMenu(SMenuEx2& menu) {
  SXmlDoc doc;
  if (!doc.Load(kCaptionMenu, "caption menu") || !menu.LoadMenu(doc.doc().first_child())) return false;
  if (!menu.AppendMenu(MF_POPUP, 50, u"Language")) return false;
  menu.GetMenuRoot()->SetAttribute(u"iconBarWidth", u"0");
  menu.GetMenuRoot()->SetAttribute(u"textOffset", u"10");
  SMenuEx2* sub = menu.GetSubMenu(50);
  if (!sub) return false;
  for (const auto& [id, name] : kLanguages) sub->AppendMenu(id == 2052 ? MF_CHECKED : MF_STRING, id, name);
  return true;
}

class SecondWindow : public SHostWnd {
 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == pw::WM_LBUTTONDOWN) Say("second click");
    return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }
};

class MainWindow : public SHostWnd {
 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    switch (msg) {
      case pw::WM_RBUTTONUP: {
        POINT pt{pw::GET_X_LPARAM(lparam), pw::GET_Y_LPARAM(lparam)};
        pw::ClientToScreen(hwnd, &pt);
        SMenuEx2 menu;
        if (BuildMenu(menu)) menu.TrackPopupMenu(0, pt.x, pt.y, hwnd, GetScale());
        result = 0;
        return true;
      }
      case pw::WM_INITMENUPOPUP:
        // The level is placed after this message: say where once it is.
        pw::PostMessageW(hwnd, kLevelShown, wparam, 0);
        result = 0;
        return true;
      case kLevelShown: {
        auto* level = reinterpret_cast<SMenuEx2*>(wparam);
        if (!SMenuEx2::IsMenuRunning()) return true;
        RECT r{};
        pw::GetWindowRect(level->GetHwnd(), &r);
        const int parent_id = level->GetParentItem() ? level->GetParentItem()->GetID() : 0;
        Say("level " + std::to_string(parent_id) + " " + Rect(r));
        for (UINT i = 0; i < level->GetMenuItemCount(); ++i) {
          const RECT in = level->GetMenuItem(i, MF_BYPOSITION)->GetWindowRect();
          const RECT item{in.left + r.left, in.top + r.top, in.right + r.left, in.bottom + r.top};
          Say("item " + std::to_string(level->GetMenuItem(i, MF_BYPOSITION)->GetID()) + " " + Rect(item));
        }
        result = 0;
        return true;
      }
      case pw::WM_COMMAND: {
        const int id = pw::LOWORD(wparam);
        Say("command " + std::to_string(id));
        if (id != 0 && id != 0xFFFF) pw::DestroyWindow(hwnd);
        result = 0;
        return true;
      }
      default:
        break;
    }
    return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }
  void OnFinalMessage(HWND) override { pw::PostQuitMessage(0); }
};

int Usage() {
  std::fprintf(stderr, "usage: ui_demo menu [--list]\n");
  return 2;
}

void ShowAt(SHostWnd& window, int x, int y, const char* name) {
  pw::SetWindowPos(window.GetHwnd(), nullptr, x, y, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
  pw::ShowWindow(window.GetHwnd(), pw::SW_SHOW);
  window.UpdateNow();
  RECT r{};
  pw::GetWindowRect(window.GetHwnd(), &r);
  Say(std::string("rect ") + name + " " + Rect(r));
}

}  // namespace

int RunMenuDemo(int argc, char** argv) {
  const bool list = argc == 2 && std::string(argv[1]) == "--list";
  if (argc > 2 || (argc == 2 && !list)) return Usage();
  SetDefaultUnit(LayoutUnit::dp);
  SComMgr com;
  auto render = com.CreateRender_Skia();
  int code = 0;
  {
    SApplication app(render.get(), nullptr, u"UiDemoHost");
    if (list) {
      // Menus are host windows: the list builds one under no display.
      SMenuEx2 menu;
      if (!BuildMenu(menu)) return 1;
      for (SMenuEx2* level : {&menu, menu.GetSubMenu(50)})
        for (UINT i = 0; i < level->GetMenuItemCount(); ++i)
          Say("id " + std::to_string(level->GetMenuItem(i, MF_BYPOSITION)->GetID()));
      return 0;
    }
    InstallDisplayBackend();
    MainWindow main;
    SecondWindow second;
    // The second window never takes the activation: two activatable top-level windows shown
    // together trade the X focus back and forth without a window manager.
    if (!main.Create(nullptr, 0, 0, 360, 240) ||
        !second.CreateEx(nullptr, pw::WS_POPUP | pw::WS_CLIPCHILDREN, pw::WS_EX_NOACTIVATE, 0, 0, 200, 160)) {
      return 1;
    }
    for (SHostWnd* w : {static_cast<SHostWnd*>(&main), static_cast<SHostWnd*>(&second)}) {
      w->SetScale(DisplayScale());
      w->GetRoot()->SetAttribute(u"colorBkgnd", w == &main ? u"#E8EEF8" : u"#F8E8E8");
    }
    ShowAt(main, 40, 40, "main");
    ShowAt(second, 700, 40, "second");
    Say("ready");
    code = app.Run(main.GetHwnd());
    for (SHostWnd* w : {static_cast<SHostWnd*>(&main), static_cast<SHostWnd*>(&second)})
      if (pw::IsWindow(w->GetHwnd())) pw::DestroyWindow(w->GetHwnd());
  }
  ShutdownDisplayBackend();
  return code;
}
