/*
 * Runs the kit's message box through its real modal loop and checks the answers, the visible
 * buttons, the wrapping of long texts and the response to a scale change. Show and MessageBoxW
 * block until the dialog is answered, so each case first creates a WhenShown, whose posted message
 * is handled inside that loop. Its callback inspects the dialog and then posts the key, click or
 * close that ends it. The fixtures replace process-wide state (desktop services, monitors, default
 * unit, display DPI) and put it back in their destructors.
 */
#include "kit/popup/smessagebox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kit/control/panel.h"
#include "kit/layout/layout_units.h"
#include "kit/popup/simple_wnd.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "kit/testing/text_fit.h"
#include "platform/sys/message_box.h"
#include "platform/win/gdi.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

// Runs `act` on the dialog titled `caption` once the modal loop runs.
class WhenShown : public CSimpleWnd {
 public:
  // The window is message-only, so it exists just to receive WM_APP. The message has to be posted
  // before the blocking call: it waits in the queue until the modal loop pumps it, by which time
  // the dialog is up. The object must outlive that call, since it holds the callback.
  WhenShown(std::u16string caption, std::function<void(HWND)> act)
      : caption_(std::move(caption)), act_(std::move(act)) {
    Create(u"", 0, 0, 0, 0, 0, 0, pw::HWND_MESSAGE);
    PostMessage(pw::WM_APP);
  }

 protected:
  bool ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result) override {
    if (msg != pw::WM_APP) return false;
    result = 0;
    // The dialog is looked up by window title, so the caption given here must equal the one the
    // box is shown with. When no window matches, the expectations fail and act_ is skipped.
    const HWND dialog = pw::FindWindowW(nullptr, caption_.c_str());
    EXPECT_NE(dialog, nullptr);
    EXPECT_TRUE(pw::IsWindowVisible(dialog));
    if (dialog) act_(dialog);
    return true;
  }

 private:
  std::u16string caption_;
  std::function<void(HWND)> act_;
};

class MessageBoxes : public ::testing::Test {
 protected:
  // desktop_ is declared before previous_, so it is already constructed when its address is
  // installed. From then on MessageBoxW is answered by the kit. The input reset keeps a key or
  // button held in an earlier test from leaking into this one.
  MessageBoxes() : previous_(pw::SetDesktopServices(&desktop_)) { pw::ResetInputStateForTesting(); }
  // The earlier services go back before desktop_ is destroyed, so the global pointer does not
  // outlive it. The queue is drained while app, declared first and destroyed last, still exists.
  ~MessageBoxes() override {
    pw::SetDesktopServices(previous_);
    kit::test::RunUntilIdle();
  }
  testing::TestApp app;
  KitDesktop desktop_;
  pw::DesktopServices* previous_;
};

// Posted, not sent: the messages wait until the callback has returned, so the dialog is not ended
// in the middle of its checks. The key-up keeps the key from counting as held in the next case.
void Key(HWND dialog, UINT vk) {
  pw::PostMessageW(dialog, pw::WM_KEYDOWN, vk, 0);
  pw::PostMessageW(dialog, pw::WM_KEYUP, vk, 0);
}

