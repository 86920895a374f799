#include "kit/popup/smessagebox.h"

#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "platform/sys/message_box.h"
#include "platform/win/input_state.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

constexpr int kIdYes = pw::IDYES;
constexpr int kIdNo = pw::IDNO;

constexpr char16_t kBuiltInLayout[] =
    uR"(<root>
  <text name="msgtitle" pos="12,8,-12,@24"/>
  <text name="msgtext" pos="12,40,-12,-52"/>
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
      pw::SetWindowPos(GetHwnd(), nullptr, 0, 0, 380, 170, pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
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
  return DoModal(owner);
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
  const int answer = dialog.Show(owner, text, caption, type);
  // A dialog that could not be made still must not lose the message.
  return answer < 0 ? pw::WriteMessageBoxLine(text, caption, type) : answer;
}

int KitDesktop::ShowMessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
  return SMessageBox(owner, text, caption, type);
}

}  // namespace SOUI
