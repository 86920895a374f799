/*
 * Turns a parsed page into rectangles for its texts, frames and pictures, then draws them and
 * finds the action under a point. One pass moves down the blocks and fills lists of fonts, texts
 * and boxes; painting and hit testing only read those lists, so the layout has to run first.
 * Placed texts are views into the document's runs, so the document must stay alive and unchanged
 * while the layout is in use.
 */
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "kit/values/font_desc.h"
#include "kit/web/page.h"
#include "kit/web/wke_text.h"

namespace kit_web {
namespace {

using SOUI::CAutoRefPtr;
using SOUI::IFont;
using SOUI::IRenderTarget;

// CSS pixels at 100 %: text size and the space around blocks of each kind.
constexpr int kTextPx = 16;
constexpr int kMarginPx = 8;
constexpr int kListIndentPx = 24;
constexpr int kButtonPadX = 6;
constexpr int kButtonPadY = 3;
constexpr SOUI::COLORREF kTextColor = SOUI::RGBA(0x20, 0x20, 0x20, 0xFF);
constexpr SOUI::COLORREF kLinkColor = SOUI::RGBA(0x00, 0x00, 0xEE, 0xFF);
constexpr SOUI::COLORREF kButtonFace = SOUI::RGBA(0xE8, 0xE8, 0xE8, 0xFF);

int HeadingPx(BlockKind kind) {
  switch (kind) {
    case BlockKind::kH1:
      return 32;
    case BlockKind::kH2:
      return 24;
    case BlockKind::kH3:
      return 19;
    default:
      return kTextPx;
  }
}

}  // namespace

// `width` is in device pixels, while sizes from the page and the constants above are CSS pixels
// and go through scale(). `images` is indexed by block number and may be shorter than the blocks.
void PageLayout::Lay(const PageDoc& doc, int width, int dpi_percent, SOUI::IRenderFactory* factory,
                     const std::vector<CAutoRefPtr<SOUI::IBitmap>>& images) {
  fonts_.clear();
  texts_.clear();
  boxes_.clear();
  // Integer division rounds down: 19 at 125 % gives 2375 / 100 = 23.
  auto scale = [dpi_percent](int css) { return css * dpi_percent / 100; };
  CAutoRefPtr<IRenderTarget> measure = factory->CreateRenderTarget(1, 1);
  std::vector<std::pair<SOUI::FontDesc, int>> known;
  // Gives the index in fonts_ of a font with this look, creating it on first use. Four sizes and
  // eight styles allow at most 32 fonts, so a linear search will do.
  auto font_for = [&](int px, bool bold, bool italic, bool underline) {
    SOUI::FontDesc desc;
    desc.face = u"Arial";
    desc.size = scale(px);
    desc.weight = bold ? 700 : 400;
    desc.italic = italic;
    desc.underline = underline;
    for (const auto& [d, index] : known)
      if (d == desc) return index;
    fonts_.push_back(factory->CreateFont(desc));
    known.emplace_back(desc, static_cast<int>(fonts_.size()) - 1);
    return static_cast<int>(fonts_.size()) - 1;
  };

  // A word's width is the sum of its characters' widths, each character measured once per font
  // and layout: a page of many distinct words (numbers, names) measures only its alphabet.
  struct FontMetrics {
    std::unordered_map<char32_t, int> widths;
    int height = -1;
  };
  std::vector<FontMetrics> metrics;
  auto measure_word = [&](int font, std::u16string_view word) {
    if (metrics.size() <= static_cast<size_t>(font)) metrics.resize(static_cast<size_t>(font) + 1);
    FontMetrics& m = metrics[static_cast<size_t>(font)];
    bool selected = false;
    // Selects the font only when something must be measured; a word whose characters are all known
    // never touches the target.
    auto select = [&] {
      if (!selected) measure->SelectFont(fonts_[static_cast<size_t>(font)].get());
      selected = true;
    };
    if (m.height < 0) {
      select();
      m.height = measure->MeasureText(u"Ag").cy;
    }
    int total = 0;
    for (size_t i = 0; i < word.size(); ++i) {
      const bool pair = word[i] >= 0xD800 && word[i] <= 0xDBFF && i + 1 < word.size();
      const std::u16string_view unit = word.substr(i, pair ? 2 : 1);
      // A surrogate pair counts as one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      const char32_t key =
          pair ? 0x10000 + ((static_cast<char32_t>(word[i]) - 0xD800) << 10) + (word[i + 1] - 0xDC00) : word[i];
      if (pair) ++i;
      auto it = m.widths.find(key);
      if (it == m.widths.end()) {
        select();
        it = m.widths.emplace(key, measure->MeasureText(std::u16string(unit)).cx).first;
      }
      total += it->second;
    }
    return SIZE{total, m.height};
  };
  const int margin = scale(kMarginPx);
  int y = margin;
  int widest = 0;
  for (size_t bi = 0; bi < doc.blocks.size(); ++bi) {
    const Block& block = doc.blocks[bi];
    const int left = margin + scale(kListIndentPx) * block.depth;
    if (block.kind == BlockKind::kIframe || block.kind == BlockKind::kImg) {
      const SOUI::IBitmap* img = bi < images.size() ? images[bi].get() : nullptr;
      // A size of 0 means none was given: the bitmap's own size comes next, then 300 x 150 for a
      // frame and 0 for a picture. Width and height are chosen apart, so width 100 on a 50 x 40
      // bitmap gives 100 x 40.
      int w = block.width ? block.width : img ? img->Width() : block.kind == BlockKind::kIframe ? 300 : 0;
      int h = block.height ? block.height : img ? img->Height() : block.kind == BlockKind::kIframe ? 150 : 0;
      PlacedBox box{RECT{left, y, left + scale(w), y + scale(h)}, bi, {}};
      if (bi < images.size()) box.image = images[bi];
      boxes_.push_back(box);
      widest = std::max(widest, box.rect.right);
      y = box.rect.bottom + margin;
      continue;
    }
    const int px = HeadingPx(block.kind);
    const int right = std::max(left + 1, width - margin);
    int x = left;
    int line_top = y;
    // Starts at 20 for 16-pixel text and only grows within a block, so a tall button also spaces
    // the lines after it.
    int line_height = scale(px) * 5 / 4;
    if (block.kind == BlockKind::kListItem) {
      int f = font_for(px, false, false, false);
      measure->SelectFont(fonts_[static_cast<size_t>(f)].get());
      // The bullet hangs in the indent: at 100 % and depth 1, left is 32 and the bullet covers 18
      // to 32.
      texts_.push_back(PlacedText{RECT{left - scale(14), y, left, y + line_height}, u"\u2022", f, -1, false});
    }
    for (const Run& run : block.runs) {
      if (run.text == u"\n") {
        x = left;
        line_top += line_height;
        continue;
      }
      const bool button = run.action >= 0 && doc.actions[static_cast<size_t>(run.action)].button;
      const bool link = run.action >= 0 && !button;
      int f = font_for(px, run.bold, run.italic, link);
      // Words wrap at spaces; a button's text stays on one line inside its frame. The words of
      // a run that share a line are placed as one text.
      size_t start = 0;
      int joined = -1;  // index in texts_ of this run's text on the current line
      while (start < run.text.size()) {
        size_t end = button ? run.text.size() : run.text.find(u' ', start);
        // A word keeps the space after it: "ab cd" splits into "ab " and "cd". For a button, end
        // lies one past the text; substr clamps it and the loop ends after one round.
        end = end == std::u16string::npos ? run.text.size() : end + 1;
        const std::u16string_view w = std::u16string_view(run.text).substr(start, end - start);
        start = end;
        SIZE size = measure_word(f, w);
        int pad_x = button ? scale(kButtonPadX) : 0;
        int pad_y = button ? scale(kButtonPadY) : 0;
        int box_w = size.cx + 2 * pad_x;
        // Without x > left, a word wider than the line would leave an empty line above it.
        if (x > left && x + box_w > right) {
          x = left;
          line_top += line_height;
          joined = -1;
        }
        if (x == left && w == u" ") continue;
        line_height = std::max(line_height, size.cy + 2 * pad_y);
        if (joined >= 0 && !button) {
          // A run's words are neighbours in run.text, so a longer view takes in the next one
          // without copying.
          PlacedText& t = texts_[static_cast<size_t>(joined)];
          t.rect.right += box_w;
          t.rect.bottom = std::max(t.rect.bottom, line_top + size.cy);
          t.text = std::u16string_view(t.text.data(), t.text.size() + w.size());  // the run's next word
        } else {
          joined = static_cast<int>(texts_.size());
          texts_.push_back(
              PlacedText{RECT{x, line_top, x + box_w, line_top + size.cy + 2 * pad_y}, w, f, run.action, button});
        }
        x += box_w;
        widest = std::max(widest, x);
      }
    }
    y = line_top + line_height + margin;
  }
  // y already includes the bottom margin; the right one is added here.
  size_ = SIZE{widest + margin, doc.blocks.empty() ? 0 : y};
}

// Adds `origin` to the stored rectangles and skips texts wholly outside the clip box. Pictures are
// drawn after the texts and so lie over them.
void PageLayout::Paint(IRenderTarget* rt, POINT origin) const {
  const RECT clip = rt->GetClipBox();
  for (const PlacedText& t : texts_) {
    RECT r{t.rect.left + origin.x, t.rect.top + origin.y, t.rect.right + origin.x, t.rect.bottom + origin.y};
    if (r.bottom <= clip.top || r.top >= clip.bottom || r.right <= clip.left || r.left >= clip.right) continue;
    if (t.button) {
      rt->FillRoundRect(r, POINT{3, 3}, kButtonFace);
      rt->DrawRoundRect(r, POINT{3, 3});
    }
    rt->SelectFont(fonts_[static_cast<size_t>(t.font)].get());
    rt->SetTextColor(t.action >= 0 && !t.button ? kLinkColor : kTextColor);
    rt->DrawText(t.text, &r, SOUI::DT_SINGLELINE | SOUI::DT_CENTER | SOUI::DT_VCENTER | SOUI::DT_NOCLIP);
  }
  for (const PlacedBox& b : boxes_) {
    if (!b.image) continue;
    RECT r{b.rect.left + origin.x, b.rect.top + origin.y, b.rect.right + origin.x, b.rect.bottom + origin.y};
    rt->DrawBitmapEx(r, b.image.get(), nullptr, SOUI::MAKELONG_EXPAND(SOUI::EM_STRETCH, SOUI::kFilterHigh));
  }
}

// `pt` is in page coordinates, without the origin that Paint adds. Right and bottom edges are
// exclusive, so texts that touch never both match; -1 means no action.
int PageLayout::ActionAt(POINT pt) const {
  for (const PlacedText& t : texts_) {
    if (t.action >= 0 && pt.x >= t.rect.left && pt.x < t.rect.right && pt.y >= t.rect.top && pt.y < t.rect.bottom)
      return t.action;
  }
  return -1;
}

}  // namespace kit_web
