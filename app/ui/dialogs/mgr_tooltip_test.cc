// Tool tips, one table of cases run over the kit's default tool tip and the program's manager
// with its common tool tip; then what only the manager does.
#include "app/ui/dialogs/mgr_tooltip.h"

#include "app/ui/testing/dialogs_fixture.h"
#include "kit/core/kit_log.h"
#include "kit/core/kit_services.h"
#include "kit/host/default_tooltip.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

// The kit's default tool tip on a plain host.
struct KitTip {
  static SHostWnd* NewHost() { return new SHostWnd(u"LAYOUT:host_tips"); }
  // Null when the host has another kind of tool tip or none; the tests assert on that before they
  // use it.
  static IToolTip* Filter(SHostWnd* host) { return dynamic_cast<SDefaultToolTip*>(host->GetToolTip()); }
  static HWND TipHwnd(IToolTip* tip) { return static_cast<SDefaultToolTip*>(tip)->GetTipHwnd(); }
  static bool Shown(IToolTip* tip) { return static_cast<SDefaultToolTip*>(tip)->IsShown(); }
  static SStringW Text(IToolTip* tip) { return static_cast<SDefaultToolTip*>(tip)->text(); }
};

// The program's manager with its common tool tip on a window base.
struct ProgramTip {
  static SHostWnd* NewHost() { return new SDlgBaseWnd(u"LAYOUT:host_tips"); }
  static IToolTip* Filter(SHostWnd* host) { return dynamic_cast<SMgrTooltip*>(host->GetToolTip()); }
  // Key 0 is where the manager keeps its common tool tip.
  static STooltipCmn* Common(IToolTip* tip) {
    return dynamic_cast<STooltipCmn*>(static_cast<SMgrTooltip*>(tip)->GetTip(0));
  }
  static HWND TipHwnd(IToolTip* tip) { return Common(tip)->GetHwnd(); }
  static bool Shown(IToolTip* tip) { return Common(tip)->IsShown(); }
  static SStringW Text(IToolTip* tip) { return Common(tip)->GetText(); }
};

// Runs a test body against either kind of tool tip. Kind makes the host and reads the tip's
// window, state and text, so the bodies need not know which one they drive.
template <class Kind>
class ToolTipKinds : public testing::DialogsTest {
 protected:
  ToolTipKinds() {
    // Two monitors side by side, meeting at x = 1000. The first one's work area ends 40 pixels
    // above its bottom edge; the second one's is the whole monitor.
    pw::SetMonitors({{{0, 0, 1000, 800}, {0, 0, 1000, 760}, true}, {{1000, 0, 2000, 800}, {1000, 0, 2000, 800}}});
    host = Kind::NewHost();
    host->Create(nullptr, 100, 100, 0, 0);
    pw::ShowWindow(host->GetHwnd(), pw::SW_SHOW);
    kit::test::RunUntilIdle();
    host->UpdateNow();
    // Borrowed from the host, so it is stale as soon as the host is deleted or its tool tip
    // replaced.
    filter = Kind::Filter(host);
  }
  ~ToolTipKinds() override {
    // The host goes first, while the monitors it was placed on are still set.
    delete host;
    pw::SetMonitors({});
  }

  // What the loop does with a mouse message: the tool tip sees it, the host handles it.
  void Mouse(UINT msg, POINT pt) {
    // Each coordinate is cut to 16 bits, as a mouse message packs both into one LPARAM.
    const LPARAM lp = pw::MAKELPARAM(static_cast<uint16_t>(pt.x), static_cast<uint16_t>(pt.y));
    pw::MSG m{};
    m.hwnd = host->GetHwnd();
    m.message = msg;
    m.lParam = lp;
    // The result is ignored: the host gets the message even if the tool tip claims it.
    filter->PreTranslateMessage(&m);
    pw::SendMessageW(host->GetHwnd(), msg, 0, lp);
  }
  void MoveTo(std::u16string_view name, int dx = 0) {
    // Five pixels inside the control's top left corner. A different dx makes a second move a real
    // change of position within the same control.
    const RECT rc = kit::test::RectOf(*host, name);
    Mouse(pw::WM_MOUSEMOVE, {rc.left + 5 + dx, rc.top + 5});
  }
  bool Shown() const { return Kind::Shown(filter); }
  RECT TipRect() const {
    RECT rc{};
    pw::GetWindowRect(Kind::TipHwnd(filter), &rc);
    return rc;
  }

