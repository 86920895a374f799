// The base of every modal dialog.
//
// While a dialog runs it is on the parent-window registry's dialog stack (the registered host
// windows are disabled; ending a dialog recalls those opened above it), and a translucent mask
// lies over its owner as the display shows it, laid again whenever the display tells it of the
// owner and every 500 ms; a scale change gives the mask the new scale but no size of its own.
// It has its own theme styles, the program's tool-tip manager (unless own_tooltip_ is cleared),
// part windows that get forwarded messages, message callbacks (WM_INITDIALOG's is run), the
// minimum-size correction and the DPI mixin.
// UI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "app/foundation/desktop/parent_window_registry.h"
#include "app/ui/dialogs/dlg_base_wnd.h"
#include "kit/host/shostdialog.h"

namespace SOUI {

// Sent to the mask's owner: wparam points to a bool8 "no default margin", lparam to a
// MaskGeometry; both live on the sender's stack for the call. The answer is not used.
inline constexpr UINT WM_USER_DOMODEL_PARAM = sarnovel::platform::WM_USER + 151;  // 1175
inline constexpr UINT_PTR kMaskAlignTimer = 2022072717;
inline constexpr UINT kMaskAlignElapse = 500;
inline constexpr char16_t kDefaultMaskLayout[] = u"LAYOUTGLOBAL:dlg_mask";
// Grown on each side of an owner that is not layered and asks nothing else.
inline constexpr int kDefaultMaskMargin = 7;

struct MaskGeometry {
  int32_t radiusX = -1;
  int32_t radiusY = -1;
  uint8_t hasMargins = 0;
  int32_t marginLeft = 0;
  int32_t marginTop = 0;
  int32_t marginRight = 0;
  int32_t marginBottom = 0;
};

// The mask's screen rectangle over `owner` where the display shows it, or will once the
// manager has answered the owner's last request (the host backend's ShownRect), no more of it
// than the owner keeps once it has the rectangle it last asked for, and the corner radii the
// owner asked for.
RECT GetMaskRect(HWND owner, MaskGeometry* geometry);

class SDlgBase : public SHostDialog, public sarnovel::IDlgRecall, public SDpiHandler<SDlgBase> {
 public:
  using MessageHandler = std::function<void(SDlgBase& dialog, WPARAM wparam, LPARAM lparam)>;

  // `layout` is "TYPE:name". ThemeNameNotSet when the skin theme name is not set.
  explicit SDlgBase(std::u16string_view layout);
  ~SDlgBase() override;

  int DoModal(HWND owner = nullptr) override;
  // The owner the registry proposes; with only the desktop to offer, the last registered host.
  virtual int DoModalAuto();
  void EndDialog(int code) override;

  // IDlgRecall
  int Recall() override;
  using SHostWnd::GetHwnd;
  HWND GetHwnd() override { return SHostWnd::GetHwnd(); }

  void SetMaskEnabled(bool enabled) { mask_enabled_ = enabled; }
  bool IsMaskEnabled() const { return mask_enabled_; }
  void SetMaskLayout(std::u16string_view layout) { mask_layout_ = SStringW(layout); }
  const SStringW& GetMaskLayout() const { return mask_layout_; }
  // The mask window while a masked dialog runs.
  SDlgBaseWnd* GetMask() const { return mask_.get(); }
  HWND GetMaskOwner() const { return mask_owner_; }
  bool IsInModal() const { return in_modal_; }

  // Replaces the callback of `msg`. Only WM_INITDIALOG's is run; it may mark the message
  // handled with SetMsgHandled(true).
  void SetMessageHandler(UINT msg, MessageHandler handler) { handlers_[msg] = std::move(handler); }
  void SetMsgHandled(bool handled) { msg_handled_ = handled; }

  void AddPart(SWindow* part) { parts_.Add(part); }
  void RemovePart(SWindow* part) { parts_.Remove(part); }
  void RemoveAllParts() { parts_.Clear(); }
  const SStringW& GetThemeName() const { return styles_.theme(); }
  // Before the window is created: another theme for this dialog's styles.
  void SetThemeName(std::u16string_view theme) { styles_.set_theme(theme); }

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void OnLayoutLoading(pugi::xml_node soui) override { styles_.Apply(soui); }

  bool own_tooltip_ = true;

 private:
  bool ShowMask(HWND owner);
  void CloseMask(HWND owner, HWND focus);
  void AlignMask();

  PartList parts_;
  WindowThemeStyles styles_;
  std::shared_ptr<SDlgBaseWnd> mask_;
  std::map<UINT, MessageHandler> handlers_;
  bool mask_enabled_ = true;
  HWND mask_owner_ = nullptr;
  bool in_modal_ = false;
  bool created_ = false;
  bool msg_handled_ = false;
  SStringW mask_layout_ = kDefaultMaskLayout;
};

}  // namespace SOUI
