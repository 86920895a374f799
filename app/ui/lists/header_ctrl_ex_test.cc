/*
 * Tests the extended header by building it from XML in a root of a given width and then reading
 * column widths, sending mouse messages or checking what the recording skins were asked to draw.
 * HeaderXml() writes the layout, Make() creates and sizes it, and Drag() plays the mouse. The
 * kit's own header serves once as a comparison, to show that a drag which has no effect on the
 * extended one does work there.
 */
#include "app/ui/lists/header_ctrl_ex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/lists/testing/lists_fixture.h"
#include "platform/win/win_messages.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using testing::ListsApp;

// An item string holds the attributes, the closing bracket and the text, such as width="100">a;
// the rest of the element is added here. Another tag builds the kit's plain header from the same
// items.
std::u16string HeaderXml(const std::string& attrs, const std::vector<std::string>& items,
                         const std::string& tag = "header2") {
  std::string xml = "<root><" + tag + " name=\"h\" pos=\"0,0,-0,30\" " + attrs + "><items>";
  for (const std::string& i : items) xml += "<item " + i + "</item>";
  return U16(xml + "</items></" + tag + "></root>");
}

class HeaderEx : public ::testing::Test {
 protected:
  // A root `width` px wide holding the header.
  template <class T = SHeaderCtrlEx>
  T* Make(const std::u16string& xml, int width) {
    // Replaces the former root, so header pointers from an earlier call are no longer valid.
    root_ = std::make_unique<SWindow>();
    EXPECT_TRUE(root_->CreateChildren(xml));
    Resize(width);
    return root_->FindChildByName2<T>(u"h");
  }
  void Resize(int width) {
    // The header's right edge is tied to the root's, so the new width reaches it with the layout
    // update.
    root_->Move(RECT{0, 0, width, 40});
    root_->UpdateLayout();
  }
  static std::vector<double> ValuesOf(const SHeaderCtrl& h) {
    std::vector<double> v;
    for (int i = 0; i < h.GetItemCount(); ++i) v.push_back(h.GetItem(i)->cx.value);
    return v;
  }
  // Sends the messages straight to the control in its own coordinates. With equal points it is a
  // plain click.
  static void Drag(SWindow* w, POINT from, POINT to) {
    w->SSendMessage(pw::WM_LBUTTONDOWN, 0, pw::MAKELPARAM(from.x, from.y));
    w->SSendMessage(pw::WM_MOUSEMOVE, 0, pw::MAKELPARAM(to.x, to.y));
    w->SSendMessage(pw::WM_LBUTTONUP, 0, pw::MAKELPARAM(to.x, to.y));
  }

  // Declared before root_ so that the windows are destroyed while the application still exists.
  ListsApp app_;
  std::unique_ptr<SWindow> root_;
};

