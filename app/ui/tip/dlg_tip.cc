#include "app/ui/tip/dlg_tip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "kit/core/kit_string.h"
#include "kit/host/centering.h"
#include "kit/layout/layout_units.h"
#include "platform/win/input_state.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

SStringW& DefaultIconSkin() {
  static SStringW skin;
  return skin;
}

// A length of `px` at `scale` in dp: it reads back as the same px and follows a scale change.
SStringW Dp(int px, int scale) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4fdp", px * 100.0 / scale);
  return U16(text);
}

constexpr LONG kNoBound = 1 << 20;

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

  text_rows_.clear();
  for (const TipTextRun& run : runs_)
    if (SWindow* row = CreateTextRow(run.text, run.kind)) text_rows_.push_back(row);
  FitText();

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

int SDlgTipChina::ChromeWidth() const {
  // The rings around the view up to the root, and the icon beside it.
  int width = 0;
  for (SWindow* w = wnd_tip_; w; w = w->GetParent()) {
    if (w != wnd_tip_) {
      const RECT margin = w->GetMargin(), padding = w->GetPadding();
      width += margin.left + margin.right + padding.left + padding.right;
    }
    if (w == GetRoot()) break;
    const RECT extend = w->GetBoxChild().extend;
    width += extend.left + extend.right;
  }
  if (img_tip_ && img_tip_->GetParent() == wnd_tip_->GetParent() && img_tip_->IsDisplay()) {
    const BoxChild icon = img_tip_->GetBoxChild();
    width += icon.extend.left + icon.extend.right +
             (icon.width.mode == 0 ? icon.width.length.ToPixel(GetScale()) : icon.content.cx);
  }
  return width;
}

RECT SDlgTipChina::WorkArea() const {
  const HWND hwnd = GetHwnd();
  HWND owner = hwnd ? pw::GetParent(hwnd) : nullptr;
  if (!owner && hwnd) owner = pw::GetWindow(hwnd, pw::GW_OWNER);
  RECT work{0, 0, kNoBound, kNoBound};
  CenteringWorkArea(hwnd, owner, &work);
  return work;
}

