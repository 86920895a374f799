#include "app/ui/tip/dlg_tip.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/foundation/kit_helpers/text_measure.h"
#include "kit/core/kit_string.h"
#include "platform/win/input_state.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

SStringW& DefaultIconSkin() {
  static SStringW skin;
  return skin;
}

SStringW Pair(int a, int b) { return U16(std::to_string(a) + "," + std::to_string(b)); }

}  // namespace

SDlgTipChina::SDlgTipChina() : SDlgBase(kTipLayout), icon_skin_(DefaultIconSkin()) {
  SetThemeName(kTipTheme);
  own_tooltip_ = false;
}

SDlgTipChina::SDlgTipChina(std::u16string_view title, std::u16string_view ok_text, std::u16string_view no_text)
    : SDlgTipChina() {
  title_ = SStringW(title);
  ok_text_ = SStringW(ok_text);
  no_text_ = SStringW(no_text);
}

SDlgTipChina::SDlgTipChina(std::u16string_view title, std::u16string_view text1, std::u16string_view text2,
                           std::u16string_view icon_skin, std::u16string_view ok_text, std::u16string_view no_text)
    : SDlgTipChina(title, ok_text, no_text) {
  icon_skin_ = SStringW(icon_skin);
  AddText(text1);
  AddText(text2);
}

SDlgTipChina::~SDlgTipChina() = default;

void SDlgTipChina::SetDefaultIconSkin(std::u16string_view skin) { DefaultIconSkin() = SStringW(skin); }
const SStringW& SDlgTipChina::GetDefaultIconSkin() { return DefaultIconSkin(); }

SDlgTipChina& SDlgTipChina::AddText(std::u16string_view text) {
  runs_.push_back({TipTextRun::kPlain, SStringW(text)});
  return *this;
}
SDlgTipChina& SDlgTipChina::AddHighlightText(std::u16string_view text) {
  runs_.push_back({TipTextRun::kHighlight, SStringW(text)});
  return *this;
}
SDlgTipChina& SDlgTipChina::SetTitle(std::u16string_view title) {
  title_ = SStringW(title);
  return *this;
}
SDlgTipChina& SDlgTipChina::SetIconSkin(std::u16string_view skin) {
  icon_skin_ = SStringW(skin);
  return *this;
}
SDlgTipChina& SDlgTipChina::SetOkText(std::u16string_view text) {
  ok_text_ = SStringW(text);
  return *this;
}
SDlgTipChina& SDlgTipChina::SetNoText(std::u16string_view text) {
  no_text_ = SStringW(text);
  return *this;
}
SDlgTipChina& SDlgTipChina::SetOkHandler(ButtonHandler handler) {
  ok_handler_ = std::move(handler);
  return *this;
}
SDlgTipChina& SDlgTipChina::SetNoHandler(ButtonHandler handler) {
  no_handler_ = std::move(handler);
  return *this;
}
SDlgTipChina& SDlgTipChina::SetCloseHandler(ButtonHandler handler) {
  close_handler_ = std::move(handler);
  return *this;
}
SDlgTipChina& SDlgTipChina::SetCentered() {
  centered_ = true;
  return *this;
}
SDlgTipChina& SDlgTipChina::SetMaxRows(int rows) {
  max_rows_ = rows;
  return *this;
}
SDlgTipChina& SDlgTipChina::SetMaskEnabled(bool enabled) {
  SDlgBase::SetMaskEnabled(enabled);
  return *this;
}
SDlgTipChina& SDlgTipChina::SetEditRows(bool edit_rows) {
  edit_rows_ = edit_rows;
  return *this;
}
SDlgTipChina& SDlgTipChina::SetTopmost(bool topmost) {
  topmost_ = topmost;
  return *this;
}
SDlgTipChina& SDlgTipChina::ResetSizes() {
  min_width_ = 320;
  max_width_ = 800;
  return *this;
}

bool SDlgTipChina::HasRowLimit() const { return max_rows_ != -1 && max_rows_ < static_cast<int>(runs_.size()); }

void SDlgTipChina::Refresh() {
  if (!initialised_) return;
  // The build only adds rows: without this every line would show twice.
  if (wnd_tip_) wnd_tip_->DestroyAllChildren();
  BuildContent();
}

