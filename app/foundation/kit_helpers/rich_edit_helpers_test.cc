/*
 * Runs the text replacement on two live rich edits in one host window, only one of which has the
 * focus. Selections are set and read with the same messages the helper sends, and the fixture
 * counts the notifications of both edits, so a silent replacement can be told from a change that
 * is heard.
 */
#include "app/foundation/kit_helpers/rich_edit_helpers.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/foundation/kit_helpers/kit_app_for_test.h"
#include "kit/host/shostwnd.h"

namespace sarnovel {
namespace {

using SOUI::CHARRANGE;
using SOUI::SRichEdit;

CHARRANGE SelOf(SRichEdit* edit) {
  CHARRANGE sel;
  edit->SSendMessage(SOUI::EM_EXGETSEL, 0, reinterpret_cast<SOUI::LPARAM>(&sel));
  return sel;
}

void SetSel(SRichEdit* edit, CHARRANGE sel) {
  edit->SSendMessage(SOUI::EM_EXSETSEL, 0, reinterpret_cast<SOUI::LPARAM>(&sel));
}

class KeepSelection : public ::testing::Test {
 protected:
  KeepSelection() {
    EXPECT_TRUE(host_.GetRoot()->CreateChildren(
        u"<root><richedit name=\"focused\" text=\"old text\"/><richedit name=\"other\" text=\"old text\"/></root>"));
    focused_ = host_.GetRoot()->FindChildByName2<SRichEdit>(u"focused");
    other_ = host_.GetRoot()->FindChildByName2<SRichEdit>(u"other");
    // Selections are restored only in an edit with the focus, so other_ serves as the opposite
    // case.
    host_.SetFocus(focused_->GetSwnd());
    // Subscribed after the edits got their first text, so the count covers only what the tests do.
    for (SRichEdit* e : {focused_, other_}) {
      e->SubscribeEvent(SOUI::EVT_RE_NOTIFY, [this](SOUI::EventArgs*) {
        ++notifications_;
        return true;
      });
    }
  }
  // Declared ahead of host_, so the application exists before the window and outlives it.
  testing::KitApp app_;
  SOUI::SHostWnd host_;
  SRichEdit* focused_ = nullptr;
  SRichEdit* other_ = nullptr;
  int notifications_ = 0;
};

TEST_F(KeepSelection, FocusedEditKeepsItsSelectionAndACaretAtTheStartGoesBehindTheText) {
  ASSERT_TRUE(focused_->HasFocus());
  struct Row {
    const char* name;
    CHARRANGE before;
    std::u16string text;
    CHARRANGE after;
  };
  // With "new words" the caret at {0, 0} turns into {0, 9}; with empty text there is no length to
  // select and it stays put.
  const Row rows[] = {
      {"caret at the start", {0, 0}, u"new words", {0, 9}},
      {"selection kept", {2, 5}, u"another text", {2, 5}},
      {"caret kept", {4, 4}, u"0123456789", {4, 4}},
      {"caret at the start, empty text", {0, 0}, u"", {0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetSel(focused_, row.before);
    SetRichEditTextKeepSelection(focused_, row.text);
    EXPECT_EQ(focused_->GetWindowText(true), row.text);
    const CHARRANGE sel = SelOf(focused_);
    EXPECT_EQ(sel.cpMin, row.after.cpMin);
    EXPECT_EQ(sel.cpMax, row.after.cpMax);
    EXPECT_FALSE(focused_->IsInternalChange());
  }
  EXPECT_EQ(notifications_, 0);  // the edit heard no change of its own
}

TEST_F(KeepSelection, EditWithoutFocusIsOnlyGivenTheText) {
  SetSel(other_, {0, 0});
  SetRichEditTextKeepSelection(other_, u"new words");
  EXPECT_EQ(other_->GetWindowText(true), u"new words");
  const CHARRANGE sel = SelOf(other_);
  EXPECT_EQ(sel.cpMin, 0);
  EXPECT_EQ(sel.cpMax, 0);
  EXPECT_FALSE(other_->IsInternalChange());
  EXPECT_EQ(notifications_, 0);

  // Shows that the subscription works, without which the zero counts would mean nothing.
  other_->SetWindowText(u"typed");  // a change from outside is still heard
  EXPECT_EQ(notifications_, 1);
  SetRichEditTextKeepSelection(nullptr, u"x");
}

}  // namespace
}  // namespace sarnovel
