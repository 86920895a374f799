// The customer-service tool tip: a QR code of the customer-service address under the line
// "微信扫码联系客服", shown at once while the pointer is over the one control it is registered
// for in a host's tool-tip manager: centred 4 px above the control, below it near a monitor's
// top edge, and kept inside that monitor. Any click or leaving the control hides it; without
// an address it never shows. The control's own tip text is never shown. UI thread only.
#pragma once

#include "app/ui/dialogs/dlg_base_wnd.h"
#include "kit/host/tooltip.h"

namespace SOUI {

inline constexpr char16_t kCustomerToolTipLayout[] = u"LAYOUTGLOBAL:dlg_tooltip_customer";
inline constexpr char16_t kCustomerServiceKey[] = u"pc_button";

class STooltipCustomer : public IToolTip, public SDlgBaseWnd {
 public:
  STooltipCustomer();

  bool PreTranslateMessage(MSG* msg) override;
  void UpdateTip(uint32_t id, const RECT& rect, std::u16string_view text, int scale) override;
  void ClearTip() override;
  void RelayEvent(const MSG* msg) override;
  // True shows it over the target (nothing without a QR text); false hides it and forgets the
  // target.
  void ShowTip(bool show);
  // The tool tip's screen rectangle for the target, given in `coords` client coordinates.
  RECT Place(HWND coords) const;

  const SStringW& GetQrText() const { return qr_text_; }
  bool IsShown() const;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void OnFinalMessage(HWND) override { delete this; }

 private:
  ~STooltipCustomer() override = default;
  void OnInitDialog();
  void Hide();
  SIZE WantedSize() const;

  SStringW qr_text_;
  SStringW key_ = kCustomerServiceKey;
  RECT target_{};
  // The control's rectangle as last handed over: the kit's host hands it over only when the
  // hover changes, so a move back over the control after a click finds it here.
  RECT last_target_{};
  uint32_t tip_id_ = 0;
  HWND owner_ = nullptr;
};

// A customer-service tool tip whose window exists, initialised and hidden; null when the window
// cannot be made. Destroying its window frees it.
STooltipCustomer* CreateCustomerToolTip();

}  // namespace SOUI
