/*
 * Tests the customer tool tip inside a real host window whose tool-tip manager passes mouse
 * messages on to it. Open() builds the host, finds the control named "tipped" and registers a new
 * tip for it; Hover() and Away() then play the pointer, and TipRect() and Target() give both
 * rectangles in screen coordinates for comparison. The shell is a fake that supplies the address,
 * and the monitors are set up by the fixture, so placement does not depend on the machine.
 */
#include "app/ui/images/tooltip_customer.h"

#include <cstdlib>

#include "app/ui/images/qr_code.h"
#include "app/ui/images/testing/images_fixture.h"
#include "app/ui/testing/fake_shell_services.h"
#include "platform/win/monitor.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

constexpr char16_t kAddress[] = u"https://kefu.example.com/pc?id=42";

class CustomerTip : public testing::ImagesTest {
 protected:
  CustomerTip() {
    // Two monitors side by side that meet at x 1000, so a tip can be tested against an inner edge
    // as well as an outer one.
    pw::SetMonitors({{{0, 0, 1000, 800}, {0, 0, 1000, 760}, true}, {{1000, 0, 2000, 800}, {1000, 0, 2000, 800}}});
    // The tip asks for the address while it is being created, so a test that wants another answer
    // changes this before Open().
    shell.service_addresses[kCustomerServiceKey] = kAddress;
  }
  ~CustomerTip() override {
    // The manager lets go of the tip first, because destroying the tip's window also frees the
    // object and would leave the manager with a dead pointer.
    if (tip && manager) manager->RemoveTip(tipped->GetSwnd());
    if (tip) pw::DestroyWindow(tip->GetHwnd());
    delete host;
    pw::SetMonitors({});
  }
  void Open(POINT at = {100, 100}) {
    host = new SDlgBaseWnd(u"LAYOUT:host_tips");
    host->Create(nullptr, at.x, at.y, 0, 0);
    pw::ShowWindow(host->GetHwnd(), pw::SW_SHOW);
    kit::test::RunUntilIdle();
    host->UpdateNow();
    manager = dynamic_cast<SMgrTooltip*>(host->GetToolTip());
    ASSERT_NE(manager, nullptr);
    // The common tip may be null here; tests that use it assert it themselves.
    common = dynamic_cast<STooltipCmn*>(manager->GetTip(0));
    tipped = host->FindChildByName(u"tipped");
    ASSERT_NE(tipped, nullptr);
    tip = CreateCustomerToolTip();
    ASSERT_NE(tip, nullptr);
    manager->SetTipForWindow(tipped, tip);
  }
  void MoveHost(POINT at) {
    pw::SetWindowPos(host->GetHwnd(), nullptr, at.x, at.y, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
  }
  // Gives the message to the manager first and to the window second. The tip therefore sees a move
  // before the host has reacted to it, which is why Hover() needs two moves.
  void Mouse(UINT msg, POINT pt) {
    const LPARAM lp = pw::MAKELPARAM(static_cast<uint16_t>(pt.x), static_cast<uint16_t>(pt.y));
    pw::MSG m{};
    m.hwnd = host->GetHwnd();
    m.message = msg;
    m.lParam = lp;
    manager->PreTranslateMessage(&m);
    pw::SendMessageW(host->GetHwnd(), msg, 0, lp);
  }
  // Two moves: the first hover hands the target over, the next one shows the tip.
  void Hover(int dx = 0) {
    // The points lie 5 and 6 px inside the control. A different dx makes a later hover use other
    // points.
    const RECT rc = kit::test::RectOf(*host, u"tipped");
    Mouse(pw::WM_MOUSEMOVE, {rc.left + 5 + dx, rc.top + 5});
    Mouse(pw::WM_MOUSEMOVE, {rc.left + 6 + dx, rc.top + 5});
  }
  void Away() { Mouse(pw::WM_MOUSEMOVE, {390, 290}); }
  RECT TipRect() const {
    RECT rc{};
    pw::GetWindowRect(tip->GetHwnd(), &rc);
    return rc;
  }
  // The control in screen coordinates.
  RECT Target() const {
    // Adds the window's corner to the control's client rectangle, which is right as long as the
    // host has no frame around its client area.
    RECT host_rc{};
    pw::GetWindowRect(host->GetHwnd(), &host_rc);
    RECT rc = kit::test::RectOf(*host, u"tipped");
    return {rc.left + host_rc.left, rc.top + host_rc.top, rc.right + host_rc.left, rc.bottom + host_rc.top};
  }

  sarnovel::ui::testing::FakeShellServices shell;
  SDlgBaseWnd* host = nullptr;
  SMgrTooltip* manager = nullptr;
  STooltipCmn* common = nullptr;
  SWindow* tipped = nullptr;
  STooltipCustomer* tip = nullptr;
};

TEST_F(CustomerTip, ShownAtOnceCentredFourPixelsAboveTheControlWithTheAddressAsCode) {
  Open({300, 400});
  EXPECT_EQ(tip->GetQrText(), kAddress);
  auto* code = tip->FindChildByName2<SQrCode>(u"img_qrcode");
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->GetText(), kAddress);
  Hover();
  ASSERT_TRUE(tip->IsShown());  // no delay
  const RECT t = Target(), r = TipRect();
  EXPECT_EQ(r.bottom, t.top - 4);
  // Sums of two edges are twice the centre, so 2 here allows one pixel of rounding.
  EXPECT_LE(std::abs((r.left + r.right) - (t.left + t.right)), 2);
  // The frame holds the line of text and the 160 px code.
  EXPECT_GE(r.bottom - r.top, 160 + 8 + 12 + 12);
  EXPECT_GE(r.right - r.left, 160 + 16 + 16);
  // The control's own tip text is never shown.
  kit::test::Advance(clock, 400);
  ASSERT_NE(common, nullptr);
  EXPECT_FALSE(common->IsShown());
  EXPECT_TRUE(common->GetText().empty());
  // The tool tip shows the code itself.
  const RECT qr = kit::test::RectOf(*tip, u"img_qrcode");
  EXPECT_EQ(qr.right - qr.left, 160);
  // One module of quiet zone, then the finder's dark corner.
  EXPECT_EQ(kit::test::PixelAt(*tip, qr.left + 2, qr.top + 2), 0xFFFFFFFFu);
  EXPECT_EQ(kit::test::PixelAt(*tip, qr.left + 7, qr.top + 7), 0xFF000000u);
  // The line of text sits above the code.
  const RECT line = kit::test::RectOf(*tip, u"txt_qrcode");
  EXPECT_GT(line.bottom - line.top, 8);
  EXPECT_EQ(qr.top, line.bottom + 8);
}

