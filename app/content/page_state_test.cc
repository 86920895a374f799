/*
 * Checks the page state machine and the name lookups against values written out by hand. The first
 * test runs every pairing of page, event and prior state, the second covers current pages that are
 * out of range, and the third samples names on both sides of the valid ranges. Each case starts
 * from a fresh machine, so no test depends on another.
 */
#include "app/content/page_state.h"

#include <gtest/gtest.h>

#include <string>

namespace sarnovel::content {
namespace {

using S = UiPageState;

// The whole transition table: for each event, the state after it from each state before
// (nullopt: refused). Events 10 and -1 are refused from every state.
TEST(UiPageStateMachineTest, EveryEventFromEveryStateFollowsTheTable) {
  constexpr int kNo = -1;
  // Plain numbers instead of enumerators, so a renumbered enum fails here as well as a changed
  // transition.
  const int table[12][7] = {
      // Start Scanning GenerateReport Report Cleaning CleanComplete FoundNothing
      {1, kNo, kNo, kNo, kNo, kNo, kNo},    // 0 StartScan
      {kNo, 0, 0, kNo, 4, kNo, kNo},        // 1 Cancel
      {kNo, kNo, kNo, kNo, 3, kNo, kNo},    // 2 CleanStopped
      {kNo, 3, 3, kNo, kNo, kNo, kNo},      // 3 ReportReady
      {kNo, 5, 5, kNo, kNo, kNo, kNo},      // 4 ScanCleanComplete
      {kNo, 6, 6, kNo, kNo, kNo, kNo},      // 5 NothingFound
      {kNo, 2, kNo, kNo, kNo, kNo, kNo},    // 6 ScanFinished
      {kNo, kNo, kNo, 4, kNo, kNo, kNo},    // 7 StartClean
      {kNo, kNo, kNo, kNo, 5, kNo, kNo},    // 8 CleanFinished
      {kNo, kNo, kNo, 1, kNo, 1, 1},        // 9 Rescan
      {kNo, kNo, kNo, kNo, kNo, kNo, kNo},  // 10
      {kNo, kNo, kNo, kNo, kNo, kNo, kNo},  // -1
  };
  for (int page = 0; page < kPageCount; ++page) {
    for (int row = 0; row < 12; ++row) {
      // Rows 10 and 11 are the events just past either end of the valid 0..9.
      const int event = row == 11 ? -1 : row;
      for (int before = 0; before < 7; ++before) {
        UiPageStateMachine m;
        m.current = UiPage(page);
        // The other pages get states that differ from `before`, so reading the wrong page's state
        // shows up. With page 0 and `before` 5, pages 1 to 3 get 0, 1 and 2; the offset p + 1 is
        // at most 4, so modulo 7 it never comes back to `before`.
        for (int p = 0; p < kPageCount; ++p) m.states[p] = p == page ? S(before) : S((before + p + 1) % 7);
        const UiPageStateMachine old = m;
        const bool accepted = m.Apply(UiPageEvent(event));
        const std::string where = "page " + std::to_string(page) + " event " + std::to_string(event) + " from " +
                                  std::string(PageStateName(S(before)));
        EXPECT_EQ(accepted, table[row][before] != kNo) << where;
        // A refused event must leave the state as it was, not just return false.
        EXPECT_EQ(m.CurrentState(), accepted ? S(table[row][before]) : S(before)) << where;
        for (int p = 0; p < kPageCount; ++p) {
          if (p != page) {
            EXPECT_EQ(m.states[p], old.states[p]) << where << ": page " << p << " changed";
          }
        }
        EXPECT_EQ(m.current, old.current) << where;
      }
    }
  }
}

TEST(UiPageStateMachineTest, ACurrentPageOutsideOneToThreeReadsAndWritesPageZero) {
  // 4 is the first value past the last page, -2 is a negative one and 7 lies further out.
  for (int current : {7, -2, 4}) {
    UiPageStateMachine m;
    m.current = UiPage(current);
    EXPECT_TRUE(m.Apply(UiPageEvent::StartScan));
    EXPECT_EQ(m.states[0], S::Scanning) << current;
    EXPECT_EQ(m.CurrentState(), S::Scanning) << current;
    EXPECT_EQ(m.states[1], S::Start);
    EXPECT_EQ(m.states[3], S::Start);
  }
}

TEST(UiPageStateMachineTest, NamesOfStatesAndLayouts) {
  EXPECT_EQ(PageStateName(S::GenerateReport), "GenerateReport");
  EXPECT_EQ(PageStateName(S::FoundNothing), "FoundNothing");
  // The enum has a fixed underlying type, so these casts are well defined and the values really
  // reach the fallback.
  EXPECT_EQ(PageStateName(S(7)), "Unknown");
  EXPECT_EQ(PageStateName(S(-1)), "Unknown");
  struct Case {
    int page;
    int state;
    const char16_t* name;  // null: none
  };
  // Start, scanning and report layouts differ by page, while the other four states share one name
  // across pages. The last four cases step just outside the page range and the state range, each
  // with the other value valid.
  const Case cases[] = {
      {0, 0, u"page_junk"},
      {3, 0, u"page_virus"},
      {2, 1, u"state_scanning_duplicate"},
      {1, 2, u"state_generate_report"},
      {3, 3, u"report_virus"},
      {1, 3, u"report_large"},
      {2, 4, u"state_cleaning"},
      {0, 5, u"state_clean_complete"},
      {3, 6, u"state_found_nothing"},
      {4, 0, nullptr},
      {-1, 0, nullptr},
      {0, 7, nullptr},
      {0, -1, nullptr},
  };
  for (const Case& c : cases) {
    const auto name = GetModulePageName(UiPage(c.page), S(c.state));
    if (c.name) {
      // An assertion that ends the test, because the next line reads the value.
      ASSERT_TRUE(name.has_value()) << c.page << "/" << c.state;
      EXPECT_EQ(*name, c.name);
    } else {
      EXPECT_FALSE(name.has_value()) << c.page << "/" << c.state;
    }
  }
  EXPECT_EQ(GetModuleTitle(UiPage::Duplicate), u"重复文件");
  // An unknown page gives empty text, not the title of page 0.
  EXPECT_TRUE(GetModuleTitle(UiPage(4)).empty());
}

}  // namespace
}  // namespace sarnovel::content
