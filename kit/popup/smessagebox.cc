#include "kit/popup/smessagebox.h"

#include <algorithm>
#include <string>

#include "kit/control/panel.h"
#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/host/centering.h"
#include "kit/layout/layout_units.h"
#include "platform/sys/message_box.h"
#include "platform/win/gdi.h"
#include "platform/win/input_state.h"
#include "platform/win/win_messages.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

constexpr int kIdYes = pw::IDYES;
constexpr int kIdNo = pw::IDNO;

constexpr char16_t kBuiltInLayout[] =
    uR"(<root>
  <text name="msgtitle" pos="12,8,-12,@24"/>
  <scrollview name="msgview" pos="12,40,-12,-52">
    <text name="msgtext" pos="0,0,-0,-0" multiLines="1"/>
  </scrollview>
  <window pos="12,-44,-12,@30" layout="hbox" interval="10">
    <window size="0,30" weight="1"/>
    <button name="btn_ok" id="1" size="80,30">OK</button>
    <button name="btn_yes" id="6" size="80,30">Yes</button>
    <button name="btn_no" id="7" size="80,30">No</button>
    <button name="btn_cancel" id="2" size="80,30">Cancel</button>
  </window>
</root>)";

}  // namespace

std::u16string MessageBoxLayout() {
  IKitServices* app = KitServices();
  SXmlDoc doc;
  return app && app->LoadXmlDocment(&doc, kMessageBoxLayout) ? std::u16string(kMessageBoxLayout) : std::u16string();
}

SMessageBoxDialog::SMessageBoxDialog(std::u16string_view layout) : SHostDialog(layout) {}

