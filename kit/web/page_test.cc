/*
 * Checks the page engine from HTML text to pixels: ParsePage turns markup into a PageDoc of
 * blocks, runs and actions, PageLayout places them for a width and a DPI, and the placed text is
 * then hit-tested and painted. A layout's texts point into the document it was laid from, so each
 * test keeps its PageDoc in a local that outlives the layout.
 */
#include "kit/web/page.h"

#include <gtest/gtest.h>

#include "kit/testing/test_pixels.h"
#include "kit/web/wke_text.h"

namespace kit_web {
namespace {

using SOUI::CAutoRefPtr;

TEST(PageTest, ReadsTheSubsetIntoBlocksRunsAndActions) {
  PageDoc doc = ParsePage(R"html(<html><body style="width: 300px; height:200px"><h1>Title</h1>
    <p>Some <b>bold</b> and <i>it</i><br>next <a href="x.html" target="_blank">link</a></p>
    <ul><li>one</li><li><span>two</span></li></ul><div><button onclick="f('a')">Go</button></div>
    <iframe src="sub.html" width="120" height="40"></iframe><img src="p.png"><script>bad()</script></body></html>)html");
  EXPECT_EQ(doc.style_width, 300);
  EXPECT_EQ(doc.style_height, 200);
  // Seven blocks: the heading, the paragraph, two list items, the button, the iframe and the
  // picture; the script adds none.
  ASSERT_EQ(doc.blocks.size(), 7u);
  EXPECT_EQ(doc.blocks[0].kind, BlockKind::kH1);
  EXPECT_EQ(ToUtf8(doc.blocks[0].runs[0].text), "Title");
  const Block& p = doc.blocks[1];
  std::string joined;
  // Each run gets one mark, bold before italic before link. The line break comes out as a run of
  // its own that holds a newline.
  for (const kit_web::Run& r : p.runs)
    joined += (r.bold ? "*" : r.italic ? "/" : r.action >= 0 ? "@" : "") + ToUtf8(r.text) + "|";
  EXPECT_EQ(joined, "Some |*bold| and |/it|\n|next |@link|");
  EXPECT_EQ(doc.blocks[2].kind, BlockKind::kListItem);
  EXPECT_EQ(doc.blocks[2].depth, 1);
  EXPECT_EQ(ToUtf8(doc.blocks[3].runs[0].text), "two");
  ASSERT_EQ(doc.actions.size(), 2u);
  EXPECT_EQ(doc.actions[0].href, "x.html");
  EXPECT_EQ(doc.actions[0].target, "_blank");
  EXPECT_TRUE(doc.actions[1].button);
  EXPECT_EQ(doc.actions[1].onclick, "f('a')");
  EXPECT_EQ(doc.blocks[5].kind, BlockKind::kIframe);
  EXPECT_EQ(doc.blocks[5].width, 120);
  EXPECT_EQ(doc.blocks[6].src, "p.png");
}

TEST(PageTest, LaysOutAtTheEngineDpiAndFindsActions) {
  PageDoc doc = ParsePage("<h1>Heading</h1><p><a href='a.html'>a link</a> text</p>");
  CAutoRefPtr<SOUI::IRenderFactory> factory = SOUI::CreateRenderFactory();
  PageLayout at100, at150;
  at100.Lay(doc, 400, 100, factory.get(), {});
  // 600 pixels at 150 percent is the same page width as 400 at 100, so the extra height comes from
  // the scale.
  at150.Lay(doc, 600, 150, factory.get(), {});
  ASSERT_FALSE(at100.texts().empty());
  EXPECT_GT(at150.LaidSize().cy, at100.LaidSize().cy * 5 / 4);
  const PlacedText* link = nullptr;
  for (const PlacedText& t : at100.texts())
    if (t.action == 0) link = &t;
  ASSERT_NE(link, nullptr);
  POINT inside{(link->rect.left + link->rect.right) / 2, (link->rect.top + link->rect.bottom) / 2};
  EXPECT_EQ(at100.ActionAt(inside), 0);
  // The same column, but two pixels into the heading, which carries no action.
  EXPECT_EQ(at100.ActionAt(POINT{inside.x, at100.texts()[0].rect.top + 2}), -1);

  CAutoRefPtr<SOUI::IRenderTarget> rt = factory->CreateRenderTarget(400, at100.LaidSize().cy);
  at100.Paint(rt.get(), POINT{0, 0});
  const RECT h = at100.texts()[0].rect;
  int inked = 0;
  for (int x = h.left; x < h.right; ++x)
    for (int y = h.top; y < h.bottom; ++y) inked += SOUI::testing::Inked(rt.get(), x, y) ? 1 : 0;
  EXPECT_GT(inked, 20);
  EXPECT_TRUE(SOUI::testing::Clean(rt.get(), 399, h.top));
}

TEST(PageTest, LongParagraphsWrapInsideTheWidth) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "word ";
  PageDoc doc = ParsePage("<p>" + text + "</p>");
  PageLayout layout;
  layout.Lay(doc, 200, 100, SOUI::CreateRenderFactory().get(), {});
  int lines_top = -1, lines = 0;
  for (const PlacedText& t : layout.texts()) {
    EXPECT_LE(t.rect.right, 200 - 8 + 1);
    // A line is counted when the top changes, so runs that share one count once; starting from -1
    // makes the first run count.
    if (t.rect.top != lines_top) ++lines, lines_top = t.rect.top;
  }
  EXPECT_GT(lines, 5);
}

}  // namespace
}  // namespace kit_web
