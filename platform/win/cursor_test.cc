/*
 * Follows cursors from loading to the sink, checking that unknown names give null and that each
 * set returns the cursor before it.
 */
#include "platform/win/cursor.h"

#include <gtest/gtest.h>

#include <vector>

namespace sarnovel::platform {
namespace {

TEST(CursorTest, StandardCursorsLoadAndSetThroughTheSink) {
  EXPECT_EQ(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(uintptr_t{12345})), nullptr);
  EXPECT_EQ(LoadCursorW(nullptr, u"custom"), nullptr);
  HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  ASSERT_NE(hand, nullptr);
  EXPECT_EQ(CursorId(hand), kIdcHand);

  std::vector<uintptr_t> shown;
  CursorSink old = SetCursorSink([&](uintptr_t id) { shown.push_back(id); });
  HCURSOR before = GetCursor();
  EXPECT_EQ(SetCursor(hand), before);
  EXPECT_EQ(SetCursor(LoadCursorW(nullptr, IDC_ARROW)), hand);
  SetCursor(nullptr);
  EXPECT_EQ(shown, (std::vector<uintptr_t>{kIdcHand, kIdcArrow, 0}));
  // The sink holds a reference to the local vector, so it must be replaced before the test
  // returns.
  SetCursorSink(std::move(old));
}

}  // namespace
}  // namespace sarnovel::platform
