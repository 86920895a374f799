/*
 * Breaks a widget's text into lines, measures them and draws them. Attributes set the layout
 * flags; LayoutText reads them with the window text and refills lines_, line_height_ and
 * ellipsized_. GetDesiredSize and OnPaint both call it, so those fields describe whichever width
 * was laid out last. The selection is only a pair of offsets for messages and callers, and plays
 * no part in drawing.
 */
#include "kit/control/rich_edit.h"

#include <algorithm>

#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/layout/layout_units.h"

namespace SOUI {
namespace {

bool IsBreakableAfter(char16_t c) {
  // Spaces end a word; CJK and full-width forms break between any two characters.
  return c == u' ' || c == u'\t' || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || c == u'-' || c == u'/' || c == u'\\';
}

// Pieces that stay together: a word with its trailing breakable character.
std::vector<SStringW> Pieces(std::u16string_view text) {
  // Breakable characters stay at the end of their piece, so joining the pieces gives the text
  // back: "ab cd-ef" becomes "ab ", "cd-" and "ef".
  std::vector<SStringW> out;
  SStringW cur;
  for (char16_t c : text) {
    cur += c;
    if (IsBreakableAfter(c)) out.push_back(std::exchange(cur, {}));
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

IRenderTarget* Scratch() {
  static thread_local CAutoRefPtr<IRenderTarget> rt;  // UI thread only, as widgets are
  // Measuring needs a render target even outside painting, so a 1×1 one is kept. While there are
  // no services or no factory it stays null, and the next call tries again.
  if (!rt) {
    IKitServices* app = KitServices();
    if (app && app->GetRenderFactory()) rt = app->GetRenderFactory()->CreateRenderTarget(1, 1);
  }
  return rt.get();
}

SStringW TrimEnd(SStringW s) {
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.pop_back();
  return s;
}

}  // namespace

SRichEdit::SRichEdit() { focusable_ = true; }

HRESULT SRichEdit::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  auto flag = [&](bool& out) -> HRESULT {
    auto n = ParseInt(value);
    if (!n) return E_FAIL;
    out = *n != 0;
    if (!loading) {
      RequestRelayout();
      Invalidate();
    }
    return S_OK;
  };
  if (EqualsNoCase(name, u"multiLines")) return flag(multi_lines_);
  if (EqualsNoCase(name, u"wordWrap")) {
    word_wrap_set_ = true;
    return flag(word_wrap_);
  }
  if (EqualsNoCase(name, u"dotted")) return flag(dotted_);
  if (EqualsNoCase(name, u"autoFitSize")) return flag(auto_fit_);
  if (EqualsNoCase(name, u"readOnly") || EqualsNoCase(name, u"wantReturn") || EqualsNoCase(name, u"transparent"))
    return S_FALSE;  // always read-only; nothing to take
  if (EqualsNoCase(name, u"sbEnable") || EqualsNoCase(name, u"sbSkin"))
    return S_FALSE;  // it never scrolls: no scroll bar to turn off or to draw
  if (EqualsNoCase(name, u"maxWidth") || EqualsNoCase(name, u"interHeight")) {
    auto v = ParseDouble(value);
    if (!v) return E_FAIL;
    (EqualsNoCase(name, u"maxWidth") ? max_width_dp_ : inter_height_dp_) = *v;
    if (!loading) RequestRelayout();
    return S_OK;
  }
  if (EqualsNoCase(name, u"text") && !loading) {
    SetWindowText(value);
    return S_OK;
  }
  return SWindow::SetAttribute(name, value, loading);
}

void SRichEdit::SetWindowText(std::u16string_view text) {
  if (GetWindowText(true) == text) return;
  SWindow::SetWindowText(text);
  RequestRelayout();
  const LONG len = static_cast<LONG>(text.size());
  // Clamped before the event fires, so a handler that calls GetSel gets offsets inside the new
  // text. An internal change skips only the event.
  sel_.cpMin = std::min(sel_.cpMin, len);
  sel_.cpMax = std::min(sel_.cpMax, len);
  if (internal_change_) return;
  EventArgs e(this, EVT_RE_NOTIFY);
  FireEvent(e);
}

bool SRichEdit::HasFocus() const {
  ISwndContainer* c = GetContainer();
  return c && c->GetFocus() == GetSwnd();
}

bool SRichEdit::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg == EM_EXGETSEL) {
    if (auto* r = reinterpret_cast<CHARRANGE*>(lparam)) *r = sel_;
    result = sel_.cpMax;
    return true;
  }
  if (msg == EM_EXSETSEL) {
    const auto* r = reinterpret_cast<const CHARRANGE*>(lparam);
    if (!r) return true;
    const LONG len = static_cast<LONG>(GetWindowText(true).size());
    if (r->cpMin == 0 && r->cpMax == -1) {
      sel_ = {0, len};
    } else {
      // A negative end means the end of the text. With 5 units, {3, -1} becomes {3, 5}, and {4, 2}
      // is swapped to {2, 4}.
      auto clamp = [len](LONG v) { return v < 0 ? len : std::min(v, len); };
      sel_ = {clamp(r->cpMin), clamp(r->cpMax)};
      if (sel_.cpMin > sel_.cpMax) std::swap(sel_.cpMin, sel_.cpMax);
    }
    result = sel_.cpMax;
    return true;
  }
  return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
}

