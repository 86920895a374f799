// The program's tip and confirmation dialog: a title, an optional icon, text lines in a
// scrolling view, up to two buttons and a close button. Results: 1 for "btn_ok", 2 for
// "btn_no", 8 for "btn_close" (their accelerators act the same).
//
// Callers set the texts, then run it with DoModal; the body is built once, at WM_INITDIALOG,
// from what was set. The layout ("LAYOUT:dlg_tip_common", the maker's bundle) must name
// "title_name", "wnd_bkgnd", "img_tip" (img), "wnd_tip" (scrollview), "btn_ok", "btn_no" and
// "btn_close" (buttons), and give the row classes "cls_tip_txt" and "cls_tip_highline".
// Skins listed in the layout's own "skin" element live while the dialog does. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/ui/dialogs/dlg_base.h"
#include "app/ui/dialogs/layout_resources.h"
#include "kit/control/image_wnd.h"
#include "kit/control/panel.h"

namespace SOUI {

inline constexpr char16_t kTipLayout[] = u"LAYOUT:dlg_tip_common";
inline constexpr char16_t kTipTheme[] = u"morvessa";
inline constexpr int kTipResultOk = 1;
inline constexpr int kTipResultNo = 2;
inline constexpr int kTipResultClose = 8;

struct TipTextRun {
  enum Kind : int32_t { kPlain = 0, kHighlight = 1 };
  int32_t kind = kPlain;
  SStringW text;
};

class SDlgTipChina : public SDlgBase {
 public:
  // Asked before the dialog ends; false keeps it open.
  using ButtonHandler = std::function<bool()>;

  SDlgTipChina();
  SDlgTipChina(std::u16string_view title, std::u16string_view ok_text, std::u16string_view no_text);
  // Also sets the icon skin and adds the two texts as plain lines (empty ones make no row).
  SDlgTipChina(std::u16string_view title, std::u16string_view text1, std::u16string_view text2,
               std::u16string_view icon_skin, std::u16string_view ok_text, std::u16string_view no_text);
  ~SDlgTipChina() override;

  // The icon skin of every tip dialog constructed afterwards (empty at start).
  static void SetDefaultIconSkin(std::u16string_view skin);
  static const SStringW& GetDefaultIconSkin();

  SDlgTipChina& AddText(std::u16string_view text);
  SDlgTipChina& AddHighlightText(std::u16string_view text);
  SDlgTipChina& SetTitle(std::u16string_view title);
  SDlgTipChina& SetIconSkin(std::u16string_view skin);
  SDlgTipChina& SetOkText(std::u16string_view text);
  SDlgTipChina& SetNoText(std::u16string_view text);
  SDlgTipChina& SetOkHandler(ButtonHandler handler);
  SDlgTipChina& SetNoHandler(ButtonHandler handler);
  SDlgTipChina& SetCloseHandler(ButtonHandler handler);
  SDlgTipChina& SetCentered();
  // Rows shown before the view scrolls; -1 shows all.
  SDlgTipChina& SetMaxRows(int rows);
  SDlgTipChina& SetMaskEnabled(bool enabled);
  // Lines as read-only edits instead of plain windows.
  SDlgTipChina& SetEditRows(bool edit_rows);
  // BringToFront then also makes the dialog the foreground, topmost window.
  SDlgTipChina& SetTopmost(bool topmost);
  bool IsTopmost() const { return topmost_; }
  // Min width 320 and max width 800 again.
  SDlgTipChina& ResetSizes();

  // Builds the body again from the current texts once initialised (the earlier rows go).
  void Refresh();
  bool IsInitialised() const { return initialised_; }
  const std::vector<TipTextRun>& runs() const { return runs_; }
  bool HasRowLimit() const;
  // Text and tool tip; size "-1,-1", or "0,0" for an empty text.
  static void SetLineText(SWindow* window, std::u16string_view text);
  // Text and tool tip, visible exactly when the text is not empty.
  static void SetButtonText(SWindow* button, std::u16string_view text);

  // Centres over the owner (else the work area); topmost and foreground when set so.
  virtual void BringToFront();
  // Also wraps the lines anew for the new scale; an open dialog takes its body's new size.
  void ApplyDpiScale(int scale, const RECT& target) override;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  bool HandleEvent(EventArgs* e) override;
  void OnLayoutLoading(pugi::xml_node soui) override;

  void OnInitDialog(HWND hwnd, WPARAM wparam, LPARAM lparam, LRESULT& result);
  void BuildContent();
  // The new row, or null for an empty text.
  SWindow* CreateTextRow(std::u16string_view text, int32_t kind);
  // Sizes the view and its rows: a line wider than the view wraps at words, a word wider than a
  // line (a path) inside itself; the view is at most max width and what the work area leaves
  // beside the dialog's edges wide, and at most what it leaves above and below them high; the
  // rest scrolls.
  void FitText();
  void EnsureMinWidth();
  void FixHostSize();
  void OnBtnOk() { OnButton(ok_handler_, kTipResultOk); }
  void OnBtnNo() { OnButton(no_handler_, kTipResultNo); }
  void OnBtnClose() { OnButton(close_handler_, kTipResultClose); }

 private:
  void OnButton(const ButtonHandler& handler, int code);
  // A window sized to its content follows the content, as its layout asks.
  void FitToContent();
  // What the dialog adds beside the view: the rings up to the root and the icon (px).
  int ChromeWidth() const;
  // The work area of the monitor the dialog is centred on.
  RECT WorkArea() const;
  int MaxWidthPx() const;
  SStringW ViewWidth(int px, int scale) const;

  bool topmost_ = false;
  SStringW title_;
  SStringW icon_skin_;
  SStringW ok_text_;
  SStringW no_text_;
  std::vector<TipTextRun> runs_;
  ButtonHandler ok_handler_, no_handler_, close_handler_;
  int max_rows_ = -1;
  int max_width_ = 800;
  int min_width_ = 320;
  bool centered_ = false;
  bool initialised_ = false;
  bool edit_rows_ = false;
  SImageWnd* img_tip_ = nullptr;
  SScrollView* wnd_tip_ = nullptr;
  SWindow* title_name_ = nullptr;
  SWindow* wnd_bkgnd_ = nullptr;
  SButton* btn_ok_ = nullptr;
  SButton* btn_no_ = nullptr;
  SButton* btn_close_ = nullptr;
  SWindow* wnd_content_ = nullptr;
  bool fits_width_ = false, fits_height_ = false;
  std::vector<SWindow*> text_rows_;  // the rows of the runs, in order
  bool view_sized_ = false;          // FitText gave the view a size of its own
  LayoutResources own_resources_;
};

}  // namespace SOUI
