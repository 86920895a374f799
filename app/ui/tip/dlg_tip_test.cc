/*
 * Runs tip dialogs modally and inspects them while they are up: the widget tree, the window's
 * rectangle and style, and painted pixels. DoModal blocks until the dialog ends, so a test first
 * queues its checks on a LoopDriver. The queued step also ends the dialog, by EndDialog, a click
 * or a key, and DoModal's result tells which way it went. PlainTip and BrokenTip hand TipTest a
 * layout fixture, MakerTip takes the default, and NoticeTip also switches the default unit and the
 * monitor. Settings that outlive a dialog, such as the default icon skin or the display's dpi, are
 * put back afterwards.
 */
#include "app/ui/tip/dlg_tip.h"

#include <algorithm>
#include <functional>

#include "app/foundation/kit_helpers/text_measure.h"
#include "app/ui/tip/testing/tip_fixture.h"
#include "kit/core/kit_services.h"
#include "kit/testing/test_widgets.h"
#include "kit/testing/text_fit.h"
#include "platform/win/gdi.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/test_window.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using testing::LoopDriver;
using TestWindow = pw::testing::TestWindow;

using pw::testing::WindowRect;

// Counts the centring step.
class CountingTip : public SDlgTipChina {
 public:
  using SDlgTipChina::SDlgTipChina;
  // Counts and then forwards, so the dialog behaves as it would without the counter.
  void BringToFront() override {
    ++brought;
    SDlgTipChina::BringToFront();
  }
  int brought = 0;
};

// Runs `dlg` modally over `owner`, calls `look` once it is up, then ends it with 1 unless
// `look` ended it already; returns the result.
int RunAndLook(SDlgTipChina& dlg, LoopDriver& driver, const std::function<void()>& look, HWND owner = nullptr) {
  // Must be queued before DoModal, which does not return while the dialog is up. The references it
  // captures stay valid because DoModal runs inside this call. A failed ASSERT_ in `look` leaves
  // only `look`, so the dialog is still ended and the test cannot hang on it.
  driver.Then([&] {
    look();
    if (dlg.IsInModal()) dlg.EndDialog(kTipResultOk);
  });
  return dlg.DoModal(owner);
}

class PlainTip : public testing::TipTest {
 protected:
  PlainTip() : TipTest(ui_tip_plain_fixture()) {}
  LoopDriver driver;
};