int SRichEdit::MaxWidthPx() const { return max_width_dp_ > 0 ? ScaleLength(max_width_dp_, GetScale()) : -1; }

SIZE SRichEdit::LayoutText(int width) {
  lines_.clear();
  ellipsized_ = false;
  IRenderTarget* rt = Scratch();
  const SStringW text = GetWindowText();
  if (!rt) return {};
  BeforePaintEx(rt);
  line_height_ = std::max<int>(1, rt->MeasureText(u"Ag").cy);
  const int limit = MaxWidthPx();
  // maxWidth narrows a wider width and also stands in when the caller has none, so unconstrained
  // measuring can still wrap.
  if (limit > 0 && (width <= 0 || width > limit)) width = limit;
  const bool wrap = multi_lines_ && (word_wrap_set_ ? word_wrap_ : true);
  auto measure = [&](std::u16string_view s) { return static_cast<int>(rt->MeasureText(s).cx); };

  std::vector<SStringW> paragraphs;
  if (multi_lines_) {
    for (auto p : Split(text, u'\n')) {
      SStringW line(p);
      if (!line.empty() && line.back() == u'\r') line.pop_back();
      paragraphs.push_back(line);
    }
  } else {
    SStringW one = text;
    std::replace(one.begin(), one.end(), u'\n', u' ');
    paragraphs.push_back(one);
  }
  for (const SStringW& para : paragraphs) {
    if (!wrap || width <= 0) {
      lines_.push_back(para);
      continue;
    }
    SStringW line;
    for (const SStringW& piece : Pieces(para)) {
      // Trailing blanks don't count against the width. At 10 px a character and width 50, "hello "
      // fits (50 px trimmed), then "world" starts a new line because both need 110.
      if (line.empty() || measure(TrimEnd(line + piece)) <= width) {
        line += piece;
      } else {
        lines_.push_back(TrimEnd(line));
        line = piece;
      }
      // A piece wider than the line breaks between characters.
      while (measure(TrimEnd(line)) > width && line.size() > 1) {
        // At least one unit goes out and one stays for the next pass, so the loop ends even when a
        // single character is too wide. With width 50, "abcdefgh" at 10 px each splits into
        // "abcde" and "fgh".
        size_t n = line.size() - 1;
        while (n > 1 && measure(line.substr(0, n)) > width) --n;
        lines_.push_back(line.substr(0, n));
        line = line.substr(n);
      }
    }
    // An empty paragraph has no pieces but still adds a line here, so blank lines keep their
    // height.
    lines_.push_back(TrimEnd(line));
  }
  if (!multi_lines_ && dotted_ && width > 0 && !lines_.empty() && measure(lines_[0]) > width) {
    // If not even the ellipsis fits, cut ends up empty and the line is "…" alone.
    SStringW cut = lines_[0];
    while (!cut.empty() && measure(cut + u"…") > width) cut.pop_back();
    lines_[0] = cut + u"…";
    ellipsized_ = true;
  }
  SIZE size{0, 0};
  for (const SStringW& l : lines_) {
    // A script drawn in a taller fallback face (Thai) needs more than "Ag" does.
    const SIZE line = rt->MeasureText(l);
    size.cx = std::max<LONG>(size.cx, line.cx);
    line_height_ = std::max<int>(line_height_, line.cy);
  }
  const int gap = ScaleLength(inter_height_dp_, GetScale());
  const int n = static_cast<int>(lines_.size());
  // Every line takes the tallest line's height, with gaps only in between: 3 lines of 20 px with a
  // gap of 4 need 3 * 20 + 2 * 4 = 68.
  size.cy = n * line_height_ + std::max(0, n - 1) * gap;
  return size;
}

SIZE SRichEdit::GetDesiredSize(int width_hint, int height_hint) {
  if (!auto_fit_) return SWindow::GetDesiredSize(width_hint, height_hint);
  const RECT pad = GetPadding(), mar = GetMargin();
  const int extra_w = pad.left + pad.right + mar.left + mar.right;
  const int extra_h = pad.top + pad.bottom + mar.top + mar.bottom;
  // Padding and margin come off the hint and are added back to the result: a hint of 200 with 20
  // px of extras lays the text out in 180. Without a hint, -1 stands for no width.
  const SIZE text = LayoutText(width_hint > 0 ? width_hint - extra_w : -1);
  return {text.cx + extra_w, text.cy + extra_h};
}

void SRichEdit::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt, true);
  const RECT content = GetContentRect();
  // Laid out again because the final content width may differ from the one GetDesiredSize measured
  // for, whose lines are still in lines_.
  LayoutText(content.right - content.left);
  BeforePaintEx(rt);
  const int gap = ScaleLength(inter_height_dp_, GetScale());
  int y = content.top;
  for (const SStringW& line : lines_) {
    RECT r{content.left, y, content.right, y + line_height_};
    rt->DrawText(line, &r, DT_SINGLELINE | DT_NOPREFIX | (GetTextAlign() & (DT_CENTER | DT_RIGHT)));
    y += line_height_ + gap;
    if (y >= content.bottom) break;
  }
}

}  // namespace SOUI