void SDlgTipChina::SetLineText(SWindow* window, std::u16string_view text) {
  window->SetWindowText(text);
  window->SetToolTipText(text);
  window->SetAttribute(u"size", text.empty() ? u"0,0" : u"-1,-1");
}

void SDlgTipChina::SetButtonText(SWindow* button, std::u16string_view text) {
  button->SetWindowText(text);
  button->SetToolTipText(text);
  button->RequestRelayout();
  button->SetVisible(!text.empty(), true);
}

void SDlgTipChina::OnLayoutLoading(pugi::xml_node soui) {
  SDlgBase::OnLayoutLoading(soui);
  const auto fits = [&](const char* name) { return std::string(soui.attribute(name).as_string()) == "-1"; };
  fits_width_ = fits("width");
  fits_height_ = fits("height");
  own_resources_.Load(soui);
}

bool SDlgTipChina::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg == pw::WM_INITDIALOG) {
    OnInitDialog(hwnd, wparam, lparam, result);
    return true;
  }
  return SDlgBase::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
}

void SDlgTipChina::OnInitDialog(HWND hwnd, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  title_name_ = FindChildByName(u"title_name");
  btn_ok_ = FindChildByName2<SButton>(u"btn_ok");
  btn_no_ = FindChildByName2<SButton>(u"btn_no");
  btn_close_ = FindChildByName2<SButton>(u"btn_close");
  img_tip_ = FindChildByName2<SImageWnd>(u"img_tip");
  wnd_bkgnd_ = FindChildByName(u"wnd_bkgnd");
  wnd_tip_ = FindChildByName2<SScrollView>(u"wnd_tip");
  wnd_content_ = FindChildByName(u"wnd_content");
  if (title_name_ && wnd_tip_ && wnd_bkgnd_) {
    BuildContent();
    // The base's start: the mask timer and the init callback.
    SDlgBase::ProcessWindowMessage(hwnd, pw::WM_INITDIALOG, wparam, lparam, result);
    EnsureMinWidth();
    BringToFront();
    initialised_ = true;
    FixHostSize();
  }
  result = 1;
}

void SDlgTipChina::BuildContent() {
  if (!title_name_ || !img_tip_ || !wnd_tip_) return;
  title_name_->SetWindowText(title_);
  if (GetHwnd()) pw::SetWindowTextW(GetHwnd(), title_.c_str());
  img_tip_->SetAttribute(u"skin", icon_skin_);
  if (icon_skin_.empty()) img_tip_->SetAttribute(u"extend", u"0,0,0,0");
  if (centered_) wnd_tip_->SetAttribute(u"gravity", u"center");

  int to_measure = max_rows_ >= 1 ? max_rows_ : static_cast<int>(runs_.size());
  int height_sum = 0, all_rows = 0, widest = 0;
  for (const TipTextRun& run : runs_) {
    SWindow* row = CreateTextRow(run.text, run.kind);
    if (!row) continue;
    const RECT margin = row->GetMargin();
    const SIZE size = sarnovel::MeasureWindowText(row, run.text);
    const int height = size.cy + margin.top + margin.bottom;
    if (to_measure > 0) {
      height_sum += height;
      --to_measure;
    }
    all_rows += height;
    widest = std::max<int>(widest, margin.left + margin.right + size.cx);
  }

  bool sized = true;
  int width = -1, height = -1;
  if (!HasRowLimit()) {
    if (widest > max_width_)
      width = max_width_;
    else
      sized = false;
  } else {
    width = widest > max_width_ ? max_width_ : -1;
    height = height_sum;
  }
  if (sized) {
    wnd_tip_->SetAttribute(u"size", Pair(width, height));
    // The kit's scroll view has no "as wide as the view, as high as the rows" (-2,-1): the
    // view is as wide as the control and as high as all rows, so the rest scrolls.
    if (wnd_tip_->SetAttribute(u"viewSize", u"-2,-1") == E_FAIL) {
      const int scale = std::max(wnd_tip_->GetScale(), 1);
      wnd_tip_->SetAttribute(u"viewSize", Pair(-1, (all_rows * 100 + scale - 1) / scale));
    }
  }

  if (wnd_tip_->GetChildrenCount() == 0) CreateTextRow(std::u16string(28, u' '), TipTextRun::kPlain);
  if (btn_ok_) SetButtonText(btn_ok_, ok_text_);
  if (btn_no_) SetButtonText(btn_no_, no_text_);
  if (no_text_.empty() && btn_no_) btn_no_->SetAttribute(u"display", u"0");
}

