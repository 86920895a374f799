/*
 * Runs real modal dialogs and checks what ends them, with which code, and what happens to the
 * owner meanwhile. DoModal blocks the test body, so each test queues its input with driver.Then
 * beforehand and the steps run inside the dialog's loop. A step that opens another dialog queues
 * that one's input first in the same way.
 */
#include "kit/host/shostdialog.h"

#include <gtest/gtest.h>

#include "kit/layout/layout_units.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "kit/testing/test_widgets.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using testing::LoopDriver;
using testing::TestApp;
using testing::TestList;

class Dialogs : public ::testing::Test {
 protected:
  // TestList has to be registered before a layout that uses it is loaded; the "editor" child below
  // is one.
  Dialogs() { app.app().TplRegisterFactory<TestList>(); }
  ~Dialogs() override { kit::test::RunUntilIdle(); }
  TestApp app;
  LoopDriver driver;
};

TEST_F(Dialogs, AClickOfChildOneTwoOrEightEndsWithItsId) {
  struct Row {
    const char16_t* button;
    int code;
  };
  for (Row row : {Row{u"btn_ok", IDOK}, Row{u"btn_no", IDCANCEL}, Row{u"btn_close", IDCLOSE}}) {
    SCOPED_TRACE(U8(row.button));
    SHostDialog dlg(u"LAYOUT:dlg_tip");
    // Only queued here; it runs once DoModal below is pumping messages.
    driver.Then([&] {
      kit::test::Click(dlg, u"btn_other");  // id 77 ends nothing
      EXPECT_TRUE(dlg.IsModal());
      kit::test::Click(dlg, row.button);
    });
    EXPECT_EQ(dlg.DoModal(), row.code);
    // DoModal destroys the window before it returns, and the host clears its handle with it.
    EXPECT_EQ(dlg.GetHwnd(), nullptr);
  }
}