TEST_F(PlainTip, TheBodyFollowsTheTextsTheCallerSet) {
  // 400 letters pass the 800 px limit as soon as a letter is wider than 2 px, whatever the exact
  // font.
  const std::u16string long_line(400, u'W');
  struct Case {
    const char* what;
    std::vector<std::u16string> lines;
    std::u16string ok, no, icon;
    int max_rows;
    int rows;  // rows made in the text view
    bool no_shown, no_takes_room, ok_shown;
    bool icon_extend_cleared;
    int width_mode;          // the text view's width: -1 as laid out, else this length
    bool height_is_row_sum;  // height: the first two rows, else as laid out
  };
  // Each case varies one thing against the first: the lines, a button text, the icon skin or the
  // row limit. Blank lines count as no text, so three of them still give the single placeholder
  // row, and {one, "", two} gives two rows.
  const Case cases[] = {
      {"no lines", {}, u"OK", u"No", u"img_tip", -1, 1, true, true, true, false, -1, false},
      {"blank lines", {u"", u"", u""}, u"OK", u"No", u"img_tip", -1, 1, true, true, true, false, -1, false},
      {"empty lines make no row",
       {u"one", u"", u"two"},
       u"OK",
       u"No",
       u"img_tip",
       -1,
       2,
       true,
       true,
       true,
       false,
       -1,
       false},
      {"no No text", {u"one"}, u"OK", u"", u"img_tip", -1, 1, false, false, true, false, -1, false},
      {"no OK text", {u"one"}, u"", u"No", u"img_tip", -1, 1, true, true, false, false, -1, false},
      {"no icon", {u"one"}, u"OK", u"No", u"", -1, 1, true, true, true, true, -1, false},
      {"a line past 800", {u"one", long_line}, u"OK", u"No", u"", -1, 2, true, true, true, true, 800, false},
      {"two of five rows",
       {u"a1", u"b2", u"c3", u"d4", u"e5"},
       u"OK",
       u"",
       u"",
       2,
       5,
       false,
       false,
       true,
       true,
       -1,
       true},
      {"two of five rows, one long",
       {u"a1", long_line, u"c3", u"d4", u"e5"},
       u"OK",
       u"",
       u"",
       2,
       5,
       false,
       false,
       true,
       true,
       800,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SDlgTipChina dlg(u"Title", c.ok, c.no);
    // A max_rows of -1 stands for no limit here: those cases expect the view's height as laid out.
    dlg.SetIconSkin(c.icon).SetMaxRows(c.max_rows);
    for (const auto& line : c.lines) dlg.AddText(line);
    RunAndLook(dlg, driver, [&] {
      auto* tip = dlg.FindChildByName2<SScrollView>(u"wnd_tip");
      ASSERT_NE(tip, nullptr);
      ASSERT_EQ(static_cast<int>(tip->GetChildrenCount()), c.rows);
      // Testing the first line is enough because a case in the table that starts with an empty
      // line has no other text. The placeholder row then holds 28 spaces. A new case such as {"",
      // "x"} would need a different condition.
      if (c.lines.empty() || c.lines[0].empty()) {
        EXPECT_EQ(tip->GetChildren()[0]->GetWindowText(), SStringW(28, u' '));
      }
      SWindow* no = dlg.FindChildByName(u"btn_no");
      SWindow* ok = dlg.FindChildByName(u"btn_ok");
      // IsVisible tells whether the button is seen, IsDisplay whether it takes part in the layout.
      // The two buttons differ: an empty No text gives up the room as well, an empty OK text hides
      // the button but leaves its place.
      EXPECT_EQ(no->IsVisible(), c.no_shown);
      EXPECT_EQ(no->IsDisplay(), c.no_takes_room);
      EXPECT_EQ(ok->IsVisible(), c.ok_shown);
      EXPECT_TRUE(ok->IsDisplay()) << "a hidden OK button keeps its room";
      // An empty icon skin comes with zero left and top extends, so the missing icon leaves no gap
      // beside or above the text.
      const RECT extend = dlg.FindChildByName(u"img_tip")->GetBoxChild().extend;
      EXPECT_EQ(extend.left == 0 && extend.top == 0, c.icon_extend_cleared);
      const BoxChild box = tip->GetBoxChild();
      // Mode 0 marks a fixed length, which is why `length` is read in that branch only.
      // ToPixel(100) converts it at 100 %, where 800 stays 800.
      if (c.width_mode == -1) {
        EXPECT_EQ(box.width.mode, kSizeWrapContent);
      } else {
        EXPECT_EQ(box.width.mode, 0);
        EXPECT_EQ(box.width.length.ToPixel(100), c.width_mode);
      }
      if (c.height_is_row_sum) {
        // Each of the two measured rows: its text plus the 2 px top and 3 px bottom margin.
        SWindow* row = tip->GetChildren()[0];
        // Measured with the row's own font, so no font height is written into the test. The second
        // row may be the long line, but it is as high as the short one. With a cy of 16 the view
        // is 2 * 21 = 42 px high, and the five rows need at least 105.
        const int cy = sarnovel::MeasureWindowText(row, u"a1").cy;
        EXPECT_GT(cy, 0);
        EXPECT_EQ(box.height.mode, 0);
        EXPECT_EQ(box.height.length.ToPixel(100), 2 * (cy + 2 + 3));
        // The rest scrolls: the view is as high as all five rows.
        EXPECT_GE(tip->GetViewSize().cy, 5 * (cy + 2 + 3));
      } else {
        EXPECT_EQ(box.height.mode, kSizeWrapContent);
      }
      EXPECT_EQ(dlg.FindChildByName(u"title_name")->GetWindowText(), u"Title");
      EXPECT_EQ(pw::GetWindowTitle(dlg.GetHwnd()), u"Title");
    });
    // Checked after DoModal has returned: ending the dialog does not reset the flag.
    EXPECT_TRUE(dlg.IsInitialised());
  }
}

TEST_F(PlainTip, RowsAreTheirClassesWindowsOrEditsWithTheirTextAsToolTip) {
  SDlgTipChina dlg(u"t", u"OK", u"No");
  dlg.AddText(u"plain").AddHighlightText(u"loud").SetEditRows(true).SetCentered();
  RunAndLook(dlg, driver, [&] {
    const auto& rows = dlg.FindChildByName(u"wnd_tip")->GetChildren();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0]->IsClass(u"edit"));
    EXPECT_EQ(rows[0]->GetToolTipText(), u"plain");
    EXPECT_EQ(rows[1]->GetWindowText(), u"loud");
    // State 0 tells the two kinds of row apart: opaque black from AddText, opaque red from
    // AddHighlightText. Both are edits here, so the colour does not depend on the window class.
    EXPECT_EQ(rows[0]->GetStateTextColor(0), RGBA(0, 0, 0, 0xFF));
    EXPECT_EQ(rows[1]->GetStateTextColor(0), RGBA(0xFF, 0, 0, 0xFF));
    // The alignment is a set of DT_ flags, so the bit is masked out rather than the whole value
    // compared.
    EXPECT_NE(rows[0]->GetTextAlign() & DT_CENTER, 0u);
  });
}

