/*
 * Gives the kit two caption controls: one that treats mouse drags according to a mode, and one
 * that builds its children from a layout resource and offers messages to a handler object. A
 * message enters at SCtrlPart, where the handler's handled mark decides whether it stops or goes
 * on to SCaptionEx and from there to the kit's caption. Setting the handler initialises it at
 * once, so a handler that looks up children needs the layout loaded first.
 */
#include "app/ui/dialogs/ctrl_part.h"

#include "kit/core/kit_services.h"
#include "kit/core/object_factory.h"
#include "kit/host/shostwnd.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

bool SCaptionEx::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  const bool mouse =
      msg == pw::WM_LBUTTONDOWN || msg == pw::WM_LBUTTONDBLCLK || msg == pw::WM_MOUSEMOVE || msg == pw::WM_LBUTTONUP;
  if (!mouse || mode_ == kCaption) return SCaption::ProcessSwndMessage(msg, wparam, lparam, result);
  // From here the message counts as handled with answer 0, so the kit's caption does not see it
  // and cannot start moving the window.
  result = 0;
  if (mode_ != kMoveInHost) return true;
  const POINT pt{pw::GET_X_LPARAM(lparam), pw::GET_Y_LPARAM(lparam)};
  switch (msg) {
    case pw::WM_LBUTTONDOWN:
      last_ = pt;
      dragging_ = true;
      break;
    case pw::WM_MOUSEMOVE:
      if (dragging_ && (pt.x != last_.x || pt.y != last_.y)) {
        RECT rc = GetWindowRect();
        // last_ follows the pointer, so each move shifts the control by the step since the
        // previous one: with x going 50, 53, 60 it moves 3 and then 7.
        const LONG dx = pt.x - last_.x, dy = pt.y - last_.y;
        Move(RECT{rc.left + dx, rc.top + dy, rc.right + dx, rc.bottom + dy});
        last_ = pt;
      }
      break;
    case pw::WM_LBUTTONUP:
      dragging_ = false;
      break;
    default:  // a double click does nothing here
      break;
  }
  return true;
}

SWindow* ISCtrlPartHandler::FindPartChildByName(std::u16string_view name, int depth) const {
  return part_ ? part_->FindChildByName(name, depth) : nullptr;
}

SWindow* ISCtrlPartHandler::FindPartChildById(int id, int depth) const {
  return part_ ? part_->FindChildByID(id, depth) : nullptr;
}

void ISCtrlPartHandler::InvalidatePart() {
  if (part_) part_->Invalidate();
}

void ISCtrlPartHandler::SetMsgHandled(bool handled) {
  if (part_) part_->SetMsgHandled(handled);
}

HRESULT SCtrlPart::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"src")) {
    LoadPartLayout(value);
    return S_OK;  // the kit has nothing of its own to do with it
  }
  return SCaptionEx::SetAttribute(name, value, loading);
}

void SCtrlPart::LoadPartLayout(std::u16string_view src) {
  if (src.empty()) return;
  DestroyAllChildren();  // the last child first
  src_ = SStringW(src);
  SStringW id = src_;
  // "part_a" becomes "LAYOUT:part_a", while "PARTS:x:y" stays as it is. src_ keeps the text as
  // given, without the added type.
  if (src.find(u':') == std::u16string_view::npos) id = u"LAYOUT:" + id;
  IKitServices* app = KitServices();
  SXmlDoc doc;
  if (!app || !app->LoadXmlDocment(&doc, id)) return;
  if (pugi::xml_node include = doc.doc().child("include")) CreateChildren(include);
  RequestRelayout();
}

void SCtrlPart::SetPartHandler(ISCtrlPartHandler* handler) {
  handler_ = handler;
  SSendMessage(pw::WM_INITDIALOG, 0, 0);
}

bool SCtrlPart::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  const bool forwarded = msg == pw::WM_COPYDATA || msg == pw::WM_COMMAND || msg == pw::WM_TIMER ||
                         msg == pw::WM_INITDIALOG || msg >= pw::WM_USER;
  if (forwarded) {
    // Cleared before the call, so a handler that marks nothing lets the message go on.
    SetMsgHandled(false);
    result = 0;
    if (handler_) {
      switch (msg) {
        case pw::WM_COPYDATA:
          handler_->OnCopyData(wparam, lparam);
          break;
        case pw::WM_COMMAND:
          // The wparam packs the code in the high word and the id in the low one: 0x00010003 is
          // code 1 from id 3.
          handler_->OnCommand(pw::HIWORD(static_cast<uintptr_t>(wparam)), pw::LOWORD(static_cast<uintptr_t>(wparam)),
                              lparam);
          break;
        case pw::WM_TIMER:
          handler_->OnTimer(wparam);
          break;
        case pw::WM_INITDIALOG:
          handler_->OnInitDialog(msg, wparam, lparam);
          break;
        default:
          // Only a user message can set an answer; the other forwarded kinds leave the 0 from
          // above.
          result = handler_->OnUserMessage(msg, wparam, lparam);
          break;
      }
    }
    if (IsMsgHandled()) return true;
    SetMsgHandled(true);  // what follows marks it as the kit does
  }
  return SCaptionEx::ProcessSwndMessage(msg, wparam, lparam, result);
}

void RegisterPartControls(SObjectFactoryMgr& mgr) {
  mgr.TplRegisterFactory<SCaptionEx>();
  mgr.TplRegisterFactory<SCtrlPart>();
}

}  // namespace SOUI
