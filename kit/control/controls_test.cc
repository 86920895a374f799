/*
 * Drives the kit's controls in a shown host window and checks what a user or program would notice:
 * pixels, rectangles, events, focus and live handles. The fixture sets up the skins and the length
 * unit, Host() builds a window from a layout string, Mouse() sends it messages and Px() reads the
 * picture back. Most tests follow that path, and the skin's plain colours let one pixel name the
 * state drawn. Animation tests run on a fake clock, so their frames follow from the milliseconds
 * advanced.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "kit/control/animate_img.h"
#include "kit/control/buttons.h"
#include "kit/control/icon_handle.h"
#include "kit/control/image_wnd.h"
#include "kit/control/panel.h"
#include "kit/control/progress.h"
#include "kit/control/rich_edit.h"
#include "kit/core/kit_string.h"
#include "kit/layout/layout_units.h"
#include "kit/res/res_provider.h"
#include "kit/skin/more_skins.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "kit/testing/test_gif.h"
#include "kit/testing/test_pixels.h"
#include "platform/testing/temp_tree.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using testing::AlphaOf;
using testing::TestApp;

using testing::kBlue;
using testing::kGreen;
using testing::kGrey;
using testing::kRed;

// Holds one host at a time. The skin "st" gives each state its own colour (red normal, green
// hover, blue pushed, grey disabled), so a probe of one pixel tells which state was drawn.
class Controls : public ::testing::Test {
 protected:
  // The default unit is shared beyond this fixture, so the old one is saved here before the body
  // changes it, and the destructor puts it back.
  Controls() : old_unit_(GetDefaultUnit()) {
    // With dp, bare numbers in a layout grow with the host's scale; the two-scale dialog test
    // relies on it.
    SetDefaultUnit(LayoutUnit::dp);
    pugi::xml_document doc;
    doc.load_string(
        "<skin><colorrect name=\"st\" normal=\"#ff0000\" hover=\"#00ff00\" pushdown=\"#0000ff\" disable=\"#808080\"/>"
        "<skinani name=\"ani4\" src=\"PNG:btn4\" states=\"4\"/></skin>");
    skins_.LoadSkins(doc.child("skin"));
    // The pool is pushed by address and stays a member, so it has to be popped before the fixture
    // goes.
    SSkinPoolMgr::Get().PushSkinPool(&skins_);
  }
  // The host goes first, while the skins its windows name are still in the pool; work left in the
  // queue is then run before the pool is popped.
  ~Controls() override {
    host_.reset();
    kit::test::RunUntilIdle();
    SSkinPoolMgr::Get().PopSkinPool(&skins_);
    SetDefaultUnit(old_unit_);
  }
  // Replaces the earlier host, so pointers from Find() do not outlive the next call. The scale is
  // set before the children are created, and the closing snapshot lets a test read rectangles and
  // pixels at once.
  SHostWnd& Host(const char* xml, int w, int h, int scale = 100) {
    host_ = std::make_unique<SHostWnd>();
    host_->GetRoot()->SetScale(scale);
    EXPECT_TRUE(host_->GetRoot()->CreateChildren(U16(xml)));
    EXPECT_NE(host_->Create(nullptr, 0, 0, w, h), nullptr);
    pw::ShowWindow(host_->GetHwnd(), pw::SW_SHOW);
    kit::test::Snapshot(*host_);
    return *host_;
  }
  // Gives null both for an unknown name and for a window of another type. The failure is recorded
  // but does not stop the test.
  template <class T = SWindow>
  T* Find(const char* name) {
    T* w = dynamic_cast<T*>(host_->FindChildByName(U16(name)));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Takes client coordinates and lets the queue run dry, so the effects of one message are
  // complete before the next. The casts to 16 bits keep a negative x from spilling into the half
  // that holds y.
  void Mouse(UINT msg, POINT pt) {
    pw::SendMessageW(host_->GetHwnd(), msg, msg == pw::WM_LBUTTONDOWN ? 1 : 0,
                     pw::MAKELPARAM(static_cast<uint16_t>(pt.x), static_cast<uint16_t>(pt.y)));
    kit::test::RunUntilIdle();
  }
  uint32_t Px(int x, int y) { return kit::test::PixelAt(*host_, x, y); }

  // Declared first and so destroyed last: the skins and the host go before the application.
  TestApp app;
  LayoutUnit old_unit_;
  SSkinPool skins_;
  std::unique_ptr<SHostWnd> host_;
};

// --- buttons

TEST_F(Controls, ButtonStateTable) {
  // Each action says how far the gesture goes. kPush ends with the button still held, and the next
  // case starts afresh on a new host.
  enum Action { kHover, kPush, kReleaseInside, kReleaseOutside, kOutAndBackIn, kDisabledClick };
  struct Case {
    const char* tag;
    Action action;
    uint32_t color;  // probed inside (the glyph for check)
    int commands;
    bool flipped;  // checked / toggled afterwards
  };
  // The rows differ where the skin's states run out. "st" has four: a checked box asks for one of
  // the second four and falls back to state 0, red, though the cursor is over it. A toggle draws
  // normal when disabled, so it shows red where the others show grey.
  const Case cases[] = {
      {"button", kHover, kGreen, 0, false},         {"button", kPush, kBlue, 0, false},
      {"button", kReleaseInside, kGreen, 1, false}, {"button", kReleaseOutside, kRed, 0, false},
      {"button", kDisabledClick, kGrey, 0, false},  {"imgbtn", kHover, kGreen, 0, false},
      {"imgbtn", kPush, kBlue, 0, false},           {"imgbtn", kReleaseInside, kGreen, 1, false},
      {"imgbtn", kReleaseOutside, kRed, 0, false},  {"imgbtn", kDisabledClick, kGrey, 0, false},
      {"check", kHover, kGreen, 0, false},          {"check", kPush, kBlue, 0, false},
      {"check", kReleaseInside, kRed, 1, true},     {"check", kReleaseOutside, kRed, 0, false},
      {"check", kDisabledClick, kGrey, 0, false},   {"toggle", kHover, kGreen, 0, false},
      {"toggle", kPush, kBlue, 0, false},           {"toggle", kReleaseInside, kGreen, 1, true},
      {"toggle", kReleaseOutside, kRed, 0, false},  {"toggle", kDisabledClick, kRed, 0, false},
      {"button", kOutAndBackIn, kGreen, 1, false},  {"imgbtn", kOutAndBackIn, kGreen, 1, false},
      {"check", kOutAndBackIn, kRed, 1, true},      {"toggle", kOutAndBackIn, kGreen, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " action " + std::to_string(c.action));
    const std::string xml = std::string("<root><") + c.tag + " name=\"b\" pos=\"10,10,@60,@20\" skin=\"st\"/></root>";
    SHostWnd& host = Host(xml.c_str(), 200, 100);
    SWindow* b = Find("b");
    int commands = 0;
    b->SubscribeEvent(EVT_CMD, [&](EventArgs*) { return ++commands > 0; });
    // The control covers x 10 to 69 and y 10 to 29, so the first point is inside and the second
    // outside. The colour probe at x 15 is near the left edge, where the check button has its
    // glyph.
    const POINT in{20, 20}, out{150, 80};
    // Disabled before the first move, so the hover, the press and the release all meet a disabled
    // control.
    if (c.action == kDisabledClick) b->EnableWindow(false, true);
    Mouse(pw::WM_MOUSEMOVE, in);
    if (c.action != kHover) Mouse(pw::WM_LBUTTONDOWN, in);
    // kPush gets no release at all, so its colour is read while the button is down.
    if (c.action == kReleaseInside || c.action == kDisabledClick) Mouse(pw::WM_LBUTTONUP, in);
    // Both actions share the way out; only the place of the release tells them apart, and with it
    // whether a command is raised.
    if (c.action == kReleaseOutside || c.action == kOutAndBackIn) {
      Mouse(pw::WM_MOUSEMOVE, out);
      EXPECT_EQ(Px(15, 20), kRed) << "shows unpushed while the cursor is away";
    }
    if (c.action == kReleaseOutside) Mouse(pw::WM_LBUTTONUP, out);
    if (c.action == kOutAndBackIn) {
      Mouse(pw::WM_MOUSEMOVE, in);
      EXPECT_EQ(Px(15, 20), kBlue) << "pushed again";
      Mouse(pw::WM_LBUTTONUP, in);
    }
    EXPECT_EQ(Px(15, 20), c.color);
    EXPECT_EQ(commands, c.commands);
    // IsChecked() answers for the first three tags and stays false for the plain buttons; a toggle
    // keeps a flag of its own and is asked for that instead.
    bool flipped = b->IsChecked();
    if (auto* t = dynamic_cast<SToggle*>(b)) flipped = t->GetToggle();
    EXPECT_EQ(flipped, c.flipped);
    (void)host;
  }
}

// Two quick clicks are two clicks: the second press, which the display layer reports as a double
// click, pushes the button and holds the mouse as any press does.
TEST_F(Controls, TheSecondPressOfADoubleClickIsAPress) {
  for (const char* tag : {"button", "imgbtn", "check", "toggle"}) {
    SCOPED_TRACE(tag);
    const std::string xml = std::string("<root><") + tag + " name=\"b\" pos=\"10,10,@60,@20\" skin=\"st\"/></root>";
    Host(xml.c_str(), 200, 100);
    SWindow* b = Find("b");
    int commands = 0;
    b->SubscribeEvent(EVT_CMD, [&](EventArgs*) { return ++commands > 0; });
    const POINT in{20, 20}, out{150, 80};
    Mouse(pw::WM_MOUSEMOVE, in);
    Mouse(pw::WM_LBUTTONDOWN, in);
    Mouse(pw::WM_LBUTTONUP, in);
    // Stands in place of a second WM_LBUTTONDOWN, with the cursor still inside.
    Mouse(pw::WM_LBUTTONDBLCLK, in);
    // The skin has no checked states: a checked box shows its glyph alike whether pushed or not.
    const bool drawn = std::string(tag) != "check";
    if (drawn) {
      EXPECT_EQ(Px(15, 20), kBlue) << "pushed by the second press";
    }
    // Mouse() sends straight to the host, so the moves below would arrive even without capture.
    // This check alone shows that the press holds the mouse.
    EXPECT_EQ(pw::GetCapture(), host_->GetHwnd()) << "the press holds the mouse";
    Mouse(pw::WM_MOUSEMOVE, out);
    if (drawn) {
      EXPECT_EQ(Px(15, 20), kRed) << "away, it shows unpushed";
    }
    Mouse(pw::WM_MOUSEMOVE, in);
    Mouse(pw::WM_LBUTTONUP, in);
    // One command for each release inside; leaving and coming back during the second press adds
    // none.
    EXPECT_EQ(commands, 2);
    bool flipped = b->IsChecked();
    if (auto* t = dynamic_cast<SToggle*>(b)) flipped = t->GetToggle();
    EXPECT_FALSE(flipped) << "flipped twice";
  }
}

// Covers state set from code rather than by the mouse: SetCheck() on a check button, then
// SetToggle() followed by a click that has to start from the value set.
TEST_F(Controls, CheckedIsCheckStateNotZeroAndToggleIsSetFromCode) {
  Host("<root><check name=\"c\" pos=\"0,0,@20,@20\"/><toggle name=\"t\" pos=\"30,0,@20,@20\"/></root>", 100, 40);
  auto* c = Find<SCheckBox>("c");
  // 1 and 2 both pass true, so the third round sets a box that is already checked, and the last 0
  // has to clear it.
  for (int state : {0, 1, 2, 0}) {
    c->SetCheck(state != 0);
    EXPECT_EQ(c->IsChecked(), state != 0) << state;
  }
  auto* t = Find<SToggle>("t");
  t->SetToggle(true);
  EXPECT_TRUE(t->GetToggle());
  // A click toggles back; a release outside after a press inside does not.
  EXPECT_TRUE(kit::test::Click(*host_, u"t"));
  // The click flips the flag set from code, true to false, which shows that SetToggle() and the
  // mouse work on the same flag.
  EXPECT_FALSE(t->GetToggle());
}

// The text is one full-block character at size 30, so the middle of the link is solid ink and the
// probe reads the text colour itself, not a blend at a glyph's edge.
TEST_F(Controls, TextTakesTheStateColour) {
  Host(
      "<root><link name=\"l\" pos=\"0,0,@60,@40\" font=\"size:30\" text=\"\u2588\" align=\"center\" valign=\"middle\" "
      "colorText=\"#ff0000\" colorTextHover=\"#00ff00\" colorTextPush=\"#0000ff\" "
      "colorTextDisable=\"#808080\"/></root>",
      80, 50);
  const POINT mid{30, 20};
  EXPECT_EQ(Px(mid.x, mid.y), kRed);
  Mouse(pw::WM_MOUSEMOVE, mid);
  EXPECT_EQ(Px(mid.x, mid.y), kGreen);
  Mouse(pw::WM_LBUTTONDOWN, mid);
  EXPECT_EQ(Px(mid.x, mid.y), kBlue);
  Mouse(pw::WM_LBUTTONUP, mid);
  // The cursor has not moved since the release, so the link is disabled while under it: the
  // disabled colour has to win over the hover one.
  Find("l")->EnableWindow(false, true);
  EXPECT_EQ(Px(mid.x, mid.y), kGrey);
}

// --- progress

TEST_F(Controls, ProgressHalfwayFillsHalf) {
  // The value 500 in a range of 0 to 1000 fills 200 * 500 / 1000 = 100 px. The probes at 98 and
  // 102 stand 2 px either side of that edge, so rounding by a pixel does not matter.
  Host("<root><progress name=\"p\" pos=\"0,0,@200,@10\" min=\"0\" max=\"1000\" value=\"500\" posSkin=\"st\"/></root>",
       220, 20);
  auto* p = Find<SProgress>("p");
  EXPECT_EQ(p->GetValue(), 500);
  EXPECT_EQ(Px(98, 5), kRed);   // 49 %
  EXPECT_NE(Px(102, 5), kRed);  // 51 %
  p->SetValue(5000);            // clamped
  EXPECT_EQ(p->GetValue(), 1000);
  EXPECT_EQ(Px(198, 5), kRed);
  p->SetValue(-3);
  EXPECT_EQ(p->GetValue(), 0);
  // At the minimum even the second pixel column is unfilled, so nothing of the bar is left over.
  EXPECT_NE(Px(1, 5), kRed);
}

// --- img

TEST_F(Controls, ImageSetFromCodeOverridesTheSkinUntilCleared) {
  Host("<root><img name=\"i\" pos=\"0,0,@40,@40\" skin=\"st\"/></root>", 60, 60);
  auto* img = Find<SImageWnd>("i");
  EXPECT_EQ(Px(20, 20), kRed);
  CAutoRefPtr<IBitmap> bmp = app.render()->CreateBitmap();
  std::vector<uint32_t> blue(48 * 48, kBlue);
  ASSERT_TRUE(bmp->Init(48, 48, blue.data()));
  img->SetImage(bmp.get(), 3);
  // From here the control's own reference has to keep the bitmap alive; the pixel and the width
  // below are read from it.
  bmp = CAutoRefPtr<IBitmap>();  // the caller's release
  EXPECT_EQ(Px(20, 20), kBlue);
  EXPECT_EQ(img->GetImage()->Width(), 48);
  // Null takes the image away again, and the skin named in the layout shows as before.
  img->SetImage(nullptr);
  EXPECT_EQ(Px(20, 20), kRed);
}

// A 10 x 10 picture in a 40 x 20 window grows by the smaller factor, min(4, 2) = 2, to 20 x 20 and
// stands at x 10 to 29. The probes at 5 and 35 therefore see the background and the one at 20 the
// picture.
TEST_F(Controls, ImageKeepAspectCentresAndIconIndexPicksTheState) {
  Host(
      "<root><img name=\"i\" pos=\"0,0,@40,@20\" keepAspect=\"1\" colorBkgnd=\"#808080\"/>"
      "<img name=\"s\" pos=\"50,0,@10,@10\" skin=\"st\" iconIndex=\"2\"/></root>",
      80, 40);
  CAutoRefPtr<IBitmap> bmp = app.render()->CreateBitmap();
  std::vector<uint32_t> px(10 * 10, kGreen);
  ASSERT_TRUE(bmp->Init(10, 10, px.data()));
  Find<SImageWnd>("i")->SetImage(bmp.get());
  EXPECT_EQ(Px(5, 10), kGrey);  // the background left of the centred 20 × 20 square
  EXPECT_EQ(Px(20, 10), kGreen);
  EXPECT_EQ(Px(35, 10), kGrey);
  EXPECT_EQ(Px(55, 5), kBlue);  // state 2 of the skin
}

// --- icons

TEST_F(Controls, IconsLoadAtTheirSizeAndReplacingSrcDestroysTheOld) {
  // The number after the colon is the size asked for, so the bitmap has to come back in exactly
  // that width and height.
  for (int size : {45, 16}) {
    HICON icon = LoadIconHandle(u"ICON_LOGO:" + U16(std::to_string(size)));
    ASSERT_NE(icon, nullptr);
    pw::ICONINFOEXW info;
    ASSERT_TRUE(pw::GetIconInfoExW(icon, &info));
    pw::BITMAP bm;
    ASSERT_GT(pw::GetObjectW(info.hbmColor, sizeof(bm), &bm), 0);
    EXPECT_EQ(bm.bmWidth, size);
    EXPECT_EQ(bm.bmHeight, size);
    // GetIconInfoExW hands out bitmaps that belong to the caller, so both are deleted besides the
    // icon itself.
    pw::DeleteObject(info.hbmColor);
    pw::DeleteObject(info.hbmMask);
    pw::DestroyIcon(icon);
  }
  EXPECT_EQ(LoadIconHandle(u"NO_SUCH_ICON:16"), nullptr);
  HICON plain = LoadIconHandle(u"ICON_LOGO");  // no size: the default
  int w = 0, h = 0;
  ASSERT_TRUE(pw::GetIconPixels(plain, &w, &h, nullptr));
  EXPECT_EQ(w, kDefaultIconSize);
  EXPECT_EQ(h, kDefaultIconSize);
  pw::DestroyIcon(plain);

  // Taken after the loose icons above are destroyed, so that later counts show just what the
  // window holds.
  const int live = pw::LiveIconCount();
  Host("<root><icon name=\"ic\" pos=\"0,0\" size=\"-1,-1\" src=\"ICON_LOGO:45\"/></root>", 80, 80);
  auto* ic = Find<SIconWnd>("ic");
  HICON first = ic->GetIcon();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ic->GetWindowRect(), (RECT{0, 0, 45, 45}));  // the desired size follows the icon
  // Replacing the source has to give up the old handle: the count below may be one above the
  // start, not two.
  ic->SetAttribute(u"src", u"ICON_LOGO:16");
  // Brings the layout up to date, so the rectangle read below follows the new icon.
  kit::test::Snapshot(*host_);
  EXPECT_FALSE(pw::DestroyIcon(first));  // already destroyed by the replacement
  EXPECT_EQ(ic->GetWindowRect(), (RECT{0, 0, 16, 16}));
  EXPECT_EQ(pw::LiveIconCount(), live + 1);
  // The window owns its icon, so destroying the host returns the count to where it began.
  host_.reset();
  EXPECT_EQ(pw::LiveIconCount(), live);
}

// A 45 x 45 icon is drawn into a 30 x 30 rectangle on a target 60 rows high. Right and bottom are
// exclusive: rows 15 and 44 and columns 0 and 29 carry ink, while rows 14 and 45 stay clean.
TEST_F(Controls, AnIconDrawsStretchedIntoItsRectangleOnly) {
  CAutoRefPtr<IBitmap> opaque = app.render()->CreateBitmap();
  std::vector<uint32_t> px(45 * 45, kBlue);
  ASSERT_TRUE(opaque->Init(45, 45, px.data()));
  HICON icon = CreateIconFromBitmap(opaque.get());
  CAutoRefPtr<IRenderTarget> rt = app.render()->CreateRenderTarget(30, 60);
  DrawIconHandle(rt.get(), {0, 15, 30, 45}, icon);
  for (int y : {0, 14, 45, 59}) EXPECT_TRUE(testing::Clean(rt.get(), 15, y)) << y;
  for (POINT p : {POINT{0, 15}, POINT{29, 15}, POINT{0, 44}, POINT{29, 44}, POINT{15, 30}})
    EXPECT_TRUE(testing::Inked(rt.get(), p.x, p.y)) << p.x << "," << p.y;
  pw::DestroyIcon(icon);
}

// --- animation

TEST_F(Controls, AnimationAdvancesOnTheGridAndRepeatStopsAfterItsRounds) {
  // Comes before the host, so the animations start on the fake clock and not on the real one.
  kit::test::FakeClockScope clock;
  Host(
      "<root><animateimg name=\"a\" pos=\"0,0,@20,@20\" skin=\"ani4\" speed=\"50\"/>"
      "<animateimg name=\"r\" pos=\"30,0,@20,@20\" skin=\"ani4\" speed=\"10\" repeat=\"2\"/></root>",
      60, 30);
  auto* a = Find<SAnimateImgWnd>("a");
  auto* r = Find<SAnimateImgWnd>("r");
  // Nothing has called Start(): an animation plays by itself unless the layout says autoStart="0".
  ASSERT_TRUE(a->IsPlaying());
  EXPECT_TRUE(host_->HasTimelineTimer());
  // At 50 ms a frame the running totals are 40, 50, 150 and 200 ms, which give frames 0, 1, 3 and
  // 4 modulo 4 = 0. The second animation needs 2 rounds * 4 frames * 10 ms = 80 ms and is long
  // done by the end.
  kit::test::Advance(clock, 40);
  EXPECT_EQ(a->GetCurrentFrame(), 0);
  kit::test::Advance(clock, 10);
  EXPECT_EQ(a->GetCurrentFrame(), 1);
  kit::test::Advance(clock, 100);
  EXPECT_EQ(a->GetCurrentFrame(), 3);
  kit::test::Advance(clock, 50);
  EXPECT_EQ(a->GetCurrentFrame(), 0);  // wraps: endless
  // Two rounds of four one-tick frames: stopped on the last frame after eight ticks.
  EXPECT_FALSE(r->IsPlaying());
  EXPECT_EQ(r->GetCurrentFrame(), 3);
  EXPECT_FALSE(r->IsOnTimeline());
}

// The host's timer has to exist exactly while some animation is visible and playing. Just one of
// the two here can play, so each change to it or to its parent shows directly in
// HasTimelineTimer().
TEST_F(Controls, HiddenOrStoppedAnimationsHoldNoTimeline) {
  kit::test::FakeClockScope clock;
  Host(
      "<root><window name=\"box\" pos=\"0,0,-0,-0\"><animateimg name=\"a\" pos=\"0,0,@20,@20\" skin=\"ani4\"/>"
      "</window><animateimg name=\"idle\" pos=\"30,0,@20,@20\" skin=\"ani4\" autoStart=\"0\"/></root>",
      60, 30);
  auto* a = Find<SAnimateImgWnd>("a");
  EXPECT_FALSE(Find<SAnimateImgWnd>("idle")->IsOnTimeline());
  EXPECT_TRUE(host_->HasTimelineTimer());
  // Hides the parent, not the animation, so the change has to reach it through the tree.
  Find("box")->SetVisible(false, true);
  EXPECT_FALSE(host_->HasTimelineTimer());
  const int frame = a->GetCurrentFrame();
  // While hidden the frame has to stand still; time that passes is not made up for.
  kit::test::Advance(clock, 200);
  EXPECT_EQ(a->GetCurrentFrame(), frame);
  Find("box")->SetVisible(true, true);
  EXPECT_TRUE(host_->HasTimelineTimer());
  a->Stop();
  EXPECT_FALSE(host_->HasTimelineTimer());
  a->Start();
  EXPECT_TRUE(host_->HasTimelineTimer());
  // Destroys the animation while it is playing, so it has to leave the timeline on its way out.
  // The pointer to it is dead after this.
  host_->GetRoot()->DestroyAllChildren();
  EXPECT_FALSE(host_->HasTimelineTimer());
}

TEST_F(Controls, GifFramesPlayWithTheirOwnDelays) {
  const uint32_t palette[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  // Each pair is a palette index and a delay in hundredths of a second, the unit GIF uses: 5, 10
  // and 15 become 50, 100 and 150 ms.
  const std::string gif = testing::MakeGif(8, 8, palette, {{0, 5}, {1, 10}, {2, 15}});
  std::vector<CAutoRefPtr<IBitmap>> frames;
  std::vector<int> delays;
  ASSERT_TRUE(DecodeAnimation(gif, &frames, &delays));
  EXPECT_EQ(delays, (std::vector<int>{50, 100, 150}));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(testing::PixelOf(frames[0].get(), 4, 4), kRed);
  EXPECT_EQ(testing::PixelOf(frames[1].get(), 4, 4), kGreen);
  EXPECT_EQ(testing::PixelOf(frames[2].get(), 4, 4), kBlue);
  // A right signature alone is not enough: data without a picture has to be refused.
  EXPECT_FALSE(DecodeAnimation("GIF89a but no picture", &frames, &delays));

  // Through the program's registration and a folder of resources, as a layout names it.
  app.app().TplRegisterFactory<SGifPlayer>();
  app.app().TplRegisterFactory<SSkinGif>();
  const pw::testing::TempTree tree;
  const std::string dir = tree.root();
  // The index ties the type GIF and the name "three" to a file, which is how the skin's src
  // "GIF:three" below finds it.
  tree.Write("uires.idx", "<resource><GIF><file name=\"three\" path=\"three.gif\"/></GIF></resource>");
  tree.Write("three.gif", gif);
  auto files = CAutoRefPtr<SResProviderFiles>::Adopt(new SResProviderFiles());
  ASSERT_TRUE(files->Init(dir));
  // Added before the skins are loaded, since loading the gif skin has to find its file through the
  // provider.
  app.app().AddResProvider(files.get(), nullptr);
  SSkinPool pool;
  pugi::xml_document doc;
  doc.load_string("<skin><gif name=\"gif3\" src=\"GIF:three\"/></skin>");
  ASSERT_EQ(pool.LoadSkins(doc.child("skin")), 1);
  SSkinPoolMgr::Get().PushSkinPool(&pool);
  {
    kit::test::FakeClockScope clock;
    Host("<root><gifplayer name=\"g\" pos=\"0,0,@8,@8\" skin=\"gif3\"/></root>", 20, 20);
    auto* g = Find<SGifPlayer>("g");
    EXPECT_EQ(g->GetFrameCount(), 3);
    // The running totals are 40, 50, 140, 150, 290 and 300 ms. Frames change at 50, 150 and 300,
    // the sums of the three delays, and each is checked 10 ms before and right at the change; the
    // last one wraps to frame 0.
    const struct {
      int advance_ms;
      int frame;
      uint32_t color;
    } steps[] = {{40, 0, kRed}, {10, 1, kGreen}, {90, 1, kGreen}, {10, 2, kBlue}, {140, 2, kBlue}, {10, 0, kRed}};
    for (const auto& step : steps) {
      kit::test::Advance(clock, step.advance_ms);
      EXPECT_EQ(g->GetCurrentFrame(), step.frame);
      EXPECT_EQ(Px(4, 4), step.color);
    }
    // The player draws with a skin from the local pool, so its host goes before the pool is popped
    // and before the fake clock ends.
    host_.reset();
  }
  SSkinPoolMgr::Get().PopSkinPool(&pool);
  app.app().RemoveResProvider(files.get());
}

// Each test has a fixture and application of its own, so the registrations made in the test above
// are not seen here. The factories present from the start know the plain animation but neither of
// the GIF classes.
TEST_F(Controls, GifPlayerAndGifSkinAreLeftToTheProgram) {
  EXPECT_TRUE(app.app().CreateObject(u"animateimg", Window));
  EXPECT_FALSE(app.app().CreateObject(u"gifplayer", Window));
  EXPECT_FALSE(app.app().CreateObject(u"gif", Skin));
  EXPECT_TRUE(app.app().CreateObject(u"skinani", Skin));
}

// --- caption

TEST_F(Controls, CaptionDragMovesTheHostAndDoubleClickMaximisesAndRestores) {
  Host("<root><caption name=\"cap\" pos=\"0,0,-0,@30\"/></root>", 300, 200);
  RECT before{};
  pw::GetWindowRect(host_->GetHwnd(), &before);
  // Take the host at (X, Y). The press is at screen (X+10, Y+10) and the move at (X+40, Y+30), so
  // the host goes to (X+30, Y+20). Client (10, 10) is then the same screen point again: no travel,
  // and no second move.
  Mouse(pw::WM_MOUSEMOVE, {10, 10});
  Mouse(pw::WM_LBUTTONDOWN, {10, 10});
  Mouse(pw::WM_MOUSEMOVE, {40, 30});  // the cursor travels 30,20; the host follows
  Mouse(pw::WM_MOUSEMOVE, {10, 10});  // the point under the cursor, now the host has moved
  Mouse(pw::WM_LBUTTONUP, {10, 10});
  RECT after{};
  pw::GetWindowRect(host_->GetHwnd(), &after);
  EXPECT_EQ(after.left - before.left, 30);
  EXPECT_EQ(after.top - before.top, 20);
  // The width is as before: a drag moves the host and does not size it.
  EXPECT_EQ(after.right - after.left, 300);

  Mouse(pw::WM_LBUTTONDBLCLK, {10, 10});
  EXPECT_TRUE(pw::IsZoomed(host_->GetHwnd()));
  Mouse(pw::WM_LBUTTONUP, {10, 10});
  // The same message as before; the caption picks restore this time because the host is now
  // maximised.
  Mouse(pw::WM_LBUTTONDBLCLK, {10, 10});
  EXPECT_FALSE(pw::IsZoomed(host_->GetHwnd()));
  RECT restored{};
  pw::GetWindowRect(host_->GetHwnd(), &restored);
  // Restoring goes back to where the drag left the host, not to where it was created.
  EXPECT_EQ(restored, after);
}

// --- text view

TEST_F(Controls, TextViewWrapsWithinMaxWidthAndEllipsizes) {
  // The first view wraps a long text within 120 px and sizes itself to it; the second has one line
  // of 80 px and has to shorten its text. Both are checked through the layout lines and through
  // the pixels outside them.
  Host(
      "<root><edit name=\"e\" pos=\"0,0\" size=\"-1,-1\" multiLines=\"1\" autoFitSize=\"1\" maxWidth=\"120\" "
      "interHeight=\"4\" text=\"a long text that cannot stand on one line of this width\"/>"
      "<edit name=\"d\" pos=\"0,100,@80,@20\" dotted=\"1\" text=\"another long text cut with dots at the "
      "end\"/></root>",
      300, 140);
  auto* e = Find<SRichEdit>("e");
  EXPECT_GE(e->GetLayoutLines().size(), 2u);
  const RECT r = e->GetWindowRect();
  EXPECT_LE(r.right, 120);
  bool inked = false;
  IBitmap* img = kit::test::Snapshot(*host_);
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = 120; x < 300; ++x) EXPECT_EQ(AlphaOf(testing::PixelOf(img, x, y)), 0) << x << "," << y;
    // Stops looking at the first clear ink; the threshold passes over faint edge pixels.
    for (int x = 0; x < 120 && !inked; ++x) inked = AlphaOf(testing::PixelOf(img, x, y)) > 0x40;
  }
  EXPECT_TRUE(inked);
  auto* d = Find<SRichEdit>("d");
  EXPECT_TRUE(d->IsEllipsized());
  ASSERT_EQ(d->GetLayoutLines().size(), 1u);
  EXPECT_EQ(d->GetLayoutLines()[0].back(), u'…');
  // Still reads the snapshot taken above, since nothing has changed the window in between.
  for (int y = 100; y < 120; ++y)
    for (int x = 80; x < 300; ++x) EXPECT_EQ(AlphaOf(testing::PixelOf(img, x, y)), 0) << x << "," << y;
  d->SetWindowText(u"short");
  // The new text is laid out before the flag is read, and the ellipsis goes once the text fits.
  kit::test::Snapshot(*host_);
  EXPECT_FALSE(d->IsEllipsized());
}

TEST_F(Controls, TextViewSelectionRoundTripsAndInternalChangesAreSilent) {
  Host("<root><richedit name=\"e\" pos=\"0,0,@100,@20\" text=\"hello world\"/></root>", 120, 30);
  auto* e = Find<SRichEdit>("e");
  // The text has 11 characters. An end of -1 means all of it, a reversed range comes back in
  // order, and an end of 99 is cut to 11.
  struct Case {
    CHARRANGE set, want;
  } cases[] = {{{2, 5}, {2, 5}}, {{0, -1}, {0, 11}}, {{7, 3}, {3, 7}}, {{4, 99}, {4, 11}}};
  for (const Case& c : cases) {
    CHARRANGE in = c.set, out{};
    e->SSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&in));
    e->SSendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&out));
    EXPECT_EQ(out.cpMin, c.want.cpMin);
    EXPECT_EQ(out.cpMax, c.want.cpMax);
  }
  int changes = 0;
  e->SubscribeEvent(EVT_RE_NOTIFY, [&](EventArgs*) { return ++changes > 0; });
  // Between the two calls the text really changes but no notification is raised; the same call
  // outside the pair raises exactly one.
  e->SetInternalChange(true);
  e->SetWindowText(u"replaced by code");
  e->SetInternalChange(false);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(e->GetWindowText(), u"replaced by code");
  e->SetWindowText(u"x");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(e->GetSel().cpMax, 1);  // the selection stays inside the text
  EXPECT_FALSE(e->HasFocus());
  kit::test::Click(*host_, u"e");
  EXPECT_TRUE(e->HasFocus());
}

// --- scrolling

TEST_F(Controls, ScrollViewClampsAtBothEndsAndTheThumbFollows) {
  Host(
      "<root><scrollview name=\"v\" pos=\"0,0,@100,@100\" viewSize=\"-1,400\" sbSkin=\"\" wheelStep=\"40\">"
      "<window name=\"top\" pos=\"0,0,-0,@20\" colorBkgnd=\"#00ff00\"/></scrollview></root>",
      120, 120);
  auto* v = Find<SScrollView>("v");
  // The content is 400 high in a view of 100, which leaves 300 to scroll.
  EXPECT_EQ(v->GetScrollMax(), 300);
  EXPECT_TRUE(v->HasScrollBar());
  EXPECT_EQ(Px(10, 10), kGreen);
  const RECT thumb0 = v->GetThumbRect();
  EXPECT_EQ(thumb0.top, 0);
  kit::test::ClickAt(*host_, {50, 50});              // the focus takes the wheel
  EXPECT_EQ(AlphaOf(Px(95, thumb0.top + 5)), 0xFF);  // thumb ink at the top of the bar
  // One wheel notch of 120 moves 40: up at the top stays at 0, down gives 40, and two notches at
  // once give 120. Positions set from code are clamped in the same way, 1000 to 300 and -5 to 0.
  // Each case starts where the last one ended.
  struct Case {
    int wheel_delta;  // 0: SetScrollPos instead
    int set_to;
    int want;
  } cases[] = {{120, 0, 0}, {-120, 0, 40}, {-240, 0, 120}, {0, 1000, 300}, {-120, 0, 300}, {0, -5, 0}, {0, 150, 150}};
  for (const Case& c : cases) {
    if (c.wheel_delta)
      kit::test::Wheel(*host_, {50, 50}, c.wheel_delta);
    else
      v->SetScrollPos(c.set_to);
    EXPECT_EQ(v->GetScrollPos(), c.want);
  }
  kit::test::Snapshot(*host_);
  const RECT thumb = v->GetThumbRect();
  // The distance the thumb can travel is the bar less its own height; at 150 of 300 its top stands
  // half way down that distance.
  const int rail = 100 - (thumb.bottom - thumb.top);
  EXPECT_EQ(thumb.top, rail * 150 / 300);
  EXPECT_NE(Px(95, thumb.top + 2), Px(95, thumb0.top + 2));  // the rail shows where the thumb was
  // The content moves up by the scroll position, which takes the 20 px green band out of view.
  EXPECT_EQ(Find("top")->GetWindowRect().top, -150);
  EXPECT_NE(Px(10, 10), kGreen);
  v->SetScrollPos(0);
  EXPECT_EQ(Px(10, 10), kGreen);
}

TEST_F(Controls, PanelWithoutOverflowLeavesTheWheelToItsParent) {
  Host(
      "<root><scrollview name=\"outer\" pos=\"0,0,@100,@100\" viewSize=\"-1,300\">"
      "<scrollview name=\"inner\" pos=\"0,0,@80,@50\" viewSize=\"-1,50\"/></scrollview></root>",
      120, 120);
  kit::test::ClickAt(*host_, {20, 20});
  // The inner view has to hold the focus first; otherwise the outer one could get the wheel
  // directly and the test would show nothing about passing it on.
  ASSERT_EQ(host_->GetFocus(), Find("inner")->GetSwnd());
  kit::test::Wheel(*host_, {20, 20}, -120);
  EXPECT_EQ(Find<SPanel>("inner")->GetScrollPos(), 0);
  EXPECT_GT(Find<SPanel>("outer")->GetScrollPos(), 0);
}

// --- system skins

TEST_F(Controls, SystemSkinsDrawWithoutBundleImages) {
  // Neither control uses the fixture's skins: the check button names none and falls back to the
  // system box, and the image names a system skin itself.
  Host(
      "<root><check name=\"c\" pos=\"0,0,@16,@16\" checked=\"1\"/>"
      "<img name=\"arrow\" pos=\"20,0,@16,@16\" skin=\"_skin.sys.menu.arrow\"/></root>",
      40, 20);
  ASSERT_TRUE(Find("c")->IsChecked());
  EXPECT_EQ(AlphaOf(Px(1, 8)), 0xFF);       // the filled box
  EXPECT_NE(Px(1, 8), Px(7, 11));           // and the mark on it
  EXPECT_GT(AlphaOf(Px(20 + 8, 8)), 0x40);  // the arrow's tip
  EXPECT_EQ(AlphaOf(Px(20 + 14, 2)), 0);
}

// --- a tip dialog built of the controls, at two scales

TEST_F(Controls, TipDialogShapedFixtureAtTwoScales) {
  const char* xml =
      "<root><window name=\"frame\" pos=\"0,0,-0,-0\" colorBkgnd=\"#ffffff\" margin=\"1\" colorBorder=\"#808080\">"
      "<caption name=\"cap\" pos=\"0,0,-0,@30\" colorBkgnd=\"#0000ff\"/>"
      "<icon name=\"logo\" pos=\"10,40,@30,@30\" src=\"ICON_LOGO:30\"/>"
      "<edit name=\"row1\" pos=\"50,40,-10,@20\" text=\"Cleaning finished\"/>"
      "<edit name=\"row2\" pos=\"50,64,-10,@20\" text=\"Freed 2.5 GB\"/>"
      "<button name=\"ok\" pos=\"-180,-40,@80,@28\" colorBkgnd=\"#00ff00\" text=\"OK\"/>"
      "<button name=\"cancel\" pos=\"-90,-40,@80,@28\" colorBkgnd=\"#ff0000\" text=\"Cancel\"/>"
      "</window></root>";
  // At 150 the host is 450 x 210 and the caption 45 high. The host's size is given in pixels and
  // scaled by hand here, while the lengths in the layout scale by themselves.
  for (int scale : {100, 150}) {
    SCOPED_TRACE(scale);
    const int w = ScaleLength(300, scale), h = ScaleLength(140, scale);
    SHostWnd& host = Host(xml, w, h, scale);
    auto rect = [&](const char16_t* name) { return kit::test::RectOf(host, name); };
    auto mid = [](RECT r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
    // The frame's border is the outermost pixel, so it is probed right at the window's edge, and
    // the fills a few pixels inside theirs.
    EXPECT_EQ(Px(0, h / 2), kGrey);  // frame
    EXPECT_EQ(Px(w - 1, h - 1), kGrey);
    const RECT cap = rect(u"cap");
    EXPECT_EQ(cap.bottom - cap.top, ScaleLength(30, scale));
    EXPECT_EQ(Px(cap.left + 2, cap.top + 2), kBlue);  // caption
    const RECT ok = rect(u"ok"), cancel = rect(u"cancel");
    EXPECT_EQ(Px(ok.left + 2, ok.top + 2), kGreen);  // button fills
    EXPECT_EQ(Px(cancel.right - 3, cancel.bottom - 3), kRed);
    const RECT logo = rect(u"logo");
    EXPECT_EQ(logo.right - logo.left, ScaleLength(30, scale));
    EXPECT_GT(AlphaOf(Px(mid(logo).x, mid(logo).y)), 0x40);  // icon
    for (const char16_t* row : {u"row1", u"row2"}) {
      auto* e = Find<SRichEdit>(row == std::u16string_view(u"row1") ? "row1" : "row2");
      const RECT r = rect(row);
      // Ink only inside the text's own box at the row's top left.
      CAutoRefPtr<IRenderTarget> scratch = app.render()->CreateRenderTarget(1, 1);
      // Gives the scratch target the row's own text settings, so the measurement below matches
      // what the row paints.
      e->BeforePaintEx(scratch.get());
      RECT box{r.left, r.top, r.right, r.bottom};
      // DT_CALCRECT only measures: the box shrinks to the text's extent from the row's top left,
      // and nothing is drawn.
      scratch->DrawText(e->GetWindowText(), &box, DT_CALCRECT | DT_SINGLELINE);
      bool inked = false;
      IBitmap* img = kit::test::Snapshot(host);
      for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
          const bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
          // The frame is filled white, so a pixel of another colour counts as ink.
          const bool ink = testing::PixelOf(img, x, y) != 0xFFFFFFFF;
          if (!inside) {
            EXPECT_FALSE(ink) << x << "," << y;
          }
          inked = inked || (inside && ink);
        }
      }
      EXPECT_TRUE(inked);
    }
  }
}

}  // namespace
}  // namespace SOUI