TEST_F(PlainTip, RefreshRebuildsTheRowsFromTheCurrentTextsOnlyOnceInitialised) {
  SDlgTipChina dlg(u"t", u"OK", u"No");
  dlg.AddText(u"one");
  dlg.Refresh();  // not initialised: nothing
  RunAndLook(dlg, driver, [&] {
    SWindow* tip = dlg.FindChildByName(u"wnd_tip");
    dlg.AddText(u"two").SetTitle(u"new title");
    // `tip` was looked up before this call and is used after it, so Refresh has to keep the view
    // and replace only its rows. Two rows, not three, show that the old row went before the new
    // ones were made.
    dlg.Refresh();
    ASSERT_EQ(tip->GetChildrenCount(), 2u);
    EXPECT_EQ(tip->GetChildren()[0]->GetWindowText(), u"one");
    EXPECT_EQ(tip->GetChildren()[1]->GetWindowText(), u"two");
    EXPECT_EQ(dlg.FindChildByName(u"title_name")->GetWindowText(), u"new title");
  });
}

TEST_F(PlainTip, ANarrowDialogIsWidenedToTheScaledMinimumPlusItsRootEdges) {
  // 470 px wide: enough at 100 %, short of 480 at 150 % (px lengths do not scale).
  for (int scale : {100, 150}) {
    SCOPED_TRACE(scale);
    SDlgTipChina dlg(u"t", u"OK", u"No");
    dlg.AddText(u"short");
    // Set before DoModal, as the width is worked out while the dialog is being built. The minimum
    // is 320 at 100 % and 320 * 150 / 100 = 480 at 150 %.
    dlg.SetScale(scale);
    RunAndLook(dlg, driver, [&] {
      const RECT rc = WindowRect(dlg.GetHwnd());
      const int mode = dlg.FindChildByName(u"wnd_tip")->GetBoxChild().width.mode;
      if (scale == 100) {
        // The layout's own width, 470, is above the minimum of 320, so nothing is widened and the
        // text view keeps wrapping its content.
        EXPECT_EQ(rc.right - rc.left, 5 + 340 + 60 + 60 + 5);
        EXPECT_EQ(mode, kSizeWrapContent);
      } else {
        EXPECT_EQ(rc.right - rc.left, 480 + 5 + 5) << "plus the root's padding";
        // The window is now wider than its content asked for, 490 instead of 470, and the text
        // view fills the added width instead of staying at its text's size.
        EXPECT_EQ(mode, kSizeMatchParent);
      }
    });
  }
}