  SHostWnd* host = nullptr;
  IToolTip* filter = nullptr;
};

using Kinds = ::testing::Types<KitTip, ProgramTip>;
TYPED_TEST_SUITE(ToolTipKinds, Kinds);

TYPED_TEST(ToolTipKinds, ShownAfterThePointerRestsAndHiddenFiveSecondsLater) {
  ASSERT_NE(this->filter, nullptr);
  this->MoveTo(u"tipped");
  this->MoveTo(u"tipped", 1);  // the hover may only now carry the text
  kit::test::Advance(this->clock, 200);
  // 200 ms have gone by already, so without a restart the tip would be up well before the next 290
  // ms are over.
  this->MoveTo(u"tipped", 2);  // restarts the delay
  kit::test::Advance(this->clock, 290);
  EXPECT_FALSE(this->Shown());
  // 310 ms after the last move; the delay thus lies between 290 and 310 ms.
  kit::test::Advance(this->clock, 20);
  ASSERT_TRUE(this->Shown());
  EXPECT_EQ(TypeParam::Text(this->filter), u"a tip");
  EXPECT_EQ(pw::GetForegroundWindow(), this->host->GetHwnd()) << "showing takes no activation";
  EXPECT_TRUE(pw::GetWindowLongPtrW(TypeParam::TipHwnd(this->filter), pw::GWL_EXSTYLE) & pw::WS_EX_TOPMOST);
  RECT screen = kit::test::RectOf(*this->host, u"tipped");
  // The host stands at 100, the pointer 5 pixels into the control, and the last move added 2.
  EXPECT_EQ(this->TipRect().left, 100 + screen.left + 5 + 2);
  // The tip's top is 24 pixels below the pointer, which is 5 pixels into the control.
  EXPECT_EQ(this->TipRect().top, 100 + screen.top + 5 + 24);
  // The tip came up at most 20 ms ago, so it is at most 5000 ms old after this step and at least
  // 5010 ms old after the next one.
  kit::test::Advance(this->clock, 4980);
  EXPECT_TRUE(this->Shown());
  kit::test::Advance(this->clock, 30);
  EXPECT_FALSE(this->Shown());
}

TYPED_TEST(ToolTipKinds, AnyClickHidesItButADoubleClickDoesNot) {
  ASSERT_NE(this->filter, nullptr);
  const UINT clicks[] = {pw::WM_LBUTTONDOWN, pw::WM_LBUTTONUP,   pw::WM_RBUTTONDOWN,
                         pw::WM_RBUTTONUP,   pw::WM_MBUTTONDOWN, pw::WM_MBUTTONUP};
  // Each button message gets a tip of its own, since the one before has hidden it.
  for (UINT click : clicks) {
    SCOPED_TRACE(click);
    this->MoveTo(u"tipped");
    this->MoveTo(u"tipped", 1);
    kit::test::Advance(this->clock, 310);
    ASSERT_TRUE(this->Shown());
    pw::MSG dbl{};
    dbl.hwnd = this->host->GetHwnd();
    dbl.message = pw::WM_LBUTTONDBLCLK;
    // Relayed straight to the tool tip, not through Mouse, so the host cannot be what hides or
    // keeps the tip.
    this->filter->RelayEvent(&dbl);
    EXPECT_TRUE(this->Shown());
    pw::MSG m{};
    m.hwnd = this->host->GetHwnd();
    m.message = click;
    this->filter->RelayEvent(&m);
    EXPECT_FALSE(this->Shown());
    // Hiding by a click also forgets the text, so the tip cannot come back without a new hover.
    EXPECT_TRUE(TypeParam::Text(this->filter).empty());
    this->Mouse(pw::WM_MOUSEMOVE, {390, 290});  // off every control, so the next hover starts afresh
  }
}

TYPED_TEST(ToolTipKinds, LeavingTheControlHidesItAndAnEmptyTextNeverShows) {
  ASSERT_NE(this->filter, nullptr);
  this->MoveTo(u"tipped");
  this->MoveTo(u"tipped", 1);
  kit::test::Advance(this->clock, 310);
  ASSERT_TRUE(this->Shown());
  // The very first move onto the other control hides the tip, with no time passing.
  this->MoveTo(u"silent");
  EXPECT_FALSE(this->Shown());
  this->MoveTo(u"silent", 1);
  // More than three times the delay, so a tip that was merely late would be seen.
  kit::test::Advance(this->clock, 1000);
  EXPECT_FALSE(this->Shown());
}