TEST_F(MessageBoxes, ThePlatformsMessageBoxShowsTheKitsDialog) {
  // Without this the cases below could pass on the built-in layout and say nothing about the one
  // in the resources.
  ASSERT_EQ(MessageBoxLayout(), u"XML:SYS_XML_MSGBOX");
  struct Case {
    const char* name;
    UINT type;
    std::function<void(HWND)> act;
    int answer;
  } cases[] = {
      {"enter on OK", pw::MB_OK | pw::MB_ICONERROR, [](HWND d) { Key(d, pw::VK_RETURN); }, pw::IDOK},
      {"escape on OK/Cancel", pw::MB_OKCANCEL, [](HWND d) { Key(d, pw::VK_ESCAPE); }, pw::IDCANCEL},
      {"enter on Yes/No", pw::MB_YESNO, [](HWND d) { Key(d, pw::VK_RETURN); }, pw::IDYES},
      {"escape on Yes/No", pw::MB_YESNO, [](HWND d) { Key(d, pw::VK_ESCAPE); }, pw::IDNO},
      {"closed", pw::MB_OKCANCEL, [](HWND d) { pw::PostMessageW(d, pw::WM_CLOSE, 0, 0); }, pw::IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhenShown script(u"磁盘清理", c.act);
    EXPECT_EQ(pw::MessageBoxW(nullptr, u"无法删除文件", u"磁盘清理", c.type), c.answer);
  }
}

TEST_F(MessageBoxes, TheDialogShowsTheTextAndOnlyTheButtonsOfTheStyle) {
  for (const std::u16string& layout : {MessageBoxLayout(), std::u16string()}) {
    SCOPED_TRACE(layout.empty() ? "built-in layout" : "resource layout");
    std::vector<LONG> row_ends;  // the right edge of the rightmost shown button, per style
    for (UINT type : {pw::MB_OK, pw::MB_OKCANCEL, pw::MB_YESNO}) {
      SMessageBoxDialog dialog(layout);
      WhenShown script(u"caption", [&](HWND d) {
        EXPECT_EQ(dialog.FindChildByName(u"msgtext")->GetWindowText(), u"line one\nline two");
        EXPECT_EQ(dialog.FindChildByName(u"msgtitle")->GetWindowText(), u"caption");
        // A truth table per style: MB_OK wants OK alone, MB_OKCANCEL wants OK and Cancel, MB_YESNO
        // wants Yes and No. All four buttons must exist in either layout; the style changes just
        // their visibility.
        for (auto [id, wanted] :
             {std::pair{pw::IDOK, type != pw::MB_YESNO}, std::pair{pw::IDCANCEL, type == pw::MB_OKCANCEL},
              std::pair{pw::IDYES, type == pw::MB_YESNO}, std::pair{pw::IDNO, type == pw::MB_YESNO}}) {
          SWindow* b = dialog.GetRoot()->FindChildByID(id);
          ASSERT_NE(b, nullptr) << id;
          EXPECT_EQ(b->IsVisible(true), wanted) << id;
        }
        // The shown buttons stand side by side, the last at the row's end: a lone OK too.
        const int id = type == pw::MB_OK ? pw::IDOK : type == pw::MB_OKCANCEL ? pw::IDCANCEL : pw::IDNO;
        const RECT r = dialog.GetRoot()->FindChildByID(id)->GetWindowRect();
        // Recorded in the order of the style loop, so after it index 0 is OK, 1 is OK/Cancel and 2
        // is Yes/No.
        row_ends.push_back(r.right);
        if (type != pw::MB_OK) {
          const int first = type == pw::MB_OKCANCEL ? pw::IDOK : pw::IDYES;
          // A right edge is exclusive, so an edge equal to the next button's left means touching
          // without overlap.
          EXPECT_LE(dialog.GetRoot()->FindChildByID(first)->GetWindowRect().right, r.left);
        }
        // A click on the rightmost shown button answers it.
        const LPARAM at = pw::MAKELPARAM(static_cast<uint16_t>((r.left + r.right) / 2),
                                         static_cast<uint16_t>((r.top + r.bottom) / 2));
        // The move puts the pointer over the button before the press. The 1 on the press is the
        // flag for a held left button; the release carries 0 because it is up again. Like the
        // keys, these are posted so that the answer comes after the callback.
        pw::PostMessageW(d, pw::WM_MOUSEMOVE, 0, at);
        pw::PostMessageW(d, pw::WM_LBUTTONDOWN, 1, at);
        pw::PostMessageW(d, pw::WM_LBUTTONUP, 0, at);
      });
      const int expected = type == pw::MB_OK ? pw::IDOK : type == pw::MB_OKCANCEL ? pw::IDCANCEL : pw::IDNO;
      EXPECT_EQ(dialog.Show(nullptr, u"line one\nline two", u"caption", type), expected);
    }
    // Guards the indexing below: a callback that stopped before recording its edge would leave
    // fewer than three.
    ASSERT_EQ(row_ends.size(), 3u);
    EXPECT_EQ(row_ends[0], row_ends[1]) << "OK alone ends where OK and Cancel end";
    EXPECT_EQ(row_ends[2], row_ends[1]);
  }
}

// A long text as the platform's box shows it on a 1280 x 800 screen: wrapped at words, the path
// broken inside itself, the box grown within the work area, every line whole in its box.
class LongMessageBoxes : public MessageBoxes {
 protected:
  // Lengths in dp, as the program has them.
  LongMessageBoxes() : unit_(GetDefaultUnit()) {
    // unit_ has saved the old unit by now. The screen is 800 high but its work area 770, so a box
    // fitted to the whole screen could reach below kWork.bottom and fail the bounds check.
    SetDefaultUnit(LayoutUnit::dp);
    pw::SetMonitors({{{0, 0, 1280, 800}, kWork, true}});
  }
  // The DPI is reset here although the constructor does not set it, because one of the tests
  // changes it.
  ~LongMessageBoxes() override {
    pw::SetDisplayDpiForTesting(96);
    pw::SetMonitors({});
    SetDefaultUnit(unit_);
  }
  // Shows `text`, then checks the first and (scrolled to the end) the last line are drawn whole.
  void ShowAndLook(std::u16string_view layout, int scale, const std::u16string& text, const std::u16string& first,
                   const std::u16string& last, bool scrolls, const std::string& where) {
    SMessageBoxDialog box(layout);
    // Set on the box itself and before Show, so the first layout already uses it; the display's
    // DPI is not touched.
    box.SetScale(scale);
    WhenShown script(u"caption", [&](HWND d) {
      // rc supplies the width of the widget root, at the window's place on the screen; the work
      // area can be compared with the second alone.
      const RECT rc = box.GetRoot()->GetWindowRect();
      RECT at{};
      pw::GetWindowRect(d, &at);
      EXPECT_GE(at.left, kWork.left) << where;
      EXPECT_GE(at.top, kWork.top) << where;
      EXPECT_LE(at.right, kWork.right) << where;
      EXPECT_LE(at.bottom, kWork.bottom) << where;
      EXPECT_GT(rc.right - rc.left, 380) << where << ": the box grew";
      SWindow* shown = box.FindChildByName(u"msgtext");
      // The cast gives null when the text's parent is no scroll view, and that counts as not
      // scrolling. Such a layout passes with `scrolls` false and fails with it true.
      auto* view = dynamic_cast<SScrollView*>(shown->GetParent());
      EXPECT_EQ(view && view->HasScrollBar(), scrolls) << where;
      // The position is chosen by address, not by content: &first looks at the top, another
      // address at the end. A caller that passes one string for both gets two looks at the top,
      // which is enough for a text that does not scroll.
      for (const std::u16string* line : {&first, &last}) {
        if (view) view->SetScrollPos(line == &first ? 0 : view->GetScrollMax());
        box.UpdateNow();
        std::vector<std::u16string> drawn;
        for (const kit::test::TextMisfit& m : kit::test::FindTextMisfits(box.GetRoot(), &drawn))
          ADD_FAILURE() << where << ": " << m.widget << " \"" << m.text << "\" " << m.what;
        // A substring search, since a drawn entry may be longer than the line sought: "Line A" is
        // followed by a path.
        const bool found = std::any_of(drawn.begin(), drawn.end(),
                                       [&](const std::u16string& t) { return t.find(*line) != std::u16string::npos; });
        EXPECT_TRUE(found) << where << ": not drawn: " << U8(*line);
      }
      Key(d, pw::VK_RETURN);
    });
    EXPECT_EQ(box.Show(nullptr, text, u"caption", pw::MB_OK), pw::IDOK) << where;
  }
  static constexpr RECT kWork{0, 0, 1280, 770};
  LayoutUnit unit_;
};

TEST_F(LongMessageBoxes, ALongPathWrapsWholeInEveryLanguageAndScale) {
  const std::u16string english =
      u"The following folders could not be scanned and were skipped this time: " + kit::test::LongFolderPath();
  const std::u16string japanese =
      u"\u4ee5\u4e0b\u306e\u30d5\u30a9\u30eb\u30c0\u30fc\u306f\u30b9\u30ad\u30e3\u30f3\u3067\u304d"
      u"\u306a\u304b\u3063\u305f\u305f\u3081\u3001\u4eca\u56de\u306f\u30b9\u30ad\u30c3\u30d7\u3057"
      u"\u307e\u3057\u305f\uff1a" +
      kit::test::LongFolderPath();
  for (const std::u16string& layout : {MessageBoxLayout(), std::u16string()})
    for (const std::u16string* text : {&english, &japanese})
      for (int scale : {100, 200}) {
        const std::string where = std::string(layout.empty() ? "built-in" : "resource") + " layout, " +
                                  (text == &english ? "English" : "Japanese") + " at " + std::to_string(scale) + " %";
        // Two layouts, two texts and two scales make eight runs. The whole text serves as both
        // first and last line because it must show in full without a scroll bar.
        ShowAndLook(layout, scale, *text, *text, *text, false, where);
      }
}

TEST_F(LongMessageBoxes, TheBoxTakesTheDisplaysScaleAndFollowsItsChange) {
  const std::u16string text =
      u"The following folders could not be scanned and were skipped this time: " + kit::test::LongFolderPath();
  // Plays the system's part in a DPI change: the display changes first, then the window is told.
  // The message is sent, so the box has already responded when the callback goes on to its checks.
  // The offered rectangle is the window's present one, not a scaled one, so a lower box afterwards
  // comes from the box's own fitting.
  const auto rescale = [](HWND d, int dpi) {
    pw::SetDisplayDpiForTesting(dpi);
    RECT offered{};
    pw::GetWindowRect(d, &offered);
    pw::SendMessageW(d, pw::WM_DPICHANGED, pw::MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&offered));
  };
  const auto height = [](HWND d) {
    RECT rc{};
    pw::GetWindowRect(d, &rc);
    return rc.bottom - rc.top;
  };
  // The platform's call: at 200 % the box is twice its layout's 170 high.
  pw::SetDisplayDpiForTesting(192);
  {
    WhenShown script(u"caption", [&](HWND d) {
      // 192 dpi is 192 / 96 = 2 times the base, so 170 becomes 340. It is a lower bound because
      // the text may make the box grow.
      EXPECT_GE(height(d), 2 * 170);
      Key(d, pw::VK_RETURN);
    });
    EXPECT_EQ(pw::MessageBoxW(nullptr, text.c_str(), u"caption", pw::MB_OK), pw::IDOK);
  }
  // A change while it is up: the text wraps anew, whole, in a box that fits it again.
  SMessageBoxDialog box(u"");
  // The display is still at 192 dpi from the block above, so box and display agree before the
  // change.
  box.SetScale(200);
  WhenShown script(u"caption", [&](HWND d) {
    const int before = height(d);
    rescale(d, 96);
    EXPECT_EQ(box.GetScale(), 100);
    EXPECT_LT(height(d), before);
    box.UpdateNow();
    std::vector<std::u16string> drawn;
    for (const kit::test::TextMisfit& m : kit::test::FindTextMisfits(box.GetRoot(), &drawn))
      ADD_FAILURE() << m.widget << " \"" << m.text << "\" " << m.what;
    // Stricter than the search in ShowAndLook: one drawn entry has to equal the whole text.
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), text), drawn.end());
    Key(d, pw::VK_RETURN);
  });
  EXPECT_EQ(box.Show(nullptr, text, u"caption", pw::MB_OK), pw::IDOK);
}

TEST_F(LongMessageBoxes, ATextTallerThanTheWorkAreaScrolls) {
  std::u16string text;
  // The letters start again after 26, so i = 26 gives "Line A" a second time and i = 39 ends at
  // "Line N". The closing line has no letter and occurs once.
  for (int i = 0; i < 40; ++i)
    text += u"Line " + std::u16string(1, u'A' + i % 26) + u": " + kit::test::LongFolderPath() + u"\n";
  text += u"The last line.";
  // Passing `scrolls` as true also requires the built-in layout to keep "msgtext" directly inside
  // a scroll view.
  for (int scale : {100, 200})
    ShowAndLook(u"", scale, text, u"Line A", u"The last line.", true,
                "built-in layout at " + std::to_string(scale) + " %");
}

}  // namespace
}  // namespace SOUI