void SDlgTipChina::FitText() {
  if (!wnd_tip_ || text_rows_.empty()) return;
  const int scale = std::max(GetScale(), 1);
  for (SWindow* row : text_rows_) row->SetAttribute(u"size", u"-1,-1");
  const RECT work = WorkArea();
  // The view is at most max width wide, and no wider than the work area leaves beside the
  // dialog's own edges; a row wider than the view wraps, a long word (a path) inside itself.
  const int bound = std::max(1, std::min(MaxWidthPx(), (work.right - work.left) - ChromeWidth()));
  int widest = 0;
  for (SWindow* row : text_rows_) widest = std::max<int>(widest, row->GetDesiredSize(-1, -1).cx);
  // Sizes the rows for a view `width` px wide; answers the height of all rows, and of the rows
  // a row limit shows, each at one line.
  const auto fit_rows = [&](int width, int* limited) {
    int all = 0, to_measure = max_rows_ >= 1 ? max_rows_ : static_cast<int>(text_rows_.size());
    *limited = 0;
    for (SWindow* row : text_rows_) {
      const SIZE line = row->GetDesiredSize(-1, -1);
      int height = line.cy;
      if (line.cx > width) {
        row->SetAttribute(u"multiLines", u"1");
        if (edit_rows_) {
          // An edit sizes itself to its wrapped lines only when asked, and "dotted" keeps it to one.
          row->SetAttribute(u"autoFitSize", u"1");
          row->SetAttribute(u"dotted", u"0");
        }
        height = row->GetDesiredSize(width, -1).cy;
        row->SetAttribute(u"size", u"-2," + Dp(height, scale));
      }
      all += height;
      if (to_measure-- > 0) *limited += line.cy;
    }
    return all;
  };
  bool wide = widest > bound;
  int width = wide ? bound : widest, limited = 0;
  int all = fit_rows(width, &limited);

  // The view's height: the rows (under a row limit, the rows it shows), and no taller than the
  // work area leaves below and above it; the rest scrolls.
  wnd_tip_->SetAttribute(u"size", wide ? ViewWidth(width, scale) + u",-1" : SStringW(u"-1,-1"));
  const int chrome_h = GetRoot()->GetDesiredSize(-1, -1).cy - wnd_tip_->GetDesiredSize(-1, -1).cy;
  const int most = std::max(1, (work.bottom - work.top) - chrome_h);
  const bool scrolls = HasRowLimit() || all > most;
  if (scrolls) {
    // The bar takes its width from the rows.
    const int bar = wnd_tip_->BarWidth();
    if (!wide && all > most) {
      width = std::min(widest + bar, bound);
      wide = true;
    }
    if (wide) all = fit_rows(width - bar, &limited);
  }
  if (!wide && !scrolls) {
    // It fits as laid out: the view keeps its own size.
    if (view_sized_) wnd_tip_->SetAttribute(u"size", u"-1,-1");
    view_sized_ = false;
    return;
  }
  view_sized_ = true;
  const SStringW w = wide ? ViewWidth(width, scale) : SStringW(u"-1");
  const SStringW h = scrolls ? Dp(std::min(HasRowLimit() ? limited : all, most), scale) : SStringW(u"-1");
  wnd_tip_->SetAttribute(u"size", w + u"," + h);
  // The kit's scroll view has no "as wide as the view, as high as the rows" (-2,-1): the view is
  // as wide as the control and as high as all rows (in px at 100 %), so the rest scrolls.
  if (wnd_tip_->SetAttribute(u"viewSize", u"-2,-1") == E_FAIL)
    wnd_tip_->SetAttribute(u"viewSize",
                           scrolls ? U16("-1," + std::to_string((all * 100 + scale - 1) / scale)) : SStringW(u"-1,-1"));
}

int SDlgTipChina::MaxWidthPx() const {
  // A length as the layout's lengths are: in the default unit.
  const auto length = ParseLayoutSize(U16(std::to_string(max_width_)));
  return length ? length->ToPixel(GetScale()) : max_width_;
}

SStringW SDlgTipChina::ViewWidth(int px, int scale) const {
  // The max width as it is given when the view takes it whole.
  return px == MaxWidthPx() ? U16(std::to_string(max_width_)) : Dp(px, scale);
}

void SDlgTipChina::ApplyDpiScale(int scale, const RECT& target) {
  const int before = GetScale();
  SDlgBase::ApplyDpiScale(scale, target);
  if (GetScale() == before || !wnd_tip_ || !GetHwnd()) return;
  // The rows wrap anew in the new scale's font; an open dialog takes the body's new size.
  if (!initialised_ || !wnd_bkgnd_) {
    FitText();  // the window fits itself in OnInitDialog
    return;
  }
  const bool was_sized = view_sized_;
  wnd_bkgnd_->SetAttribute(u"size", u"-1,-1");  // measured as laid out, not as the window
  FitText();
  if (!was_sized && !view_sized_) {
    // Nothing wraps or scrolls: the body keeps the scaled window, as every dialog does.
    wnd_bkgnd_->SetAttribute(u"size", u"-2,-2");
    return;
  }
  fits_width_ = fits_height_ = true;
  // Fitted to the body, and no narrower than the minimum at the new scale.
  EnsureMinWidth();
  FixHostSize();
  RECT rc{};
  pw::GetWindowRect(GetHwnd(), &rc);
  const RECT work = WorkArea();
  const int left = std::clamp<int>(rc.left, work.left, std::max<int>(work.left, work.right - (rc.right - rc.left)));
  const int top = std::clamp<int>(rc.top, work.top, std::max<int>(work.top, work.bottom - (rc.bottom - rc.top)));
  if (left != rc.left || top != rc.top)
    pw::SetWindowPos(GetHwnd(), nullptr, left, top, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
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
