/*
 * Gives the button its click behaviour on top of SWindow and registers the basic widgets with the
 * object factory. A press sets pressed_, moves during the press switch the pushed look on and off,
 * and a release inside the button fires the command. Accelerators are only parsed and stored here,
 * for the host to read through GetAccels.
 */
#include "kit/window/controls.h"

#include "kit/core/kit_string.h"
#include "platform/win/input_state.h"

namespace SOUI {

// A button's label sits in its middle unless the layout says otherwise.
SButton::SButton() {
  focusable_ = true;
  SWindow::SetAttribute(u"align", u"center", true);
  SWindow::SetAttribute(u"valign", u"middle", true);
}

std::optional<SButton::Accel> ParseAccel(std::u16string_view text) {
  using Accel = SButton::Accel;
  UINT modifiers = 0;
  auto parts = Split(text, u'+');
  // Each part but the last must be a modifier: "ctrl+shift+s" gives the key S with modifiers 1 | 2
  // = 3.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto m = TrimBlanks(parts[i]);
    if (EqualsNoCase(m, u"ctrl"))
      modifiers |= 1;
    else if (EqualsNoCase(m, u"shift"))
      modifiers |= 2;
    else if (EqualsNoCase(m, u"alt"))
      modifiers |= 4;
    else
      return std::nullopt;
  }
  // This relies on Split giving at least one part, even for empty text.
  const auto key = TrimBlanks(parts.back());
  using namespace sarnovel::platform;
  if (EqualsNoCase(key, u"enter") || EqualsNoCase(key, u"return")) return Accel{VK_RETURN, modifiers};
  if (EqualsNoCase(key, u"esc") || EqualsNoCase(key, u"escape")) return Accel{VK_ESCAPE, modifiers};
  if (EqualsNoCase(key, u"space")) return Accel{0x20, modifiers};
  if (key.size() == 1) {
    char16_t c = key[0];
    // Virtual-key codes of letters equal their upper-case ASCII codes, so "s" and "S" name the
    // same key.
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return Accel{static_cast<UINT>(c), modifiers};
  }
  return std::nullopt;
}

HRESULT SButton::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  static const SAttrTable<SButton> table =
      SAttrTable<SButton>().Add(u"accel", [](SButton& b, std::u16string_view v, bool) {
        // The list is built aside and moved in at the end, so one bad entry fails the attribute
        // and leaves the earlier accelerators as they were.
        std::vector<Accel> accels;
        for (auto part : Split(v, u',')) {
          if (TrimBlanks(part).empty()) continue;
          auto a = ParseAccel(part);
          if (!a) return E_FAIL;
          accels.push_back(*a);
        }
        b.accels_ = std::move(accels);
        return S_FALSE;
      });
  if (auto r = table.Apply(*this, name, value, loading)) return *r;
  return SWindow::SetAttribute(name, value, loading);
}

void SButton::OnLButtonDown(POINT) {
  pressed_ = true;
  ModifyState(true, true);
}

bool SButton::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  // The second press of a double click is a press: two quick clicks are two clicks.
  if (msg == sarnovel::platform::WM_LBUTTONDBLCLK) {
    OnLButtonDown({sarnovel::platform::GET_X_LPARAM(lparam), sarnovel::platform::GET_Y_LPARAM(lparam)});
    result = 0;
    return true;
  }
  if (msg == sarnovel::platform::WM_MOUSEMOVE && pressed_) {
    const bool inside = HitTest({sarnovel::platform::GET_X_LPARAM(lparam), sarnovel::platform::GET_Y_LPARAM(lparam)});
    ModifyState(inside, inside);
    result = 0;
    return true;
  }
  return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
}

// A click is a press and a release inside the button.
void SButton::OnLButtonUp(POINT pt) {
  // The click is decided before pressed_ is cleared. FireCommand comes last because a handler may
  // destroy the button, and no member may be touched after it.
  const bool click = pressed_ && HitTest(pt);
  pressed_ = false;
  ModifyState(HitTest(pt), false);
  if (click) FireCommand();
}

void RegisterKitWidgets(SObjectFactoryMgr& mgr) {
  mgr.TplRegisterFactory<SWindow>();
  mgr.TplRegisterFactory<SDiv>();
  mgr.TplRegisterFactory<SStatic>();
  mgr.TplRegisterFactory<SButton>();
}

}  // namespace SOUI