SWindow* SDlgTipChina::CreateTextRow(std::u16string_view text, int32_t kind) {
  if (text.empty() || !wnd_tip_) return nullptr;
  const char16_t* align = centered_ ? u"align=\"center\"" : u"align=\"left\"";
  const char16_t* cls = kind == TipTextRun::kHighlight ? u"cls_tip_highline" : u"cls_tip_txt";
  const char16_t* tag = edit_rows_ ? u"edit" : u"window";
  const SStringW xml = SStringW(u"<rows><") + tag + u" class=\"" + cls + u"\" " + align + u"/></rows>";
  const size_t before = wnd_tip_->GetChildrenCount();
  wnd_tip_->CreateChildren(std::u16string_view(xml));
  if (wnd_tip_->GetChildrenCount() == before) return nullptr;
  SWindow* row = wnd_tip_->GetChildren().back();
  row->SetWindowText(text);
  row->SetToolTipText(text);  // a line cut off with "..." shows whole as tool tip
  return row;
}

void SDlgTipChina::FitToContent() {
  if (!GetHwnd() || (!fits_width_ && !fits_height_)) return;
  const SIZE want = GetRoot()->GetDesiredSize(-1, -1);
  RECT rc{};
  pw::GetWindowRect(GetHwnd(), &rc);
  const int cx = fits_width_ ? want.cx : rc.right - rc.left;
  const int cy = fits_height_ ? want.cy : rc.bottom - rc.top;
  if (cx != rc.right - rc.left || cy != rc.bottom - rc.top)
    pw::SetWindowPos(GetHwnd(), nullptr, 0, 0, cx, cy, pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
}

void SDlgTipChina::EnsureMinWidth() {
  if (!wnd_tip_ || !GetHwnd()) return;
  GetRoot()->RequestRelayout();
  FitToContent();
  GetRoot()->UpdateLayout();
  // The root's edge rings (its margin and padding: the shadow) come on top of the minimum.
  const RECT margin = GetRoot()->GetMargin(), padding = GetRoot()->GetPadding();
  const float scaled = static_cast<float>(min_width_) * static_cast<float>(GetScale()) / 100.0f;
  const int needed =
      static_cast<int>(std::floor(scaled + 0.5f)) + margin.left + margin.right + padding.left + padding.right;
  RECT rc{};
  pw::GetWindowRect(GetHwnd(), &rc);
  if (rc.right - rc.left >= needed) return;
  if (wnd_content_) wnd_content_->SetAttribute(u"width", u"-2");
  wnd_tip_->SetAttribute(u"width", u"-2");
  pw::MoveWindow(GetHwnd(), rc.left, rc.top, needed, rc.bottom - rc.top, TRUE);
}

void SDlgTipChina::FixHostSize() {
  if (!wnd_bkgnd_) return;
  // From now on the window keeps its size; the background fills it.
  fits_width_ = fits_height_ = false;
  wnd_bkgnd_->SetAttribute(u"size", u"-2,-2");
}

void SDlgTipChina::BringToFront() {
  if (!GetHwnd()) return;
  CenterWindow(pw::GetParent(GetHwnd()));
  if (!topmost_) return;
  pw::SetForegroundWindow(GetHwnd());
  pw::SetWindowPos(GetHwnd(), pw::HWND_TOPMOST, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE);
}

bool SDlgTipChina::HandleEvent(EventArgs* e) {
  if (e->id == EVT_CMD) {
    if (e->nameFrom == u"btn_close") {
      OnBtnClose();
      return true;
    }
    if (e->nameFrom == u"btn_no") {
      OnBtnNo();
      return true;
    }
    if (e->nameFrom == u"btn_ok") {
      OnBtnOk();
      return true;
    }
  }
  return SDlgBase::HandleEvent(e);
}

void SDlgTipChina::OnButton(const ButtonHandler& handler, int code) {
  if (!handler || handler()) EndDialog(code);
}

}  // namespace SOUI