TEST_F(PlainTip, ButtonsEndTheDialogWithTheirCodesUnlessTheirHandlerSaysNo) {
  struct Case {
    const char16_t* button;
    int code;
  } cases[] = {{u"btn_ok", 1}, {u"btn_no", 2}, {u"btn_close", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.button));
    // Without a handler the click ends it.
    SDlgTipChina plain(u"t", u"OK", u"No");
    // The step only clicks and never calls EndDialog, so DoModal can return only if the click
    // ended the dialog.
    driver.Then([&] { EXPECT_TRUE(kit::test::Click(plain, c.button)); });
    EXPECT_EQ(plain.DoModal(nullptr), c.code);

    // A handler that refuses keeps it open; one that agrees ends it.
    SDlgTipChina asked(u"t", u"OK", u"No");
    bool agree = false;
    int asks = 0;
    // One handler serves the three buttons, and it captures `agree` and `asks` by reference, so
    // copies of it still see the later change. Two clicks must give exactly two asks: a button
    // that also called another button's handler would push the count higher.
    auto handler = [&] {
      ++asks;
      return agree;
    };
    asked.SetOkHandler(handler).SetNoHandler(handler).SetCloseHandler(handler);
    driver.Then([&] {
      kit::test::Click(asked, c.button);
      EXPECT_TRUE(asked.IsInModal());
      EXPECT_TRUE(pw::IsWindowVisible(asked.GetHwnd()));
      // Flipped between the two clicks, so the same button is refused first and accepted second
      // within one modal run.
      agree = true;
      kit::test::Click(asked, c.button);
    });
    EXPECT_EQ(asked.DoModal(nullptr), c.code);
    EXPECT_EQ(asks, 2);
  }
}

TEST_F(PlainTip, TopmostOnlyAfterSetTopmost) {
  for (bool topmost : {false, true}) {
    SCOPED_TRACE(topmost);
    SDlgTipChina dlg(u"t", u"OK", u"No");
    EXPECT_FALSE(dlg.IsTopmost());
    dlg.SetTopmost(topmost);
    RunAndLook(dlg, driver, [&] {
      // Read from the live window rather than from IsTopmost, so the test covers the style the
      // window really has and not just the stored flag.
      const auto ex = static_cast<DWORD>(pw::GetWindowLongPtrW(dlg.GetHwnd(), pw::GWL_EXSTYLE));
      EXPECT_EQ((ex & pw::WS_EX_TOPMOST) != 0, topmost);
    });
  }
}

class BrokenTip : public testing::TipTest {
 protected:
  BrokenTip() : TipTest(ui_tip_broken_fixture()) {}
  LoopDriver driver;
};

