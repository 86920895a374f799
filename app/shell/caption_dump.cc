// The caption diagnostic file "caption-buttons-dump.txt" in the program folder: where the
// caption part and its buttons are, and whether their resources load. Written while
// SARNOVEL_CAPTION_DUMP is set, at each hit-region update, until a caption widget is seen or 13
// attempts were made.
#include <cstdio>
#include <string>

#include "app/shell/language_choice.h"
#include "app/shell/main_window.h"
#include "kit/app/application.h"
#include "kit/control/icon_handle.h"
#include "kit/core/kit_services.h"
#include "kit/res/skin_pool.h"
#include "kit/skin/skins.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"
#include "platform/win/icon.h"
#include "platform/win/window.h"

namespace sarnovel::shell {
namespace {

namespace pw = platform;

std::string Rect(const RECT& r) {
  // Appended, not "(" + number: g++ 12 reports that insertion at the front as an overlapping copy.
  std::string out = "(";
  out += std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
  return out;
}

std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

// A null caption_widget returns before the counter moves, so calls made without a caption part use
// up none of the attempts. The switch is tested on each call until state.finished is set.
void CMainDlg::DumpCaptionButtons(SOUI::SWindow* caption_widget) {
  CaptionDump& state = caption_dump_;
  if (state.finished || !env_.StartsWithOne("SARNOVEL_CAPTION_DUMP") || caption_widget == nullptr) return;
  // The number written is zero-based while the limit counts calls: the first call writes
  // attempt=0, and the 13th raises attempts to 13, sets finished and still writes its own dump as
  // attempt=12.
  const int attempt = state.attempts++;
  if (state.attempts > 12) state.finished = true;
  const std::string path = pw::ProgramFolder() + "/caption-buttons-dump.txt";
  // Mode "w" empties the file, so it holds the latest attempt and not a log of all of them. The
  // counter has already moved, so a failed open costs an attempt too.
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return;
  std::string out = "dump_path=" + path + "\n";
  const RECT part = caption_widget->GetWindowRect();
  out += "attempt=" + std::to_string(attempt) + " part_caption rect abs=" + Rect(part) + "\n";
  out += "scale=" + std::to_string(caption_widget->GetScale()) + "\n";
  RECT client{};
  // The host_client line is left out when the window is not live or its client area can't be read;
  // a reader of the dump must not count on it.
  if (IsLive() && pw::GetClientRect(GetHwnd(), &client)) {
    out += "host_client=(" + Size(client.right - client.left, client.bottom - client.top) + ")\n";
  }
  SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
  if (app != nullptr) {
    // The result carries the line end, so each use below completes one line of the dump. The
    // labels are wrapped in std::string because two char pointers can't be added.
    const auto has = [&](std::u16string_view type, std::u16string_view name) {
      return app->HasResource(type, name) ? "=1\n" : "=0\n";
    };
    out += std::string("HasResource LAYOUTGLOBAL:part_main_caption") + has(u"LAYOUTGLOBAL", u"part_main_caption");
    out += std::string("HasResource ICON:ICON_LOGO") + has(u"ICON", u"ICON_LOGO");
    out += std::string("HasResource UIDEFGLOBAL:grobal_resource_maindlg") +
           has(u"UIDEFGLOBAL", u"grobal_resource_maindlg");
    for (const char16_t* name : {u"BTN_MAIN_CLOSE", u"BTN_MENU", u"BTN_MINIMIZE", u"BTN_MAXIMIZE", u"BTN_RESTORE"}) {
      out += "HasResource PNGGLOBAL:" + pw::Utf16ToUtf8Display(name) + has(u"PNGGLOBAL", name);
    }
  } else {
    out += "GETRESPROVIDER=NULL\n";
  }
  // The kit services may be null here. Each lookup below tests for that and reports "null", so the
  // dump goes on to the widget list either way.
  SOUI::IKitServices* kit = SOUI::KitServices();
  SOUI::CAutoRefPtr<SOUI::IBitmap> close = kit ? kit->LoadImage2(u"PNGGLOBAL:BTN_MAIN_CLOSE") : nullptr;
  out += std::string("LOADIMAGE2 PNGGLOBAL:BTN_MAIN_CLOSE=") +
         (close ? "ok size=" + Size(close->Width(), close->Height()) : "null") + "\n";
  // Only whether the icon loads matters. The handle belongs to this function and is destroyed at
  // once, otherwise each attempt would leave one behind.
  pw::HICON icon = SOUI::LoadIconHandle(u"ICON_LOGO:26");
  out += std::string("LOADICON ICON_LOGO:26=") + (icon ? "ok" : "null") + "\n";
  if (icon) pw::DestroyIcon(icon);
  // A default pugi::xml_node tests false, so absent services and an unknown style both come out as
  // "null".
  pugi::xml_node style = kit ? kit->GetStyle(u"vur_md_btn_close") : pugi::xml_node();
  out += std::string("GETSTYLE vur_md_btn_close=") + (style ? "ok" : "null") + "\n";
  if (style) out += std::string("  skin=") + style.attribute("skin").as_string() + "\n";
  SOUI::ISkinObj* skin = kit ? kit->GetSkin(u"gs_btn_close") : nullptr;
  out += std::string("GETSKIN gs_btn_close=") + (skin ? "ok" : "null");
  if (skin != nullptr) {
    const pw::SIZE size = skin->GetSkinSize();
    out += " skinSize=" + Size(size.cx, size.cy) + " states=" + std::to_string(skin->GetStates());
    // Only an image-list skin has a bitmap to report; for another kind of skin the img and imgSize
    // fields are absent. The line stays open until the "\n" after this block.
    if (auto* list = dynamic_cast<SOUI::SSkinImgList*>(skin)) {
      SOUI::IBitmap* image = list->GetImage();
      out += std::string(" img=") + (image ? "ok" : "null");
      if (image) out += " imgSize=" + Size(image->Width(), image->Height());
    }
  }
  out += "\n";
  // Becomes true once one of the named widgets has a rectangle with an area. It decides whether
  // this dump is the last one.
  bool seen = false;
  for (const char16_t* name : {u"caption_operate", u"text_title", u"icon_logo", u"btn_menu", u"btn_min", u"btn_max",
                               u"btn_restore", u"btn_close"}) {
    std::string label = "[";
    label += pw::Utf16ToUtf8Display(name);
    label += ']';
    SOUI::SWindow* widget = caption_widget->FindChildByName(name);
    if (widget == nullptr) {
      out += label + " MISSING\n";
      continue;
    }
    const RECT r = widget->GetWindowRect();
    // Finding a widget is not enough: one still at (0,0,0,0) leaves seen false, so a later update
    // dumps again. Visibility plays no part in the test.
    seen = seen || (r.right > r.left && r.bottom > r.top);
    // Positions are relative to the caption part: with the part at left 100, a button from 160 to
    // 190 is written with left 60 and right 90.
    out += label +
           " relRect=" + Rect(RECT{r.left - part.left, r.top - part.top, r.right - part.left, r.bottom - part.top}) +
           " visible=" + (widget->IsVisible(true) ? "1" : "0") + "\n";
  }
  std::fputs(out.c_str(), file);
  std::fflush(file);
  std::fclose(file);
  if (seen) state.finished = true;
}

}  // namespace sarnovel::shell
