// The progress bar ("progress"): "min", "max", "value" (clamped into the range), the skins
// "bkgndSkin" and "posSkin" (else the system skins "_skin.sys.prog.bkgnd" and
// "_skin.sys.prog.bar"). The bar fills (value − min) / (max − min) of the width from the left.
#pragma once

#include "kit/window/swindow.h"

namespace SOUI {

class SProgress : public SWindow {
  SOUI_CLASS_NAME_EX(SProgress, SWindow, u"progress", Window)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  void SetRange(int min, int max);
  void GetRange(int* min, int* max) const {
    *min = min_;
    *max = max_;
  }
  void SetValue(int value);
  int GetValue() const { return value_; }
  // The filled part of the client rectangle.
  RECT GetBarRect() const;

 protected:
  void OnPaint(IRenderTarget* rt) override;

 private:
  int min_ = 0, max_ = 100, value_ = 0;
  SStringW bkgnd_skin_, pos_skin_;
};

}  // namespace SOUI
