/*
 * Compares the widget-name array with a small resource bundle, the dialog sizes with their
 * expected kinds, and the single-instance object with its default values. The program's name array
 * and the instance are process-wide, so whatever a test sets there remains for later code in the
 * same process.
 */
#include "app/foundation/kit_helpers/start_state.h"

#include <gtest/gtest.h>

#include <string>

#include "app/foundation/desktop/single_exe.h"
#include "kit/res/named_id.h"

// Declared at global scope because the same line inside sarnovel would name a different function.
const KitResourceBundle* foundation_widget_names_bundle();

namespace sarnovel {
namespace {

TEST(WidgetNames, ArrayCoversTheGeneratedTableFromItsThirdRecord) {
  const KitResourceBundle* bundle = foundation_widget_names_bundle();
  ASSERT_EQ(bundle->named_id_count, 6u);
  ASSERT_EQ(std::u16string(bundle->named_ids[0].name), u"_name_start");

  const std::vector<const char16_t*> names = InitNamedIdTable(bundle->named_ids, bundle->named_id_count);
  // Six records less the first two leave four names.
  ASSERT_EQ(names.size(), bundle->named_id_count - 2);
  EXPECT_EQ(std::u16string(names.front()), u"bg_mask");
  EXPECT_EQ(std::u16string(names.back()), u"zz_last");

  SOUI::SNamedIdTable ids;
  ids.Init(bundle->named_ids, static_cast<int>(bundle->named_id_count), true);
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    // Compares addresses, not text: the names must point into the bundle's own records and not to
    // copies.
    EXPECT_EQ(names[i], bundle->named_ids[i + 2].name);
    EXPECT_EQ(ids.Name2ID(names[i]), bundle->named_ids[i + 2].id);
  }
  EXPECT_EQ(ids.Name2ID(names[2]), 42);  // "txt_title" keeps its explicit id
}

// Covers both sides of the limit: two records give nothing, three give one name.
TEST(WidgetNames, TooShortOrNullTableGivesNoNames) {
  const KitResourceBundle* bundle = foundation_widget_names_bundle();
  EXPECT_TRUE(InitNamedIdTable(nullptr, 10).empty());
  EXPECT_TRUE(InitNamedIdTable(bundle->named_ids, 2).empty());
  EXPECT_EQ(InitNamedIdTable(bundle->named_ids, 3).size(), 1u);
}

TEST(WidgetNames, ProgramArrayIsFilledOnceFromTheProgramTable) {
  const KitResourceBundle* bundle = foundation_widget_names_bundle();
  SetProgramNamedIds(bundle->named_ids, bundle->named_id_count);
  ASSERT_EQ(WidgetNames().size(), 4u);
  EXPECT_EQ(std::u16string(WidgetNames()[1]), u"btn_close");
}

TEST(WebDialogSizes, KindsAndSizes) {
  struct Row {
    int32_t kind;
    std::optional<WebDialogSize> size;
  };
  const Row rows[] = {{1, WebDialogSize{400, 480}},
                      {2, WebDialogSize{740, 550}},
                      {5, WebDialogSize{750, 470}},
                      {4, WebDialogSize{460, 560}},
                      {10, WebDialogSize{568, 622}},
                      {3, std::nullopt},
                      {0, std::nullopt},
                      {-1, std::nullopt}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    EXPECT_EQ(FindWebDialogSize(row.kind), row.size);
  }
  EXPECT_EQ(WebDialogSizes().size(), 5u);
}

// Kind 2 is present beforehand with a size of 1 by 1 and must survive; the four other kinds are
// added, which makes five entries.
TEST(WebDialogSizes, FirstInsertWins) {
  std::map<int32_t, WebDialogSize> table{{2, {1, 1}}};
  InitWebDialogSizes(table);
  EXPECT_EQ(table.at(2), (WebDialogSize{1, 1}));
  EXPECT_EQ(table.at(10), (WebDialogSize{568, 622}));
  EXPECT_EQ(table.size(), 5u);
}

// Used for both looks at the instance; the caller's SCOPED_TRACE tells which of them failed.
void ExpectStartState(const CSingleExe& s) {
  EXPECT_EQ(s.GetMutexName(), u"");
  EXPECT_EQ(s.GetWindowClass(), u"");
  EXPECT_EQ(s.GetWindowTitle(), u"");
  EXPECT_EQ(s.GetMutexHandle(), nullptr);
  EXPECT_EQ(s.GetActivate(), 1);
  EXPECT_EQ(s.GetTimeout(), 120000u);
}

// Nothing else in this program touches the instance, so the first look sees its start state.
TEST(SingleInstanceStartState, FirstUseAndReinitialisation) {
  CSingleExe& s = SingleExeInstance();
  {
    SCOPED_TRACE("first use");
    ExpectStartState(s);
  }
  // Each setter moves a value off its default, so one that InitSingleInstanceGlobals did not reset
  // would show in the second look.
  s.SetMutexName(u"Local\\x");
  s.SetWindowClass(u"cls");
  s.SetWindowTitle(u"title");
  s.SetActivate(0);
  s.SetTimeout(5);
  InitSingleInstanceGlobals();
  SCOPED_TRACE("after InitSingleInstanceGlobals");
  ExpectStartState(s);
}

}  // namespace
}  // namespace sarnovel
