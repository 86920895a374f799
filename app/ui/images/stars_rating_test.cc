/*
 * Tests the star row through its desired size, its painted pixels and the count it reports as the
 * pointer moves. Two plain-colour skins of 20 px stand in for the star images, so one pixel read
 * from the host tells chosen, plain and empty places apart. The fixture puts those skins in a pool
 * before a control is built, Rating() builds the control from XML, and MoveTo() sends it mouse
 * moves.
 */
#include "app/ui/images/stars_rating.h"

#include "app/ui/images/int_text.h"
#include "app/ui/images/testing/images_fixture.h"
#include "kit/core/kit_string.h"
#include "kit/values/color.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

constexpr uint32_t kGold = 0xFFFFC000, kGrey = 0xFF808080;

// A skin of a fixed size that fills its rectangle with one colour.
class SizedSkin : public ISkinObj {
  SOUI_CLASS_NAME_EX(SizedSkin, ISkinObj, u"sizedskin", Skin)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override {
    if (EqualsNoCase(name, u"side")) {
      side_ = sarnovel::ui::ParseIntOrHex(value);
      return S_OK;
    }
    if (EqualsNoCase(name, u"color")) {
      // A colour that does not parse becomes 0, not an error.
      color_ = ParseColor(value).value_or(0);
      return S_OK;
    }
    return ISkinObj::SetAttribute(name, value, loading);
  }
  void DrawByState(IRenderTarget* rt, const RECT& rect, int, BYTE) const override { rt->FillSolidRect(rect, color_); }
  SIZE GetSkinSize() const override { return {side_, side_}; }

 private:
  int side_ = 0;
  COLORREF color_ = 0;
};

class Stars : public testing::ImagesTest {
 protected:
  Stars() {
    // The factory has to be registered before LoadSkins, which creates the sizedskin elements by
    // their class name.
    app.app().TplRegisterFactory<SizedSkin>();
    pugi::xml_document doc;
    doc.load_string(
        "<skin><sizedskin name=\"star_off\" side=\"20\" color=\"#808080\"/>"
        "<sizedskin name=\"star_on\" side=\"20\" color=\"#FFC000\"/></skin>");
    skins_.LoadSkins(doc.child("skin"));
    SSkinPoolMgr::Get().PushSkinPool(&skins_);
  }
  ~Stars() override {
    // The host goes first, while skins_ is still alive: the control keeps plain pointers to its
    // skins, and skins_ is destroyed before the base class gets to drop the host.
    host_.reset();
    kit::test::RunUntilIdle();
    SSkinPoolMgr::Get().PopSkinPool(&skins_);
  }
  SStarsRating* Rating(std::u16string_view attrs) {
    Host(
        u"<root><starsrating name=\"stars\" pos=\"0,0,@150,@20\" starfore=\"star_off\" "
        u"starchoose=\"star_on\" stargap=\"4\" " +
            std::u16string(attrs) + u"/></root>",
        300, 100);
    return Find<SStarsRating>(u"stars");
  }
  void MoveTo(int x) {
    pw::SendMessageW(host_->GetHwnd(), pw::WM_MOUSEMOVE, 0, pw::MAKELPARAM(static_cast<uint16_t>(x), 10));
    kit::test::RunUntilIdle();
  }

  SSkinPool skins_;
};

TEST_F(Stars, ThePointerChoosesByTheStarItIsOver) {
  SStarsRating* stars = Rating(u"starnums=\"5\" starchoosenums=\"3\"");
  ASSERT_NE(stars, nullptr);
  const SIZE want = stars->GetDesiredSize(-1, -1);
  // Five stars and the four gaps between them: 100 + 16 = 116 px, so one star starts each 24 px.
  EXPECT_EQ(want.cx, 5 * 20 + 4 * 4);
  EXPECT_EQ(want.cy, 20);
  EXPECT_EQ(stars->GetChosenCount(), 3);
  // Three chosen stars over five plain ones; the gaps show neither.
  EXPECT_EQ(kit::test::PixelAt(*host_, 10, 10), kGold);
  EXPECT_EQ(kit::test::PixelAt(*host_, 2 * 24 + 10, 10), kGold);
  EXPECT_EQ(kit::test::PixelAt(*host_, 3 * 24 + 10, 10), kGrey);
  EXPECT_EQ(kit::test::PixelAt(*host_, 4 * 24 + 10, 10), kGrey);
  // The first star covers x 0 to 19, so 22 lies in the gap before the second.
  EXPECT_NE(kit::test::PixelAt(*host_, 22, 10), kGold);

  struct Case {
    // The cases run in order on one control. A gap belongs to the star on its left: 23 / 24 = 0
    // gives one star, 24 / 24 = 1 gives two. 120 is five whole steps, past the last star, and
    // keeps the choice; it comes after a 5 and after a 3 to show that the count is kept, not
    // capped.
    int x, chosen;
  } cases[] = {{10, 1}, {23, 1}, {24, 2}, {119, 5}, {120, 5}, {60, 3}, {120, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    MoveTo(c.x);
    EXPECT_EQ(stars->GetChosenCount(), c.chosen);
  }
  EXPECT_EQ(kit::test::PixelAt(*host_, 2 * 24 + 10, 10), kGold);
  EXPECT_EQ(kit::test::PixelAt(*host_, 3 * 24 + 10, 10), kGrey);
}

TEST_F(Stars, NoStarsDrawNothingAndChooseNothing) {
  SStarsRating* stars = Rating(u"starnums=\"0\" starchoosenums=\"2\"");
  ASSERT_NE(stars, nullptr);
  MoveTo(30);
  // The count from the layout stays at 2 although the row has no stars.
  EXPECT_EQ(stars->GetChosenCount(), 2);
  for (int x = 0; x < 120; x += 5) {
    const uint32_t px = kit::test::PixelAt(*host_, x, 10);
    EXPECT_NE(px, kGold) << x;
    EXPECT_NE(px, kGrey) << x;
  }
}

TEST_F(Stars, AnUnknownStarSkinTurnsStarsAndChoosingOff) {
  Host(
      u"<root><starsrating name=\"stars\" pos=\"0,0,120,20\" starfore=\"no_such_skin\" starchoose=\"star_on\" "
      u"starnums=\"5\" starchoosenums=\"1\"/></root>",
      300, 100);
  SStarsRating* stars = Find<SStarsRating>(u"stars");
  ASSERT_NE(stars, nullptr);
  MoveTo(110);
  EXPECT_EQ(stars->GetChosenCount(), 1);
  // The chosen skin does exist here, so this shows that it is not drawn without the plain one.
  EXPECT_NE(kit::test::PixelAt(*host_, 10, 10), kGold);
}

}  // namespace
}  // namespace SOUI