TYPED_TEST(ToolTipKinds, KeptInsideTheRightAndBottomEdgesOfItsMonitorOnly) {
  ASSERT_NE(this->filter, nullptr);
  struct Case {
    const char* what;
    POINT host_at;
    bool moved_left, moved_up;
  } cases[] = {
      {"right and bottom edges of the second monitor", {1970, 760}, true, true},
      {"left and top edges of the second monitor", {990, -40}, false, false},
  };
  // With the host at (1970, 760) the tip would start at x = 1976 and y = 789 plus the control's
  // offset, too near 2000 and 800 to fit, so it is pushed back. With the host at (990, -40) it
  // starts at 996 and -11 plus the offset and must stay exactly there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pw::SetWindowPos(this->host->GetHwnd(), nullptr, c.host_at.x, c.host_at.y, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    this->MoveTo(u"tipped");
    this->MoveTo(u"tipped", 1);
    kit::test::Advance(this->clock, 310);
    ASSERT_TRUE(this->Shown());
    const RECT tip = this->TipRect();
    const RECT at = kit::test::RectOf(*this->host, u"tipped");
    // 6 is the 5 pixels into the control plus the dx of 1 from the second move; 24 is the drop
    // below the pointer.
    const LONG want_left = c.host_at.x + at.left + 6, want_top = c.host_at.y + at.top + 5 + 24;
    if (c.moved_left) {
      EXPECT_EQ(tip.right, 2000);
    } else {
      EXPECT_EQ(tip.left, want_left);
    }
    if (c.moved_up) {
      EXPECT_EQ(tip.bottom, 800);  // the monitor, not its work area
    } else {
      EXPECT_EQ(tip.top, want_top);
    }
    // The press hides the tip and the release completes the click; the move off the controls ends
    // the hover, so the next case starts from nothing.
    this->Mouse(pw::WM_LBUTTONDOWN, {0, 0});
    this->Mouse(pw::WM_LBUTTONUP, {0, 0});
    this->Mouse(pw::WM_MOUSEMOVE, {390, 290});
  }
}

// The tip is drawn at the scale of the window it tips: font, padding and so its size grow with
// the window (the program lays out in dp).
TYPED_TEST(ToolTipKinds, DrawnAtTheScaleOfTheWindowItTips) {
  // Puts the old unit back even when an ASSERT leaves the test early, so later tests are not laid
  // out in dp. The member is initialised before the constructor body runs and so holds the unit
  // from before the change.
  struct UnitScope {
    LayoutUnit old = GetDefaultUnit();
    UnitScope() { SetDefaultUnit(LayoutUnit::dp); }
    ~UnitScope() { SetDefaultUnit(old); }
  } dp;
  // The fixture built its host before the unit changed; a new one is loaded under dp. The old
  // filter died with the old host and has to be fetched again.
  delete this->host;
  this->host = TypeParam::NewHost();
  this->host->Create(nullptr, 100, 100, 0, 0);
  pw::ShowWindow(this->host->GetHwnd(), pw::SW_SHOW);
  kit::test::RunUntilIdle();
  this->host->UpdateNow();
  this->filter = TypeParam::Filter(this->host);
  ASSERT_NE(this->filter, nullptr);
  auto shown_size = [&]() -> SIZE {
    this->MoveTo(u"tipped");
    this->MoveTo(u"tipped", 1);
    kit::test::Advance(this->clock, 310);
    // An ASSERT cannot be used in a lambda that returns a value, so a missing tip gives a zero
    // size, which the ASSERT_GT after each call catches.
    if (!this->Shown()) return {};
    // Read before the click below hides the tip.
    const RECT tip = this->TipRect();
    this->Mouse(pw::WM_LBUTTONDOWN, {0, 0});
    this->Mouse(pw::WM_LBUTTONUP, {0, 0});
    this->Mouse(pw::WM_MOUSEMOVE, {390, 290});
    return {tip.right - tip.left, tip.bottom - tip.top};
  };
  const SIZE at100 = shown_size();
  ASSERT_GT(at100.cx, 0);
  this->host->SetScale(150);
  this->host->UpdateNow();
  const SIZE at150 = shown_size();
  ASSERT_GT(at150.cx, 0);
  // Fifteen per cent of the first size is allowed for rounding and text widths: 100 pixels must
  // become 135 to 165, so a tip that did not scale fails.
  EXPECT_NEAR(at150.cx, at100.cx * 1.5, at100.cx * 0.15) << at100.cx << " at 100 %";
  EXPECT_NEAR(at150.cy, at100.cy * 1.5, at100.cy * 0.15) << at100.cy << " at 100 %";
}