int SMessageBoxDialog::Show(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
  if (!GetHwnd()) {
    if (!CreateEx(owner, pw::WS_POPUP | pw::WS_CLIPCHILDREN, 0, 0, 0, 0, 0)) return -1;
    if (GetRoot()->GetChildrenCount() == 0) {
      // 380 x 170 in the default unit, as the layout's own lengths.
      const auto length = [&](std::u16string_view v) { return ParseLayoutSize(v)->ToPixel(GetScale()); };
      pw::SetWindowPos(GetHwnd(), nullptr, 0, 0, length(u"380"), length(u"170"),
                       pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
      GetRoot()->CreateChildren(kBuiltInLayout);
    }
  }
  const UINT buttons = type & 0xF;
  yes_no_ = buttons == pw::MB_YESNO;
  const bool ok = buttons == pw::MB_OK || buttons == pw::MB_OKCANCEL;
  const bool cancel = buttons == pw::MB_OKCANCEL;
  for (auto [id, shown] : {std::pair{pw::IDOK, ok}, std::pair{pw::IDCANCEL, cancel}, std::pair{kIdYes, yes_no_},
                           std::pair{kIdNo, yes_no_}}) {
    if (SWindow* b = GetRoot()->FindChildByID(id)) {
      // Hidden, it takes no room in its row either: the shown buttons close up to the row's end.
      b->SetAttribute(u"display", shown ? u"1" : u"0");
      b->SetVisible(shown, true);
    }
  }
  if (SWindow* t = FindChildByName(u"msgtext")) t->SetWindowText(text);
  if (SWindow* t = FindChildByName(u"msgtitle")) t->SetWindowText(caption);
  const SStringW title(caption);
  pw::SetWindowTextW(GetHwnd(), title.c_str());
  owner_ = owner;
  FitText();
  return DoModal(owner);
}

void SMessageBoxDialog::FitText() {
  SWindow* text = FindChildByName(u"msgtext");
  if (!text || !GetHwnd()) return;
  const int scale = std::max(GetScale(), 1);
  RECT rc{};
  pw::GetWindowRect(GetHwnd(), &rc);
  if (base_.cx == 0) {
    base_ = {rc.right - rc.left, rc.bottom - rc.top};
    base_scale_ = scale;
  }
  // From the layout's own size: what it gives the text is the least the text gets.
  const SIZE base{RescaleWindowLength(base_.cx, base_scale_, scale), RescaleWindowLength(base_.cy, base_scale_, scale)};
  pw::SetWindowPos(GetHwnd(), nullptr, 0, 0, base.cx, base.cy, pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
  GetRoot()->UpdateLayout();
  auto* view = dynamic_cast<SScrollView*>(text->GetParent());
  const RECT area = (view ? static_cast<SWindow*>(view) : text)->GetWindowRect();
  const int least_w = area.right - area.left, least_h = area.bottom - area.top;
  const int chrome_w = base.cx - least_w, chrome_h = base.cy - least_h;

  // As the platform's box: the text wraps at words, a word wider than a line (a path) inside
  // itself, and the box grows to three quarters of the work area's width and to its height;
  // beyond that the text scrolls.
  text->SetAttribute(u"multiLines", u"1");
  RECT work{0, 0, base.cx, base.cy};
  CenteringWorkArea(GetHwnd(), owner_, &work);
  const int most_w = std::max(least_w, (work.right - work.left) * 3 / 4 - chrome_w);
  const int most_h = std::max(least_h, (work.bottom - work.top) - chrome_h);
  const int width = std::clamp<int>(text->GetDesiredSize(-1, -1).cx, least_w, most_w);
  int height = text->GetDesiredSize(width, -1).cy;
  const bool scrolls = view && height > most_h;
  if (scrolls) height = text->GetDesiredSize(width - view->BarWidth(), -1).cy;
  // The view's lengths are px at 100 %: rounded up, the text is never shorter than its lines.
  if (view)
    view->SetAttribute(u"viewSize",
                       scrolls ? U16("-1," + std::to_string((height * 100 + scale - 1) / scale)) : u"-1,-1");
  const int area_h = std::clamp(height, least_h, most_h);
  pw::SetWindowPos(GetHwnd(), nullptr, 0, 0, chrome_w + width, chrome_h + area_h,
                   pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
}

void SMessageBoxDialog::OnScaleChanged(int scale) {
  SHostDialog::OnScaleChanged(scale);
  // The text wraps anew in the new scale's font.
  if (base_.cx != 0 && pw::IsWindowVisible(GetHwnd())) {
    FitText();
    CenterWindow(owner_);
  }
}

bool SMessageBoxDialog::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  // The display's scale changed while the box is up: it follows, as at its start.
  if (msg == pw::WM_DPICHANGED && GetDefaultUnit() == LayoutUnit::dp)
    SetScale(pw::HIWORD(static_cast<uintptr_t>(wparam)) * 100 / 96);
  return SHostDialog::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
}

bool SMessageBoxDialog::OnFireEvent(EventArgs* e) {
  if (e->id == EVT_CMD && (e->idFrom == kIdYes || e->idFrom == kIdNo)) {
    EndDialog(e->idFrom);
    return true;
  }
  return SHostDialog::OnFireEvent(e);
}

bool SMessageBoxDialog::OnUnhandledKey(UINT vk) {
  if (yes_no_ && (vk == pw::VK_RETURN || vk == pw::VK_ESCAPE)) {
    EndDialog(vk == pw::VK_RETURN ? kIdYes : kIdNo);
    return true;
  }
  return SHostDialog::OnUnhandledKey(vk);
}

int SMessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
  SMessageBoxDialog dialog(MessageBoxLayout());
  // At the display's scale, as the program's windows: lengths in dp follow it, px never do.
  if (GetDefaultUnit() == LayoutUnit::dp)
    dialog.SetScale(pw::GetDeviceCaps(pw::GetDC(nullptr), pw::LOGPIXELSX) * 100 / 96);
  const int answer = dialog.Show(owner, text, caption, type);
  // A dialog that could not be made still must not lose the message.
  return answer < 0 ? pw::WriteMessageBoxLine(text, caption, type) : answer;
}

int KitDesktop::ShowMessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
  return SMessageBox(owner, text, caption, type);
}

}  // namespace SOUI
