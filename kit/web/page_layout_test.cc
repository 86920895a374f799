// The page reader and layout against file pairs in testdata/layout: NAME.html is read and laid
// out, and the page's boxes and texts, written as text, must equal NAME.txt. The text names no
// pixel that depends on the machine's fonts: blocks, their runs and line breaks, the sizes of
// frames and pictures, and the actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/web/page.h"
#include "kit/web/wke_text.h"

namespace kit_web {
namespace {

namespace fs = std::filesystem;

std::string Quoted(std::u32string_view text) {
  std::string out = "\"";
  for (char32_t c : text) {
    if (c == U'"' || c == U'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%X}", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out + "\"";
}

std::string Quoted(const std::string& utf8) { return Quoted(FromUtf8(utf8)); }
// UTF-16 goes through UTF-8 to reach the one overload that does the escaping.
std::string Quoted(std::u16string_view text) { return Quoted(FromUtf8(ToUtf8(text))); }

const char* KindName(BlockKind kind) {
  switch (kind) {
    case BlockKind::kH1:
      return "h1";
    case BlockKind::kH2:
      return "h2";
    case BlockKind::kH3:
      return "h3";
    case BlockKind::kText:
      return "text";
    case BlockKind::kListItem:
      return "li";
    case BlockKind::kIframe:
      return "iframe";
    case BlockKind::kImg:
      return "img";
  }
  return "?";
}

// Writes one line per block with its runs indented below, then one line per action. Only the box
// sizes come from the layout; the rest is read from the document. Zero depths and empty attributes
// are left out, so an expected file must leave them out too.
std::string Describe(const PageDoc& doc, const PageLayout& layout) {
  std::ostringstream out;
  if (doc.style_width || doc.style_height) out << "body " << doc.style_width << "x" << doc.style_height << "\n";
  for (size_t i = 0; i < doc.blocks.size(); ++i) {
    const Block& b = doc.blocks[i];
    out << KindName(b.kind);
    if (b.depth) out << " depth " << b.depth;
    if (b.kind == BlockKind::kIframe || b.kind == BlockKind::kImg) {
      // Boxes carry their block's index, which ties each frame or picture to its rectangle.
      auto box =
          std::find_if(layout.boxes().begin(), layout.boxes().end(), [i](const PlacedBox& p) { return p.block == i; });
      out << " " << Quoted(b.src);
      // At 100 % and without bitmaps, a frame with no size attributes reads 300x150 and such a
      // picture 0x0.
      if (box != layout.boxes().end())
        out << " " << box->rect.right - box->rect.left << "x" << box->rect.bottom - box->rect.top;
    }
    out << "\n";
    for (const Run& r : b.runs) {
      if (r.text == u"\n") {
        out << "  br\n";
        continue;
      }
      out << "  run";
      if (r.bold) out << " b";
      if (r.italic) out << " i";
      if (r.action >= 0) out << " action " << r.action;
      out << " " << Quoted(r.text) << "\n";
    }
  }
  for (size_t i = 0; i < doc.actions.size(); ++i) {
    const Action& a = doc.actions[i];
    out << "action " << i << (a.button ? " button" : " link");
    if (!a.href.empty()) out << " href " << Quoted(a.href);
    if (!a.target.empty()) out << " target " << Quoted(a.target);
    if (!a.onclick.empty()) out << " onclick " << Quoted(a.onclick);
    out << "\n";
  }
  return out.str();
}

// Binary mode keeps line ends as stored, so expected files need plain "\n" to match. A file that
// cannot be opened reads as empty.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PageLayoutFilesTest, EachPageGivesItsExpectedBoxesAndTexts) {
  const fs::path dir = fs::path(KIT_WEB_TESTDATA) / "layout";
  std::vector<fs::path> pages;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".html") pages.push_back(entry.path());
  // Directory order is unspecified; sorting gives the same order of failures on each run.
  std::sort(pages.begin(), pages.end());
  // An empty directory would otherwise pass without checking a page.
  ASSERT_FALSE(pages.empty()) << dir;
  SOUI::CAutoRefPtr<SOUI::IRenderFactory> factory = SOUI::CreateRenderFactory();
  for (const fs::path& page : pages) {
    fs::path expected_path = page;
    expected_path.replace_extension(".txt");
    // A missing expected file stops the whole test, while a mismatch below is reported and the
    // next page still runs.
    ASSERT_TRUE(fs::exists(expected_path)) << expected_path;
    const PageDoc doc = ParsePage(ReadAll(page));
    // Declared after `doc` so that it is destroyed first: its texts point into the document's
    // runs.
    PageLayout layout;
    layout.Lay(doc, 100000, 100, factory.get(), {});  // wide enough that no line wraps
    EXPECT_EQ(Describe(doc, layout), ReadAll(expected_path)) << page.filename();
  }
}

}  // namespace
}  // namespace kit_web
