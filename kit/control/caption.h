// The caption ("caption"): dragging it moves the host window by the cursor's travel; a double
// click maximises the host, or restores it when maximised. A maximised host does not move.
#pragma once

#include "kit/window/swindow.h"

namespace SOUI {

class SCaption : public SWindow {
  SOUI_CLASS_NAME_EX(SCaption, SWindow, u"caption", Window)
 protected:
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 private:
  bool dragging_ = false;
  POINT last_{};  // screen coordinates
};

}  // namespace SOUI