TEST_F(Dialogs, AClickTheHookConsumedDoesNotEndIt) {
  SHostDialog dlg(u"LAYOUT:dlg_tip");
  int consumed = 0;
  dlg.SetEventHook([&](EventArgs* e) {
    // False lets the event go on to the dialog's own handling; only the click of IDOK is held
    // back.
    if (e->id != EVT_CMD || e->idFrom != IDOK) return false;
    ++consumed;
    return true;
  });
  driver.Then([&] {
    kit::test::Click(dlg, u"btn_ok");
    EXPECT_TRUE(dlg.IsModal());
    // The consumed click left the dialog open, so something else has to end it or DoModal would
    // not return.
    pw::SendMessageW(dlg.GetHwnd(), pw::WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);  // WM_CLOSE
  EXPECT_EQ(consumed, 1);
}

TEST_F(Dialogs, AcceleratorsComeBeforeEnterAndEsc) {
  struct Row {
    const char16_t* layout;
    UINT vk;
    int code;
  };
  // Esc gives 8 in the first layout and 2 in the second: a button's accelerator wins over the
  // key's built-in meaning, which applies only where no accelerator matches.
  const Row rows[] = {
      {u"LAYOUT:dlg_tip", pw::VK_ESCAPE, IDCLOSE},  // "esc" is child 8's accelerator
      {u"LAYOUT:dlg_tip", 'N', IDCANCEL},          {u"LAYOUT:dlg_tip", pw::VK_RETURN, IDOK},
      {u"LAYOUT:dlg_plain", pw::VK_RETURN, IDOK},  {u"LAYOUT:dlg_plain", pw::VK_ESCAPE, IDCANCEL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.layout) + " " + std::to_string(row.vk));
    SHostDialog dlg(row.layout);
    driver.Then([&] { kit::test::Key(dlg, row.vk); });
    EXPECT_EQ(dlg.DoModal(), row.code);
  }
}

TEST_F(Dialogs, TheFocusedWidgetGetsKeysFirst) {
  SHostDialog dlg(u"LAYOUT:dlg_plain");
  TestList* editor = nullptr;
  driver.Then([&] {
    editor = dlg.FindChildByName2<TestList>(u"editor");
    editor->take_keys = true;
    // The click gives the editor the focus, without which the key would go straight to the
    // dialog's default handling.
    kit::test::Click(dlg, u"editor");
    kit::test::Key(dlg, pw::VK_RETURN);  // taken by the editor
    EXPECT_TRUE(dlg.IsModal());
    editor->take_keys = false;
    kit::test::Key(dlg, pw::VK_RETURN);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->keys, 2);  // it saw both; only the second went on to the dialog
}

TEST_F(Dialogs, DestructionWithoutAResultGivesClose) {
  SHostDialog dlg(u"LAYOUT:dlg_plain");
  // No EndDialog call is made here; WM_DESTROY supplies the code while the loop is still running.
  driver.Then([&] { pw::DestroyWindow(dlg.GetHwnd()); });
  EXPECT_EQ(dlg.DoModal(), IDCLOSE);
}

TEST_F(Dialogs, OwnerIsDisabledWhileModalAndNestedDialogsEndInnermostFirst) {
  pw::testing::TestWindow owner(pw::WS_POPUP | pw::WS_VISIBLE);
  SHostDialog outer(u"LAYOUT:dlg_plain");
  SHostDialog inner(u"LAYOUT:dlg_tip");
  std::vector<std::string> order;
  driver.Then([&] {
    EXPECT_FALSE(pw::IsWindowEnabled(owner.hwnd()));
    driver.Then([&] {
      EXPECT_FALSE(pw::IsWindowEnabled(outer.GetHwnd()));
      // Fixes the outer result at once, but the outer DoModal cannot return yet: the inner one is
      // still on the stack above it.
      outer.EndDialog(IDOK);  // asked while the inner one runs
      kit::test::Click(inner, u"btn_no");
    });
    order.push_back("inner " + std::to_string(inner.DoModal(outer.GetHwnd())));
    // The inner DoModal enabled its owner again although that owner had already been told to end.
    EXPECT_TRUE(pw::IsWindowEnabled(outer.GetHwnd()));
  });
  order.push_back("outer " + std::to_string(outer.DoModal(owner.hwnd())));
  // 2 is IDCANCEL from btn_no, 1 is IDOK from the EndDialog call made earlier.
  EXPECT_EQ(order, (std::vector<std::string>{"inner 2", "outer 1"}));
  EXPECT_TRUE(pw::IsWindowEnabled(owner.hwnd()));
}

TEST_F(Dialogs, ADialogOpenedByAButtonsClickLeavesThePointerFree) {
  // The click is raised inside the release that the pressed button still holds the pointer for;
  // a dialog run there must get the next press, not the opener.
  SHostDialog outer(u"LAYOUT:dlg_tip");
  SHostDialog inner(u"LAYOUT:dlg_tip");
  int inner_result = 0;
  driver.Then([&] {
    outer.FindChildByName(u"btn_other")->SubscribeEvent(EVT_CMD, [&](EventArgs*) {
      driver.Then([&] {
        // DoModal disabled `outer`, and on that WM_ENABLE the host gave up both the window's
        // capture and its own record of the pressed button.
        EXPECT_EQ(pw::GetCapture(), nullptr);
        EXPECT_EQ(outer.GetCapture(), 0u);
        kit::test::Click(inner, u"btn_ok");
      });
      inner_result = inner.DoModal(outer.GetHwnd());
      return true;
    });
    kit::test::Click(outer, u"btn_other");
    // Runs after the inner dialog has closed, and shows that `outer` takes clicks again.
    kit::test::Click(outer, u"btn_no");
  });
  EXPECT_EQ(outer.DoModal(), IDCANCEL);
  EXPECT_EQ(inner_result, IDOK);
}

TEST_F(Dialogs, QuitReachesTheMainLoopThroughARunningDialog) {
  pw::testing::TestWindow main;
  SHostDialog dlg(u"LAYOUT:dlg_plain");
  int dialog_result = 0;
  driver.Then([&] {
    // The dialog's loop is the innermost, so it meets the WM_QUIT first and ends with its code, 7.
    driver.Then([&] { pw::PostMessageW(main.hwnd(), pw::WM_QUIT, 7, 0); });
    dialog_result = dlg.DoModal(main.hwnd());
  });
  // This main loop also runs the outer step, so the dialog opens inside it; the quit code then
  // ends both.
  EXPECT_EQ(app.app().Run(main.hwnd()), 7);
  EXPECT_EQ(dialog_result, 7);
}

}  // namespace
}  // namespace SOUI
