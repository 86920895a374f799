// The kit's basic widgets: "window"/"div" (SWindow), "text" (SStatic) and "button" (SButton).
//
// A button shows the hover and pushed states of its skin, raises EVT_CMD on a click (press
// and release inside it) and may carry accelerator keys ("accel": "enter", "esc", a letter or
// digit, "ctrl+s", comma-separated), which its host turns into clicks.
#pragma once

#include "kit/core/object_factory.h"
#include "kit/window/swindow.h"

namespace SOUI {

class SDiv : public SWindow {
  SOUI_CLASS_NAME_EX(SDiv, SWindow, u"div", Window)
};

class SStatic : public SWindow {
  SOUI_CLASS_NAME_EX(SStatic, SWindow, u"text", Window)
};

class SButton : public SWindow {
  SOUI_CLASS_NAME_EX(SButton, SWindow, u"button", Window)
 public:
  SButton();
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  // Virtual-key and modifier pairs ("ctrl" 1, "shift" 2, "alt" 4).
  struct Accel {
    UINT vk;
    UINT modifiers;
    friend bool operator==(const Accel&, const Accel&) = default;
  };
  const std::vector<Accel>& GetAccels() const { return accels_; }

 protected:
  void OnLButtonDown(POINT pt) override;
  void OnLButtonUp(POINT pt) override;
  // While pressed, the cursor coming back inside shows the pushed state again.
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  // Between a press on the button and the release.
  bool IsPressed() const { return pressed_; }

 private:
  std::vector<Accel> accels_;
  bool pressed_ = false;
};

// Parses one accelerator ("enter", "esc", "n", "ctrl+s"); nullopt when unknown.
std::optional<SButton::Accel> ParseAccel(std::u16string_view text);

// Registers window, div, text and button with a factory manager.
void RegisterKitWidgets(SObjectFactoryMgr& mgr);

}  // namespace SOUI
