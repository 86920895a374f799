// The rating invitation on the headless layer, following a window of this process.
#include "app/ui/flow/dlg_ztra_invite_comment.h"

#include "app/foundation/kit_helpers/text_measure.h"

#include "app/ui/images/stars_rating.h"
#include "app/ui/testing/dialogs_fixture.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/test_window.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

RECT RectOf(HWND hwnd) {
  RECT rc{};
  pw::GetWindowRect(hwnd, &rc);
  return rc;
}

// Each test is a run of its own.
class Invite : public testing::DialogsTest {
 protected:
  ~Invite() override {
    if (SDlgZtRaInviteComment* popup = run_.Popup(); popup && popup->GetHwnd()) pw::DestroyWindow(popup->GetHwnd());
    kit::test::RunUntilIdle();
  }
  // The popup made, following `followed` when given, created at (x, y) and shown.
  SDlgZtRaInviteComment* Open(std::u16string_view name, HWND followed, int x = 700, int y = 500) {
    SDlgZtRaInviteComment* popup = run_.Popup();
    EXPECT_NE(popup, nullptr);
    if (popup == nullptr) return nullptr;
    popup->SetTexts(u"", name);
    if (followed != nullptr) popup->Follow(followed);
    EXPECT_NE(popup->CreateEx(nullptr, pw::WS_POPUP, pw::WS_EX_TOOLWINDOW, x, y, 0, 0), nullptr);
    pw::ShowWindow(popup->GetHwnd(), pw::SW_SHOWNOACTIVATE);
    kit::test::RunUntilIdle();
    return popup;
  }

  // Null: the label's own font measures.
  InviteCommentRun::Measure measure_;
  InviteCommentRun run_{[this](SWindow* label, std::u16string_view text) {
    return measure_ ? measure_(label, text) : sarnovel::MeasureWindowText(label, text).cx;
  }};
  pw::testing::TestWindow followed{pw::WS_POPUP | pw::WS_VISIBLE, 0, nullptr, u"", {100, 100, 1100, 700}};
};

TEST_F(Invite, ALongProductNameWidensThePopupToTheLeft) {
  const struct { int width, grow; } rows[] = {{300, 105}, {194, 0}, {195, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.width);
    measure_ = [&](SWindow* label, std::u16string_view text) {
      EXPECT_EQ(label != nullptr ? label->GetName() : u"", u"txt_tip1");
      EXPECT_EQ(text, u"Brevalo");
      return row.width;
    };
    SDlgZtRaInviteComment* popup = Open(u"Brevalo", nullptr);
    const HWND hwnd = popup->GetHwnd();
    const RECT rc = RectOf(hwnd);
    EXPECT_EQ(rc.left, 700 - row.grow);
    EXPECT_EQ(rc.right, 700 + 448);
    EXPECT_EQ(rc.top, 500);
    EXPECT_EQ(rc.bottom - rc.top, 98);
    EXPECT_EQ(popup->FindChildByName(u"txt_tip1")->GetWindowText(), u"Brevalo");
    char16_t title[32] = {};
    pw::GetWindowTextW(hwnd, title, 32);
    EXPECT_EQ(std::u16string(title), u"Brevalo");
    EXPECT_EQ(pw::GetForegroundWindow(), hwnd);
    pw::DestroyWindow(hwnd);
  }
}

TEST_F(Invite, TheMeasuredNameWidthDecides) {
  // The label's own font: a name long enough to pass the limit moves the left edge by the excess.
  const std::u16string name(40, u'W');
  SDlgZtRaInviteComment* popup = Open(name, nullptr);
  const int width = sarnovel::MeasureWindowText(popup->FindChildByName(u"txt_tip1"), name).cx;
  ASSERT_GT(width, SDlgZtRaInviteComment::kNameWidth);
  EXPECT_EQ(RectOf(popup->GetHwnd()).left, 700 - (width - SDlgZtRaInviteComment::kNameWidth));
}

TEST_F(Invite, FollowsTheWindowsMovesAndStaysOnTop) {
  SDlgZtRaInviteComment* popup = Open(u"Brevalo", followed.hwnd());
  const HWND hwnd = popup->GetHwnd();
  popup->AlignTo(followed.hwnd());
  RECT rc = RectOf(hwnd);
  EXPECT_EQ(rc.left, 630);
  EXPECT_EQ(rc.top, 552);
  EXPECT_EQ(rc.right - rc.left, 448);
  EXPECT_EQ(rc.bottom - rc.top, 98);

  for (const POINT to : {POINT{300, 50}, POINT{0, 0}, POINT{-200, 400}}) {
    pw::SetWindowPos(followed.hwnd(), nullptr, to.x, to.y, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    rc = RectOf(hwnd);
    EXPECT_EQ(rc.left, to.x + 1000 - 448 - 22);
    EXPECT_EQ(rc.top, to.y + 600 - 98 - 50);
    EXPECT_NE(pw::GetWindowLongPtrW(hwnd, pw::GWL_EXSTYLE) & pw::WS_EX_TOPMOST, 0);
  }
}

TEST_F(Invite, ClosingTheFollowedWindowClosesThePopupButNotForTheRun) {
  SDlgZtRaInviteComment* popup = Open(u"Brevalo", followed.hwnd());
  const HWND hwnd = popup->GetHwnd();
  pw::SendMessageW(followed.hwnd(), pw::WM_CLOSE, 0, 0);
  EXPECT_EQ(run_.Popup(), popup);  // the close is posted: not gone yet
  kit::test::RunUntilIdle();
  EXPECT_FALSE(pw::IsWindow(hwnd));
  EXPECT_FALSE(pw::IsWindow(followed.hwnd()));
  EXPECT_FALSE(run_.closed());
  SDlgZtRaInviteComment* again = run_.Popup();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetHwnd(), nullptr);  // a new popup, never the deleted one
  EXPECT_TRUE(again->GetProductName().empty());
  again->Follow(nullptr);  // following a window that is gone: nothing to remove
}

TEST_F(Invite, TheStarsChangeNothingAndTheCloseButtonEndsTheRun) {
  SDlgZtRaInviteComment* popup = Open(u"Brevalo", followed.hwnd());
  const HWND hwnd = popup->GetHwnd();
  auto* stars = popup->FindChildByName2<SStarsRating>(u"IDOK");
  ASSERT_NE(stars, nullptr);
  EXPECT_EQ(stars->GetID(), 1);
  EXPECT_EQ(stars->GetStarCount(), 5);
  EXPECT_EQ(stars->GetChosenCount(), 5);
  EventCmd stars_click(stars);
  stars->FireEvent(stars_click);
  kit::test::RunUntilIdle();
  EXPECT_TRUE(pw::IsWindow(hwnd));
  EXPECT_EQ(run_.Popup(), popup);

  ASSERT_TRUE(kit::test::Click(*popup, u"IDCLOSE"));
  kit::test::RunUntilIdle();
  EXPECT_FALSE(pw::IsWindow(hwnd));
  EXPECT_TRUE(run_.closed());
  EXPECT_EQ(run_.Popup(), nullptr);
  EXPECT_FALSE(SDlgZtRaInviteComment::ClosedForThisRun());  // the process's run is another
  // The followed window lives on, no longer hooked: moving it reaches nothing that is gone.
  pw::SetWindowPos(followed.hwnd(), nullptr, 10, 10, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
  EXPECT_TRUE(pw::IsWindow(followed.hwnd()));
}

}  // namespace
}  // namespace SOUI