TEST_F(HeaderEx, ProportionalWidthsShareTheHeaderAndSurviveBadDeclarations) {
  struct Case {
    const char* name;
    std::vector<int> declared;
    int width;
    std::vector<double> expected;
  };
  // The shares are rounded down and the first column with a width takes the rest. For 0, 50, 50 in
  // 101 px the last gets 50 * 101 / 100 = 50, the middle one 51, and the zero stays. A sum of zero
  // or less leaves the declared widths as they are.
  const std::vector<Case> cases = {
      {"even", {100, 200, 100}, 800, {200, 400, 200}},
      {"rounding lands on the first", {100, 200, 100}, 801, {201, 400, 200}},
      {"a zero first column keeps its width", {0, 50, 50}, 101, {0, 51, 50}},
      {"all zero", {0, 0, 0}, 500, {0, 0, 0}},
      {"cancelling out", {-1, 1}, 500, {-1, 1}},
      {"negative sum", {-5, -7}, 500, {-5, -7}},
      // 32-bit products would overflow here.
      {"huge", {2000000000, 2000000000}, 800, {400, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> items;
    for (int w : c.declared) items.push_back("width=\"" + std::to_string(w) + "\">t");
    SHeaderCtrlEx* h = Make(HeaderXml("matchParent=\"1\"", items), c.width);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->IsMatchParent());
    EXPECT_EQ(ValuesOf(*h), c.expected);
  }
  // Set after the columns exist: nothing was declared, nothing is shared.
  SHeaderCtrlEx* late = Make(HeaderXml("", {"width=\"100\">a", "width=\"300\">b"}), 800);
  ASSERT_NE(late, nullptr);
  // The widths are recorded while the items load, so switching it on now has none to work with;
  // both the resize and the direct call must leave 100 and 300.
  late->SetAttribute(u"matchParent", u"1");
  Resize(1000);
  late->UpdateChildrenPosition();
  EXPECT_EQ(ValuesOf(*late), (std::vector<double>{100, 300}));
  // Hex counts; only 1 switches it on.
  SHeaderCtrlEx* two = Make(HeaderXml("matchParent=\"0x2\"", {"width=\"100\">a"}), 800);
  EXPECT_FALSE(two->IsMatchParent());
  EXPECT_EQ(ValuesOf(*two), std::vector<double>{100});
  // A header without items.
  SHeaderCtrlEx* empty = Make(U16("<root><header2 name=\"h\" pos=\"0,0,-0,30\" matchParent=\"1\"/></root>"), 800);
  ASSERT_NE(empty, nullptr);
  // Without items the sum of widths is zero, and the distribution must end before dividing by it.
  EXPECT_EQ(empty->GetItemCount(), 0);
  EXPECT_EQ(empty->GetTotalWidth(), 0);
}

TEST_F(HeaderEx, MatchParentForbidsResizingAndNoDividerChangesTheCursor) {
  // The kit's header resizes by a divider drag and asks for the resize cursor there.
  SHeaderCtrl* kit = Make<SHeaderCtrl>(HeaderXml("", {"width=\"100\">a", "width=\"100\">b"}, "header"), 400);
  ASSERT_NE(kit, nullptr);
  // The boundary between the two columns is at x 100; 50 is in the middle of the first and asks
  // for no special cursor.
  ASSERT_NE(kit->CursorAt({100, 10}), nullptr);
  EXPECT_EQ(std::u16string_view(kit->CursorAt({100, 10})), u"sizewe");
  EXPECT_EQ(kit->CursorAt({50, 10}), nullptr);
  int changed = -1;
  kit->SubscribeEvent(EVT_HEADER_ITEMCHANGED, [&](EventArgs* e) {
    changed = static_cast<EventHeaderItemChanged*>(e)->nWidth;
    return true;
  });
  // Dragging the boundary by 30 px widens the first column from 100 to 130, and the event reports
  // the new width.
  Drag(kit, {100, 10}, {130, 10});
  EXPECT_EQ(kit->GetItemWidth(0), 130);
  EXPECT_EQ(changed, 130);

  SHeaderCtrlEx* h = Make(HeaderXml("matchParent=\"1\" fixWidth=\"0\"", {"width=\"100\">a", "width=\"100\">b"}), 400);
  ASSERT_NE(h, nullptr);
  // The layout asks for fixWidth 0, but loading items with matchParent on turns fixed widths on
  // again.
  EXPECT_TRUE(h->IsFixWidth());
  // Two equal columns in 400 px put the boundary at 200, so the drag starts from the measured
  // width and not from the declared 100.
  const int before = h->GetItemWidth(0);
  Drag(h, {before, 10}, {before + 40, 10});
  EXPECT_EQ(h->GetItemWidth(0), before);
  // Without matchParent it resizes, yet the cursor stays the window's own.
  SHeaderCtrlEx* free = Make(HeaderXml("fixWidth=\"0\"", {"width=\"100\">a", "width=\"100\">b"}), 400);
  // Covers both boundaries, points a few pixels beside the first one, and the inside of the
  // columns.
  for (int x : {0, 50, 96, 100, 103, 150, 200}) EXPECT_EQ(free->CursorAt({x, 10}), nullptr) << x;
  Drag(free, {100, 10}, {140, 10});
  EXPECT_EQ(free->GetItemWidth(0), 140);
}

TEST_F(HeaderEx, DividersPaddingAndSortGlyphs) {
  // "dividerRight" without a divider skin draws nothing at the right edge.
  ASSERT_NE(Make(HeaderXml("itemSkin=\"rec.item\" dividerRight=\"1\"", {"width=\"100\">a", "width=\"100\">b"}), 400),
            nullptr);
  app_.ClearDraws();
  app_.Paint(root_.get());
  // A reference to the skin's own record, so after the next paint it shows the new draws.
  auto& items = app_.Skin(u"rec.item")->draws;
  ASSERT_EQ(items.size(), 2u);
  // The second column keeps its full 100 px because no strip was cut off.
  EXPECT_EQ(items[1].rect, (RECT{100, 0, 200, 30}));
  EXPECT_TRUE(app_.Skin(u"rec.div")->draws.empty());

  // With the skin: one strip left of every column but the first, and one at the right end.
  Make(HeaderXml("itemSkin=\"rec.item\" dividerSkin=\"rec.div\" dividerRight=\"TRUE\"",
                 {"width=\"100\">a", "width=\"100\">b", "width=\"100\">c"}),
       400);
  app_.ClearDraws();
  app_.Paint(root_.get());
  std::vector<RECT> strips;
  for (const auto& d : app_.Skin(u"rec.div")->draws) strips.push_back(d.rect);
  // The last strip stands at the end of the third column, 299 to 300, and not at the end of the
  // 400 px header.
  EXPECT_EQ(strips, (std::vector<RECT>{{100, 0, 101, 30}, {200, 0, 201, 30}, {299, 0, 300, 30}}));
  // The last column loses a pixel on both sides, one for each strip.
  EXPECT_EQ(items.back().rect, (RECT{201, 0, 299, 30}));

  // A padding wider than the column: skin and sort glyph, no text.
  auto text_pixels = [&](const std::string& padding) {
    Make(HeaderXml("itemSkin=\"rec.item\" sortSkin=\"rec.sort\" colorText=\"#FF0000\" font=\"size:14\"",
                   {"width=\"100\" sortFlag=\"2\" itemPadding=\"" + padding + "\">WWWW"}),
         400);
    app_.ClearDraws();
    auto rt = app_.Paint(root_.get());
    IBitmap* bmp = rt->GetCurrentBitmap();
    int red = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 100; ++x) {
        const uint32_t px = bmp->GetPixelBits()[y * bmp->Width() + x];
        // Counts strongly red pixels with little green, which leaves out faint edges of the
        // letters.
        if (((px >> 16) & 0xFF) > 0xC0 && ((px >> 8) & 0xFF) < 0x60) ++red;
      }
    return red;
  };
  EXPECT_GT(text_pixels("0,0,0,0"), 0);
  // Paddings of 60 on both sides of a 100 px column put the text's left edge at 60 and its right
  // at 40, so no text is drawn.
  EXPECT_EQ(text_pixels("60,0,60,0"), 0);
  // The draws recorded by the last call are still there: the column's skin and the sort glyph were
  // painted even without the text.
  ASSERT_EQ(app_.Skin(u"rec.item")->draws.size(), 1u);
  ASSERT_EQ(app_.Skin(u"rec.sort")->draws.size(), 1u);
  // Flag 2 draws state 1, right-aligned in the column, centred vertically.
  EXPECT_EQ(app_.Skin(u"rec.sort")->draws[0].state, 1);
  // The glyph is 8 by 6 px and ends 2 px before the column's right edge; (30 - 6) / 2 = 12 gives
  // its top.
  EXPECT_EQ(app_.Skin(u"rec.sort")->draws[0].rect, (RECT{90, 12, 98, 18}));
}