TEST_F(BrokenTip, ALayoutWithoutTheBackgroundBuildsNoBodyButStillAnswers) {
  TestWindow owner(pw::WS_POPUP | pw::WS_VISIBLE, pw::WS_EX_LAYERED, nullptr, u"", {100, 100, 500, 400});
  CountingTip dlg(u"Title", u"OK", u"No");
  dlg.AddText(u"line");
  // Queued directly instead of through RunAndLook, because the dialog has to end by its own Escape
  // handling. An EndDialog from the test would hide a dialog that no longer answers.
  driver.Then([&] {
    EXPECT_EQ(dlg.FindChildByName(u"wnd_tip")->GetChildrenCount(), 0u) << "no body";
    EXPECT_TRUE(dlg.FindChildByName(u"title_name")->GetWindowText().empty());
    EXPECT_EQ(dlg.brought, 0) << "no centring of its own";
    EXPECT_FALSE(dlg.IsInitialised());
    // No mask timer: the mask stays where it was put when the owner moves.
    ASSERT_NE(dlg.GetMask(), nullptr);
    // Taken before the owner moves. The clock is then advanced by 600 to give a timer that follows
    // the owner its chance to run, and an unchanged rectangle shows there is none.
    const RECT mask = WindowRect(dlg.GetMask()->GetHwnd());
    pw::SetWindowPos(owner.hwnd(), nullptr, 300, 200, 400, 300, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    kit::test::Advance(clock, 600);
    EXPECT_EQ(WindowRect(dlg.GetMask()->GetHwnd()), mask);
    kit::test::Key(dlg, pw::VK_ESCAPE);
  });
  EXPECT_EQ(dlg.DoModal(owner.hwnd()), kTipResultClose);
  // The failed lookup of the OK button is logged and nothing more: the dialog still opened and
  // closed with its code.
  EXPECT_TRUE(Logged("FindChildByName2 Failed, no window of class [button] with name of [btn_ok]")) << log.size();
}

class MakerTip : public testing::TipTest {
 protected:
  LoopDriver driver;
};

TEST_F(MakerTip, KeysActThroughTheAcceleratorsOfTheRealLayout) {
  // The virtual key code of a letter is its capital's character code, so 'N' stands for the key
  // whether or not Shift is held.
  struct Case {
    const char* what;
    UINT vk;
    int code;
  } cases[] = {{"Enter", pw::VK_RETURN, 1}, {"n", 'N', 2}, {"Esc", pw::VK_ESCAPE, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SDlgTipChina dlg(u"Stop the scan?", u"Stop", u"Go on");
    dlg.AddText(u"The scan has not finished.");
    driver.Then([&] { kit::test::Key(dlg, c.vk); });
    EXPECT_EQ(dlg.DoModal(nullptr), c.code);
  }
}

// A click on a button asks its handler without taking the keyboard focus, and the lines, plain
// windows or edits, are read-only texts without a skin of their own.
TEST_F(MakerTip, ButtonsTakeNoFocusAndTheLinesAreReadOnly) {
  // Both kinds of row go through the same checks, as the read-only rule comes from the style class
  // and not from the window class.
  for (bool edit_rows : {false, true}) {
    SCOPED_TRACE(edit_rows);
    SDlgTipChina dlg(u"Stop the scan?", u"Stop", u"Go on");
    dlg.AddText(u"The scan has not finished.").SetEditRows(edit_rows);
    int asked = 0;
    // The first click raises `asked` to 1 and is refused, so the dialog stays open for the checks
    // that follow; a second one would be accepted.
    dlg.SetNoHandler([&] { return ++asked > 1; });
    RunAndLook(dlg, driver, [&] {
      for (const char16_t* name : {u"btn_ok", u"btn_no"}) {
        SWindow* button = dlg.FindChildByName(name);
        ASSERT_NE(button, nullptr) << U8(name);
        EXPECT_FALSE(button->IsFocusable()) << U8(name);
      }
      ASSERT_TRUE(kit::test::Click(dlg, u"btn_no"));
      EXPECT_EQ(asked, 1);
      EXPECT_NE(dlg.GetFocus(), dlg.FindChildByName(u"btn_no")->GetSwnd());
      for (const char16_t* cls : {u"cls_tip_txt", u"cls_tip_highline"}) {
        const pugi::xml_node style = KitServices()->GetStyle(cls);
        ASSERT_TRUE(style) << U8(cls);
        EXPECT_STREQ(style.attribute("readOnly").value(), "1") << U8(cls);
        // The attribute has to be present and empty. A style that simply lacks it fails, since
        // pugixml returns a null attribute, which tests false.
        EXPECT_TRUE(style.attribute("skin") && !*style.attribute("skin").value()) << U8(cls) << ": no skin";
      }
      // The log is expected to be empty, so each line in it becomes a failure that shows its text.
      for (const std::string& line : log) ADD_FAILURE() << "the kit said: " << line;
    });
  }
}

TEST_F(MakerTip, TheMakersLayoutUnderMorvessaFitsItsTextInsideTheWorkArea) {
  TestWindow owner(pw::WS_POPUP | pw::WS_VISIBLE, 0, nullptr, u"", {100, 100, 900, 700});
  CountingTip dlg(u"Delete permanently?", u"Delete", u"Cancel");
  dlg.AddText(u"The selected files will be deleted permanently.").AddText(u"They cannot be restored.");
  RunAndLook(
      dlg, driver,
      [&] {
        EXPECT_EQ(dlg.GetThemeName(), u"morvessa");
        // One centring step, against none for the layout without a background in BrokenTip.
        EXPECT_EQ(dlg.brought, 1);
        EXPECT_EQ(dlg.FindChildByName(u"wnd_tip")->GetChildrenCount(), 2u);
        EXPECT_FALSE(dlg.FindChildByName(u"icon")->IsVisible()) << "morvessa shows no warning icon";
        const RECT rc = WindowRect(dlg.GetHwnd());
        EXPECT_GE(rc.right - rc.left, 320 + 14);
        // Centred over the owner.
        const RECT own = WindowRect(owner.hwnd());
        // Midpoints are compared with a tolerance of 1 because the halving is done in integers:
        // edges 100 and 601 give 350, not 350.5.
        EXPECT_NEAR((rc.left + rc.right) / 2, (own.left + own.right) / 2, 1);
        EXPECT_NEAR((rc.top + rc.bottom) / 2, (own.top + own.bottom) / 2, 1);
        // The OK button right of the No button, both on the bottom row.
        const RECT ok = kit::test::RectOf(dlg, u"btn_ok"), no = kit::test::RectOf(dlg, u"btn_no");
        EXPECT_GE(ok.left, no.right + 10);
        EXPECT_EQ(ok.top, no.top);
        for (const std::string& line : log) ADD_FAILURE() << "the kit said: " << line;
        // White body inside the shadow ring.
        const RECT tip = kit::test::RectOf(dlg, u"wnd_tip");
        // Sampled 5 px right of the text view and 2 px below its top, so no glyph can be hit and
        // the colour is the body's own.
        EXPECT_EQ(kit::test::PixelAt(dlg, tip.right + 5, tip.top + 2), 0xFFFFFFFFu);
      },
      owner.hwnd());
}

TEST_F(MakerTip, UnderQevTheWarningIconIsDrawn) {
  SDlgTipChina dlg(u"Close Brevalo?", u"Close", u"Cancel");
  dlg.SetThemeName(u"qev");
  dlg.AddText(u"A scan is still running.");
  RunAndLook(dlg, driver, [&] {
    SWindow* icon = dlg.FindChildByName(u"icon");
    ASSERT_TRUE(icon->IsVisible(true));
    const RECT r = kit::test::RectOf(dlg, u"icon");
    EXPECT_EQ(r.right - r.left, 24);
    EXPECT_EQ(r.bottom - r.top, 24);
    // The amber disc around the white mark.
    const uint32_t px = kit::test::PixelAt(dlg, r.left + 5, (r.top + r.bottom) / 2);
    EXPECT_EQ(px >> 24, 0xFFu);
    EXPECT_GT((px >> 16) & 0xFF, 0xE0u);
    EXPECT_LT(px & 0xFF, 0x40u);
  });
}

TEST_F(MakerTip, BadInputsStillGiveADialogInsideTheWorkAreaThatAnswers) {
  const std::u16string wide(3000, u'm');
  struct Case {
    const char* what;
    std::u16string title;
    std::vector<std::u16string> lines;
  } cases[] = {
      {"empty title, no lines", u"", {}}, {"blank lines", u"t", {u"", u""}}, {"a line far past 800 px", u"t", {wide}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SDlgTipChina dlg(c.title, u"OK", u"No");
    for (const auto& line : c.lines) dlg.AddText(line);
    driver.Then([&] {
      const RECT rc = WindowRect(dlg.GetHwnd());
      pw::MONITORINFO info{};
      // GetMonitorInfoW needs the structure's size filled in before the call.
      info.cbSize = sizeof info;
      pw::GetMonitorInfoW(pw::MonitorFromWindow(dlg.GetHwnd(), pw::MONITOR_DEFAULTTONEAREST), &info);
      EXPECT_GE(rc.left, info.rcWork.left);
      EXPECT_GE(rc.top, info.rcWork.top);
      EXPECT_LE(rc.right, info.rcWork.right);
      EXPECT_LE(rc.bottom, info.rcWork.bottom);
      // The text view stops at 800, so even 3000 letters leave the window at most 800 + 60 + 14 +
      // 2 = 876 px wide.
      EXPECT_LE(rc.right - rc.left, 800 + 2 * 30 + 14 + 2);
      // Ends the dialog through its own key handling, which shows that it still answers after the
      // odd input.
      kit::test::Key(dlg, 'N');
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kTipResultNo);
  }
}

// The program's notices at the display's scale on a 1280 x 800 screen with a panel: lengths in
// dp, as the program has them.
class NoticeTip : public testing::TipTest {
 protected:
  NoticeTip() {
    SetDefaultUnit(LayoutUnit::dp);
    pw::SetMonitors({{{0, 0, 1280, 800}, kWork, true}});
  }
  // Undoes the constructor's unit and monitor, and also the dpi, which the constructor leaves
  // alone but the tests raise to 192. Without this, later fixtures would start from a scaled
  // display.
  ~NoticeTip() override {
    pw::SetDisplayDpiForTesting(96);
    pw::SetMonitors({});
    SetDefaultUnit(LayoutUnit::px);
  }
  // Every line drawn whole inside its box and the box, and the dialog inside the work area.
  void ExpectWhole(SDlgTipChina& dlg, const std::vector<std::u16string>& lines, const std::string& where) {
    // Finishes pending layout and painting first, so the checks see the present scroll position
    // and scale and not the previous ones.
    dlg.UpdateNow();
    std::vector<std::u16string> drawn;
    for (const kit::test::TextMisfit& m : kit::test::FindTextMisfits(dlg.GetRoot(), &drawn))
      ADD_FAILURE() << where << ": " << m.widget << " \"" << m.text << "\" " << m.what;
    // A text that was not drawn at all yields no misfit, so its presence among the drawn texts is
    // checked separately.
    for (const std::u16string& line : lines)
      EXPECT_NE(std::find(drawn.begin(), drawn.end(), line), drawn.end()) << where << ": not drawn: " << U8(line);
    const RECT rc = WindowRect(dlg.GetHwnd());
    EXPECT_GE(rc.left, kWork.left) << where;
    EXPECT_GE(rc.top, kWork.top) << where;
    EXPECT_LE(rc.right, kWork.right) << where;
    EXPECT_LE(rc.bottom, kWork.bottom) << where;
    // The rows stay inside the view, left of its bar when it shows.
    auto* view = dlg.FindChildByName2<SScrollView>(u"wnd_tip");
    ASSERT_NE(view, nullptr);
    // Only the sides are compared: rows may reach past the top or bottom of the view, which is
    // what scrolling is for.
    for (SWindow* row : view->GetChildren()) {
      EXPECT_GE(row->GetWindowRect().left, view->GetViewRect().left) << where;
      EXPECT_LE(row->GetWindowRect().right, view->GetViewRect().right) << where;
    }
  }
  // 30 px shorter than the 800 px screen, for the panel at the bottom.
  static constexpr RECT kWork{0, 0, 1280, 770};
  LoopDriver driver;
};

TEST_F(NoticeTip, ALongFolderWrapsWholeInsideTheBoxInEveryLanguageAndScale) {
  const std::u16string folder = kit::test::LongFolderPath();
  // Guards the test's own input: a short path would fit on one line and the wrapping checks would
  // mean nothing.
  ASSERT_GT(folder.size(), 180u);
  const struct {
    const char* language;
    std::u16string head, reason;
  } languages[] = {
      {"English", u"The following folders could not be scanned and were skipped this time:",
       u"The folder changed after the check (a link, or gone), not scanned: " + folder},
      {"Japanese",
       u"\u4ee5\u4e0b\u306e\u30d5\u30a9\u30eb\u30c0\u30fc\u306f\u30b9\u30ad\u30e3\u30f3"
       u"\u3067\u304d\u306a\u304b\u3063\u305f\u305f\u3081\u3001\u4eca\u56de\u306f\u30b9"
       u"\u30ad\u30c3\u30d7\u3057\u307e\u3057\u305f\uff1a",
       u"\u30d5\u30a9\u30eb\u30c0\u30fc\u304c\u78ba\u8a8d\u5f8c\u306b\u5909\u308f\u308a\u307e\u3057"
       u"\u305f\uff08\u30ea\u30f3\u30af\u307e\u305f\u306f\u524a\u9664\uff09\u3002\u30b9\u30ad\u30e3"
       u"\u30f3\u3057\u307e\u305b\u3093\u3067\u3057\u305f\uff1a" +
           folder},
  };
  for (const auto& language : languages) {
    for (int dpi : {96, 192}) {
      const std::string where = std::string(language.language) + " at " + std::to_string(dpi * 100 / 96) + " %";
      SCOPED_TRACE(where);
      // Has to come before the dialog is made, which takes its scale from the display: 96 gives
      // 100 % and 192 gives 200 %.
      pw::SetDisplayDpiForTesting(dpi);
      // As the window's notices give it: the head and the folders in one line of the dialog.
      const std::u16string text = language.head + u"\n" + language.reason;
      SDlgTipChina dlg(u"Notice", u"OK", u"");
      // One AddText makes one row, line break included, so ExpectWhole looks for the joined text
      // as a single drawn string.
      dlg.AddText(text);
      RunAndLook(dlg, driver, [&] {
        EXPECT_EQ(dlg.GetScale(), dpi * 100 / 96);
        ExpectWhole(dlg, {text}, where);
        // The folder broke over lines: the row is taller than its two paragraphs.
        SWindow* row = dlg.FindChildByName(u"wnd_tip")->GetChildren()[0];
        // Asked without a width limit, the row wants just its two paragraphs, so half of that is
        // one line. With a wish of 32 a line is 16, and a row of at least 48 proves that something
        // wrapped.
        const int line = row->GetDesiredSize(-1, -1).cy / 2;
        EXPECT_GE(row->GetWindowRect().bottom - row->GetWindowRect().top, 3 * line);
      });
    }
  }
}

TEST_F(NoticeTip, ManyFoldersScrollInsideTheWorkAreaAndAScaleChangeWrapsThemAnew) {
  std::vector<std::u16string> lines = {u"The following folders could not be scanned and were skipped this time:"};
  // The added letter runs from a to x and makes each line unique, so finding the last line cannot
  // be satisfied by another folder's row.
  for (int i = 0; i < 24; ++i)
    lines.push_back(u"Not a folder, not scanned: " + kit::test::LongFolderPath() + std::u16string(1, u'a' + i));
  SDlgTipChina dlg(u"Notice", u"OK", u"");
  for (const auto& line : lines) dlg.AddText(line);
  // The first line shows, the rest scrolls, and the last line is reached by scrolling.
  const auto look = [&](const std::string& where) {
    auto* view = dlg.FindChildByName2<SScrollView>(u"wnd_tip");
    // The second call starts where the first one ended, at the bottom, so the position is set back
    // before the first line is looked for.
    view->SetScrollPos(0);
    ExpectWhole(dlg, {lines.front()}, where);
    EXPECT_TRUE(view->HasScrollBar()) << where;
    // The maximum is read anew on each call, since the rows are higher at 200 % and wrap
    // differently.
    view->SetScrollPos(view->GetScrollMax());
    ExpectWhole(dlg, {lines.back()}, where + ", scrolled to the end");
    const RECT last = view->GetChildren().back()->GetWindowRect();
    EXPECT_LE(last.bottom, view->GetViewRect().bottom) << where;
  };
  RunAndLook(dlg, driver, [&] {
    look("at 100 %");
    // The display goes to 200 % while the notice is open.
    pw::SetDisplayDpiForTesting(192);
    RECT rc = WindowRect(dlg.GetHwnd());
    // Changing the display's dpi does not by itself tell the open window; this message does. It
    // packs the new dpi twice, for x and y, and points to a proposed rectangle, here the present
    // one. SendMessageW returns after the handling, so `rc` lives long enough and the scale can be
    // read at once.
    pw::SendMessageW(dlg.GetHwnd(), pw::WM_DPICHANGED, pw::MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&rc));
    EXPECT_EQ(dlg.GetScale(), 200);
    look("at 200 %");
  });
}

TEST_F(MakerTip, TheSecondConstructorAddsItsTwoTextsAndTheDefaultIconIsShared) {
  SDlgTipChina::SetDefaultIconSkin(u"skin_icon_warning_qev");
  SDlgTipChina plain;
  EXPECT_TRUE(plain.runs().empty());
  SDlgTipChina two(u"t", u"first", u"", u"", u"OK", u"");
  // Cleared before either dialog is shown, so an icon in `plain` can only come from the skin taken
  // at construction. It also keeps the shared default from reaching other tests.
  SDlgTipChina::SetDefaultIconSkin(u"");
  // The empty second text is kept among the runs, though it makes no row later.
  ASSERT_EQ(two.runs().size(), 2u);
  EXPECT_EQ(two.runs()[0].text, u"first");
  EXPECT_FALSE(two.HasRowLimit());
  two.SetMaxRows(1);
  EXPECT_TRUE(two.HasRowLimit());
  RunAndLook(plain, driver, [&] {
    const RECT icon = kit::test::RectOf(plain, u"img_tip");
    EXPECT_EQ(icon.right - icon.left, 24) << "the default icon skin, taken at construction";
  });
  RunAndLook(two, driver, [&] {
    // One row because the second text is empty, not because of the limit: a limit of two still
    // made five rows in the table test above.
    EXPECT_EQ(two.FindChildByName(u"wnd_tip")->GetChildrenCount(), 1u);
    const RECT icon = kit::test::RectOf(two, u"img_tip");
    EXPECT_EQ(icon.right - icon.left, 0) << "the given empty icon skin";
    EXPECT_FALSE(two.FindChildByName(u"btn_no")->IsDisplay());
  });
}

}  // namespace
}  // namespace SOUI
