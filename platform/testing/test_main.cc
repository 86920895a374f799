// The test programs' entry: GoogleTest's own, except that a run whose cases all passed while some
// were skipped ends with 77, which CTest reports as skipped: a skip never reads as a pass.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (result != 0) return result;
  return ::testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? 77 : 0;
}