TEST_F(HeaderEx, TheFirstColumnDraggedToTheMiddleLosesItsLeftDivider) {
  SHeaderCtrlEx* h = Make(HeaderXml("itemSwapEnable=\"1\" dividerSkin=\"rec.div\"",
                                    {"width=\"100\">a", "width=\"100\">b", "width=\"100\">c"}),
                          400);
  ASSERT_NE(h, nullptr);
  int swapped_from = -1, swapped_to = -1;
  h->SubscribeEvent(EVT_HEADER_ITEMSWAP, [&](EventArgs* e) {
    auto* s = static_cast<EventHeaderItemSwap*>(e);
    swapped_from = s->iOldIndex;
    swapped_to = s->iNewIndex;
    return true;
  });
  // Takes the first column by its middle and drops it at x 170, inside the second.
  Drag(h, {50, 10}, {170, 10});
  EXPECT_EQ(swapped_from, 0);
  EXPECT_EQ(swapped_to, 1);
  // The logical index moves with the column: position 0 now holds the column that was loaded
  // second.
  EXPECT_EQ(h->GetItem(0)->iOrder, 1);
  EXPECT_EQ(h->GetItem(1)->iOrder, 0);
  app_.ClearDraws();
  app_.Paint(root_.get());
  std::vector<RECT> strips;
  for (const auto& d : app_.Skin(u"rec.div")->draws) strips.push_back(d.rect);
  // The new first column (order 1) has one at x 0; the moved one at x 100 has none.
  EXPECT_EQ(strips, (std::vector<RECT>{{0, 0, 1, 30}, {200, 0, 201, 30}}));
}

TEST_F(HeaderEx, ClicksRaiseTheSortEventOnlyWithSortHeader) {
  for (bool sort : {false, true}) {
    SHeaderCtrlEx* h = Make(HeaderXml(sort ? "sortHeader=\"1\"" : "", {"width=\"100\">a", "width=\"100\">b"}), 400);
    int clicked = -1;
    h->SubscribeEvent(EVT_HEADER_CLICK, [&](EventArgs* e) {
      clicked = static_cast<EventHeaderClick*>(e)->iItem;
      return true;
    });
    // A click without movement at x 150 is in the second column, index 1. Without sortHeader no
    // event may arrive, so clicked keeps its -1.
    Drag(h, {150, 10}, {150, 10});
    EXPECT_EQ(clicked, sort ? 1 : -1);
  }
}

}  // namespace
}  // namespace SOUI
