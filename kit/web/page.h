// A page as the engine shows it: the HTML subset read in one pass (page_parse.cc) into
// blocks of styled text runs, laid out with the kit's fonts at the engine's DPI and drawn
// with the kit's render target.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/render/render_types.h"

namespace kit_web {

using SOUI::POINT;
using SOUI::RECT;
using SOUI::SIZE;

struct Action {
  std::string href;
  std::string target;
  std::string onclick;
  bool button = false;
};

struct Run {
  std::u16string text;  // "\n" alone is a line break
  bool bold = false;
  bool italic = false;
  int action = -1;  // index into PageDoc::actions
};

enum class BlockKind { kH1, kH2, kH3, kText, kListItem, kIframe, kImg };

struct Block {
  BlockKind kind = BlockKind::kText;
  std::vector<Run> runs;
  std::string src;  // iframe and img
  int width = 0;    // attributes in CSS pixels, 0 when not given
  int height = 0;
  int depth = 0;  // list nesting
};

struct PageDoc {
  std::vector<Block> blocks;
  std::vector<Action> actions;
  int style_width = 0;  // the body's style width/height in CSS pixels, 0 when not given
  int style_height = 0;
};

PageDoc ParsePage(std::string_view html);
// Reads "width:Npx;height:Npx" (other declarations ignored) into the page's style size.
void ApplyBodyStyle(std::string_view style, PageDoc* doc);

struct PlacedText {
  RECT rect;
  std::u16string_view text;  // into the laid-out page's runs: valid while that page is kept
  int font = 0;
  int action = -1;
  bool button = false;
};

struct PlacedBox {
  RECT rect;
  size_t block = 0;
  SOUI::CAutoRefPtr<SOUI::IBitmap> image;  // img only
};

class PageLayout {
 public:
  // `images` gives the decoded picture of each img block (null when not loaded).
  void Lay(const PageDoc& doc, int width, int dpi_percent, SOUI::IRenderFactory* factory,
           const std::vector<SOUI::CAutoRefPtr<SOUI::IBitmap>>& images);
  // Draws with the page's top-left at `origin`.
  void Paint(SOUI::IRenderTarget* rt, POINT origin) const;
  // The action under a point in page coordinates, or -1.
  int ActionAt(POINT pt) const;
  SIZE LaidSize() const { return size_; }
  const std::vector<PlacedText>& texts() const { return texts_; }
  const std::vector<PlacedBox>& boxes() const { return boxes_; }

 private:
  std::vector<SOUI::CAutoRefPtr<SOUI::IFont>> fonts_;
  std::vector<PlacedText> texts_;
  std::vector<PlacedBox> boxes_;
  SIZE size_{0, 0};
};

}  // namespace kit_web