// What only the program's manager does.
class ToolTips : public ToolTipKinds<ProgramTip> {
 protected:
  // The base constructor has already set filter. When it is null both pointers stay null, and the
  // tests stop at their ASSERT_NE.
  ToolTips() {
    manager = static_cast<SMgrTooltip*>(filter);
    if (manager) common = ProgramTip::Common(filter);
  }
  SMgrTooltip* manager = nullptr;
  STooltipCmn* common = nullptr;
};

TEST_F(ToolTips, TheCommonToolTipIsATitledWindowWithoutAToolTipOfItsOwn) {
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(pw::GetWindowTitle(common->GetHwnd()), kCommonToolTipTitle);
  EXPECT_EQ(common->GetToolTip(), nullptr);
}

// The text takes its look from the layout's own class, whose scroll-bar attributes the kit
// accepts without a word.
TEST_F(ToolTips, TheTextIsOfTheLayoutsOwnClass) {
  ASSERT_NE(common, nullptr);
  // Looked up through the kit's services, so it is found only while the layout's own style pool is
  // pushed.
  const pugi::xml_node style = KitServices()->GetStyle(u"tsdcls_txt");
  ASSERT_TRUE(style) << "the class lives while the tool tip does";
  EXPECT_STREQ(style.attribute("sbEnable").value(), "0");
  EXPECT_STREQ(style.attribute("sbSkin").value(), "gs_sb_no_bkgnd");
  SWindow* text = common->GetRoot()->FindChildByName(u"txt_tip");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetPadding(), (RECT{4, 4, 4, 4}));
  EXPECT_EQ(text->GetStateTextColor(0), RGBA(0, 0, 0, 0xFF));
  std::vector<std::string> complaints;
  // The sink refers to a local vector, so the previous one is put back before the test ends.
  KitLogSink previous = SetKitLogSink([&](const std::string& line) { complaints.push_back(line); });
  EXPECT_TRUE(SUCCEEDED(text->SetAttribute(u"sbEnable", u"0")));
  EXPECT_TRUE(SUCCEEDED(text->SetAttribute(u"sbSkin", u"gs_sb_no_bkgnd")));
  SetKitLogSink(previous);
  // The message is evaluated only on failure, so front() is never called on an empty list.
  EXPECT_TRUE(complaints.empty()) << complaints.front();
}

TEST_F(ToolTips, AControlRegisteredForItsOwnToolTipGoesThere) {
  ASSERT_NE(common, nullptr);
  SRecordingToolTip special;
  // Null because nothing was registered for this control before.
  EXPECT_EQ(manager->SetTipForWindow(host->FindChildByName(u"other"), &special), nullptr);
  MoveTo(u"other");
  MoveTo(u"other", 1);
  // The text arrives with the hover itself, so no delay has to pass before it is checked.
  EXPECT_EQ(special.text(), u"other tip");
  EXPECT_TRUE(common->GetText().empty());
  MoveTo(u"tipped");
  MoveTo(u"tipped", 1);
  EXPECT_EQ(common->GetText(), u"a tip");
  EXPECT_GT(special.relayed(), 0);  // it sees the loop's messages too
  // The manager outlives this local tool tip and would otherwise keep a pointer to it while the
  // fixture takes the host down.
  manager->RemoveTip(host->FindChildByName(u"other")->GetSwnd());
}

TEST_F(ToolTips, CloseDoesNotCloseItAndDestroyingTheHostFreesBoth) {
  ASSERT_NE(common, nullptr);
  const HWND tip = common->GetHwnd();
  // Default handling of WM_CLOSE would destroy the window; the tip's handler reports it as handled
  // instead.
  pw::SendMessageW(tip, pw::WM_CLOSE, 0, 0);
  kit::test::RunUntilIdle();
  EXPECT_TRUE(pw::IsWindow(tip));
  // Destroys only the window: the manager and its common tip must go with it, while the host
  // object is left for the fixture to delete.
  pw::DestroyWindow(host->GetHwnd());
  EXPECT_EQ(host->GetToolTip(), nullptr);
  EXPECT_FALSE(pw::IsWindow(tip));  // and the object with it: ASan reports a leak otherwise
}

}  // namespace
}  // namespace SOUI