TEST_F(CustomerTip, AClickOrLeavingHidesItAndTheNextMoveShowsItAgain) {
  Open();
  const UINT hides[] = {pw::WM_LBUTTONDOWN, pw::WM_LBUTTONUP, pw::WM_RBUTTONDOWN, pw::WM_RBUTTONUP,
                        pw::WM_MBUTTONDOWN, pw::WM_MBUTTONUP, pw::WM_MOUSELEAVE};
  for (UINT msg : hides) {
    SCOPED_TRACE(msg);
    Hover();
    ASSERT_TRUE(tip->IsShown());
    pw::MSG m{};
    m.hwnd = host->GetHwnd();
    m.message = msg;
    // Goes to the manager alone. The host does not see the click, so its hover does not change and
    // it has no reason to hand the target over again.
    manager->RelayEvent(&m);
    EXPECT_FALSE(tip->IsShown());
    // The tip comes back from the rectangle it remembered, since hiding on a click keeps that.
    Hover(2);
    EXPECT_TRUE(tip->IsShown());
    // Leaving clears the remembered rectangle too, so the next message in the list starts with a
    // fresh hover.
    Away();
    EXPECT_FALSE(tip->IsShown());
  }
}

TEST_F(CustomerTip, PlacedBelowAtTheTopEdgeAndKeptInsideItsMonitor) {
  Open();
  struct Case {
    const char* what;
    // The host's corner is chosen so that the control lands at the edge named. At x 980 the host
    // begins on the first monitor, yet the tip must stay on the second, where the control is. At y
    // 900 the control is below both monitors and the nearest one counts.
    POINT host_at;
    enum { kAbove, kBelow, kLeftEdge, kRightEdge, kBottomEdge } where;
    RECT monitor;
  } cases[] = {
      {"centred above", {300, 300}, Case::kAbove, {0, 0, 1000, 800}},
      {"top edge of the first monitor", {300, -5}, Case::kBelow, {0, 0, 1000, 800}},
      {"left edge of the first monitor", {-20, 300}, Case::kLeftEdge, {0, 0, 1000, 800}},
      {"right edge of the second monitor", {1900, 300}, Case::kRightEdge, {1000, 0, 2000, 800}},
      {"left edge of the second monitor", {980, 300}, Case::kLeftEdge, {1000, 0, 2000, 800}},
      {"below the bottom of the second monitor", {1300, 900}, Case::kBottomEdge, {1000, 0, 2000, 800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MoveHost(c.host_at);
    Hover();
    ASSERT_TRUE(tip->IsShown());
    const RECT t = Target(), r = TipRect();
    switch (c.where) {
      case Case::kAbove:
        EXPECT_EQ(r.bottom, t.top - 4);
        break;
      case Case::kBelow:
        EXPECT_EQ(r.top, t.bottom + 4);
        break;
      case Case::kLeftEdge:
        EXPECT_EQ(r.left, c.monitor.left);
        // Correcting a side edge must not change the height: the tip is still 4 px above the
        // control.
        EXPECT_EQ(r.bottom, t.top - 4);
        break;
      case Case::kRightEdge:
        EXPECT_EQ(r.right, c.monitor.right);
        EXPECT_EQ(r.bottom, t.top - 4);
        break;
      case Case::kBottomEdge:
        // Neither above nor below fits in this case, so just the monitor's bottom edge is checked.
        EXPECT_EQ(r.bottom, c.monitor.bottom);
        break;
    }
    EXPECT_GE(r.left, c.monitor.left);
    EXPECT_LE(r.right, c.monitor.right);
    // Hides the tip before the host moves on, because a tip that is already shown is not placed
    // again by mouse moves.
    Away();
    ASSERT_FALSE(tip->IsShown());
  }
}

TEST_F(CustomerTip, WithoutAnAddressItNeverShows) {
  // Has to come before Open(), which creates the tip and with it asks for the address.
  shell.service_addresses.clear();
  Open();
  EXPECT_TRUE(tip->GetQrText().empty());
  Hover();
  Hover(3);
  kit::test::Advance(clock, 1000);
  EXPECT_FALSE(tip->IsShown());
  // Asking directly is refused as well, so the rule does not depend on the mouse path.
  tip->ShowTip(true);
  EXPECT_FALSE(tip->IsShown());
  // And the common tool tip does not take over the control either.
  ASSERT_NE(common, nullptr);
  EXPECT_FALSE(common->IsShown());
}

TEST_F(CustomerTip, CloseIsRefusedAndAnUpdateWhileShownPlacesItAgain) {
  Open();
  Hover();
  ASSERT_TRUE(tip->IsShown());
  pw::SendMessageW(tip->GetHwnd(), pw::WM_CLOSE, 0, 0);
  kit::test::RunUntilIdle();
  EXPECT_TRUE(pw::IsWindow(tip->GetHwnd()));
  const RECT before = TipRect();
  RECT moved = kit::test::RectOf(*host, u"tipped");
  moved.left += 100;
  moved.right += 100;
  // The rectangle is 100 px further right and the tip is visible, so it must follow at once
  // without a mouse move. The text passed along plays no part.
  tip->UpdateTip(tipped->GetSwnd(), moved, u"ignored", 100);
  ASSERT_TRUE(tip->IsShown());
  EXPECT_EQ(TipRect().left, before.left + 100);
  tip->ClearTip();
  EXPECT_FALSE(tip->IsShown());
  // Clearing drops the target but keeps the address, so the same tip can be used again.
  EXPECT_EQ(tip->GetQrText(), kAddress);
}

}  // namespace
}  // namespace SOUI
