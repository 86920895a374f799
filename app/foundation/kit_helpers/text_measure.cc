/*
 * Measures text with a widget's own font and drawing flags, and cuts texts and paths to a width
 * with "...". PreparedTarget makes a fresh render target and lets the widget set it up. The sizes
 * then come from MeasureOn, which uses the widget's DrawText, while the shortening functions
 * mostly ask the target's MeasureText about one candidate after another. Candidates are measured
 * whole, dots included, and cut at the offsets CodePointEnds returns, so surrogate pairs stay
 * together. No state is kept between calls.
 */
#include "app/foundation/kit_helpers/text_measure.h"

#include <vector>

#include "kit/app/application.h"

namespace sarnovel {
namespace {

using SOUI::CAutoRefPtr;
using SOUI::IRenderTarget;
using SOUI::SWindow;

constexpr int kMeasureExtent = 10000;
// Masked out of the widget's flags in MeasureOn, so centred or bottom-aligned widgets measure like
// left and top aligned ones.
constexpr SOUI::UINT kAlignBits = 0xF;  // DT_CENTER, DT_RIGHT, DT_VCENTER, DT_BOTTOM
constexpr std::u16string_view kEllipsis = u"...";

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Where each code point of the text ends: a prefix of k code points is text.substr(0, ends[k-1]).
std::vector<size_t> CodePointEnds(std::u16string_view text) {
  // For u"a\U0001F600b" the units are a, high, low, b and the ends are 1, 3, 4. A surrogate
  // without its partner counts as a code point of its own, so the loop always advances and the
  // last end equals text.size().
  std::vector<size_t> ends;
  for (size_t i = 0; i < text.size();) {
    i += (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) ? 2 : 1;
    ends.push_back(i);
  }
  return ends;
}

// Null without an application or a widget. Callers test the result before they touch the window,
// which is how a null widget gets through the shortening functions.
CAutoRefPtr<IRenderTarget> PreparedTarget(SWindow* window) {
  SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
  if (!app || !window) return {};
  CAutoRefPtr<IRenderTarget> rt = app->GetRenderFactory()->CreateRenderTarget(0, 0);
  if (rt) window->BeforePaintEx(rt.get());
  return rt;
}

int Width(const platform::RECT& r) { return r.right - r.left; }

// DT_CALCRECT makes DrawText write the text's extent back into rect instead of drawing. The size
// is taken as right minus left and bottom minus top, so it doesn't depend on where the rectangle
// ends up.
platform::SIZE MeasureOn(IRenderTarget* rt, SWindow* window, std::u16string_view text, bool single_line) {
  if (!rt || !window || text.empty()) return {0, 0};
  platform::RECT rect{0, 0, kMeasureExtent, kMeasureExtent};
  if (!single_line) rect.right = Width(window->GetContentRect());
  window->DrawText(rt, text, &rect, SOUI::DT_CALCRECT | (window->GetTextAlign() & ~kAlignBits));
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// Only four zeros select the content width: {0, 0, 0, 20} is a rectangle of width 0, and nothing
// wider than that fits it.
int AvailableWidth(SWindow* window, const platform::RECT& rect) {
  const bool empty = rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0;
  return empty ? Width(window->GetContentRect()) : Width(rect);
}

// The longest prefix of `text` (in whole code points) followed by "..." whose width fits,
// trying from one code point short of the whole text down to none; empty when nothing fits.
std::u16string PrefixWithEllipsis(IRenderTarget* rt, std::u16string_view text, int width) {
  const std::vector<size_t> ends = CodePointEnds(text);
  // For "abcd" the candidates are "abc...", "ab...", "a..." and "...". The whole text is never
  // tried, because callers come here once they have decided to shorten. An empty text has no ends
  // and gives an empty result without a measurement.
  for (size_t j = ends.size(); j-- > 0;) {
    std::u16string candidate(text.substr(0, j == 0 ? 0 : ends[j - 1]));
    candidate.append(kEllipsis);
    if (rt->MeasureText(candidate).cx <= width) return candidate;
  }
  return {};
}

}  // namespace

platform::SIZE MeasureWindowText(SWindow* window, std::u16string_view text) {
  return MeasureWindowTextEx(window, text, true);
}

platform::SIZE MeasureWindowTextEx(SWindow* window, std::u16string_view text, bool single_line) {
  // Checked before PreparedTarget so that no render target is made for nothing.
  if (text.empty() || !window) return {0, 0};
  CAutoRefPtr<IRenderTarget> rt = PreparedTarget(window);
  return MeasureOn(rt.get(), window, text, single_line);
}

platform::SIZE MeasureTextWithTarget(CAutoRefPtr<IRenderTarget> target, SWindow* window, std::u16string_view text) {
  return MeasureTextWithTargetEx(std::move(target), window, text, true);
}

platform::SIZE MeasureTextWithTargetEx(CAutoRefPtr<IRenderTarget> target, SWindow* window, std::u16string_view text,
                                       bool single_line) {
  return MeasureOn(target.get(), window, text, single_line);
}

std::u16string CompactPathForWindow(SWindow* window, std::u16string_view path) {
  CAutoRefPtr<IRenderTarget> rt = PreparedTarget(window);
  // Must stay ahead of the GetContentRect call, since rt is also null when window is.
  if (!rt) return std::u16string(path);
  const int width = Width(window->GetContentRect());
  if (rt->MeasureText(path).cx <= width) return std::u16string(path);

  // The first character decides for the whole path: after a leading '/', a backslash is part of a
  // name.
  const bool posix = !path.empty() && path[0] == u'/';
  auto is_sep = [posix](char16_t c) { return c == u'/' || (!posix && c == u'\\'); };
  size_t name_sep = std::u16string_view::npos;
  for (size_t i = path.size(); i-- > 0;) {
    if (is_sep(path[i])) {
      name_sep = i;
      break;
    }
  }
  if (name_sep != std::u16string_view::npos) {
    const std::u16string_view tail = path.substr(name_sep);  // the separator and the name
    // Keep the folders up to each separator before the name, the nearest cut first.
    for (size_t k = name_sep; k-- > 0;) {
      if (!is_sep(path[k])) continue;
      std::u16string candidate(path.substr(0, k + 1));
      candidate.append(kEllipsis).append(tail);
      if (rt->MeasureText(candidate).cx <= width) return candidate;
    }
    std::u16string bare(kEllipsis);
    bare.append(tail);
    if (rt->MeasureText(bare).cx <= width) return bare;
  }
  const std::u16string_view name = name_sep == std::u16string_view::npos ? path : path.substr(name_sep + 1);
  return PrefixWithEllipsis(rt.get(), name, width);
}

std::u16string EllipsisEnd(SWindow* window, std::u16string_view text, const platform::RECT& rect) {
  CAutoRefPtr<IRenderTarget> rt = PreparedTarget(window);
  if (!rt) return std::u16string(text);
  const int width = AvailableWidth(window, rect);
  bool reached = false;
  // Stops at the first prefix that reaches the width, so a long text isn't measured to its end
  // just to learn that it must be cut.
  for (size_t end : CodePointEnds(text)) {
    if (rt->MeasureText(text.substr(0, end)).cx >= width) {
      reached = true;
      break;
    }
  }
  if (!reached) return std::u16string(text);
  return PrefixWithEllipsis(rt.get(), text, width);
}

std::u16string EllipsisKeepExtension(SWindow* window, std::u16string_view text, const platform::RECT& rect) {
  CAutoRefPtr<IRenderTarget> rt = PreparedTarget(window);
  if (!rt) return std::u16string(text);
  const int width = AvailableWidth(window, rect);
  if (MeasureOn(rt.get(), window, text, true).cx <= width) return std::u16string(text);
  // The last dot counts: "archive.tar.gz" keeps ".gz". In ".profile" the dot is at 0, the base is
  // empty, and a text too wide for the rectangle gives an empty result.
  const size_t dot = text.rfind(u'.');
  if (dot == std::u16string_view::npos) return EllipsisEnd(window, text, platform::RECT{});

  const std::u16string_view base = text.substr(0, dot), extension = text.substr(dot);
  std::u16string kept;
  // The base grows by one code point at a time and kept holds the last candidate that fitted. If
  // the first one is already too wide, kept is still empty.
  for (size_t end : CodePointEnds(base)) {
    std::u16string candidate(base.substr(0, end));
    candidate.append(u"... ").append(extension);
    if (MeasureOn(rt.get(), window, candidate, true).cx > width) break;
    kept = std::move(candidate);
  }
  return kept;
}

std::u16string EllipsisMiddle(std::u16string_view text, SWindow* window, const platform::RECT& rect) {
  CAutoRefPtr<IRenderTarget> rt = PreparedTarget(window);
  if (!rt) return std::u16string(text);
  const int width = AvailableWidth(window, rect);
  // Strictly less: a text exactly as wide as the rectangle is shortened.
  if (rt->MeasureText(text).cx < width) return std::u16string(text);
  const int ellipsis = rt->MeasureText(kEllipsis).cx;
  // Also guarantees that the trimming loop at the end can finish, because bare dots fit.
  if (ellipsis > width) return {};

  // Head and tail are measured as the pieces they become (not as the sum of single
  // characters, which kerning and rounding make differ), so the result fits.
  int rest = width - ellipsis;
  const std::vector<size_t> ends = CodePointEnds(text);
  size_t head = 0;  // units
  for (size_t end : ends) {
    if (rt->MeasureText(text.substr(0, end)).cx * 2 > rest) break;
    head = end;
  }
  if (head > 0) rest -= rt->MeasureText(text.substr(0, head)).cx;
  size_t tail = text.size();  // tail starts here
  for (size_t k = ends.size(); k-- > 0;) {
    const size_t start = k == 0 ? 0 : ends[k - 1];
    // The start < head test keeps the tail from repeating characters the head already holds.
    if (start < head || rt->MeasureText(text.substr(start)).cx > rest) break;
    tail = start;
  }
  auto joined = [&] {
    std::u16string out(text.substr(0, head));
    out.append(kEllipsis).append(text.substr(tail));
    return out;
  };
  std::u16string out = joined();
  // The joined text may still come out a pixel wider than its pieces: give up characters
  // from the longer side until it fits.
  while (rt->MeasureText(out).cx > width && (head > 0 || tail < text.size())) {
    // Ties go to the tail. Each pass drops one whole code point from one side, so head and tail
    // stay on code point boundaries.
    if (text.size() - tail >= head && tail < text.size()) {
      tail += (IsHigh(text[tail]) && tail + 1 < text.size() && IsLow(text[tail + 1])) ? 2 : 1;
    } else {
      head -= (head >= 2 && IsLow(text[head - 1]) && IsHigh(text[head - 2])) ? 2 : 1;
    }
    out = joined();
  }
  return out;
}

const char16_t* CharNextW(const char16_t* p) {
  if (!p || *p == u'\0') return p;
  // p[1] can be read because p[0] is not the terminator; at worst it is the terminator itself,
  // which is no low surrogate.
  return (IsHigh(p[0]) && IsLow(p[1])) ? p + 2 : p + 1;
}

const char16_t* CharPrevW(const char16_t* start, const char16_t* p) {
  if (!start || !p || p <= start) return start;
  // The distance check comes first so that p[-2] is not read from before start.
  return (p - start >= 2 && IsLow(p[-1]) && IsHigh(p[-2])) ? p - 2 : p - 1;
}

}  // namespace sarnovel
