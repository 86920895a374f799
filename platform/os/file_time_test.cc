/*
 * Checks the file time conversions at their edges: truncation, the clamp before 1601, and local
 * shifts that would fall below zero. Tests that need a known offset set the process-wide override,
 * which the fixture clears after each one.
 */
#include "platform/os/file_time.h"

#include <gtest/gtest.h>

namespace sarnovel::platform {
namespace {

class FileTimeTest : public ::testing::Test {
 protected:
  void TearDown() override { SetLocalOffsetForTesting(std::nullopt); }
};

TEST_F(FileTimeTest, UnixEpochAndBack) {
  EXPECT_EQ(FileTimeFromTimespec({0, 0}), kUnixEpochFileTime);
  // 999 ns is cut down to 9 whole ticks.
  EXPECT_EQ(FileTimeFromTimespec({1, 999}), kUnixEpochFileTime + kTicksPerSecond + 9);
  EXPECT_EQ(FileTimeFromTimespec({-11'644'473'601, 0}), 0u);
  const timespec back = TimespecFromFileTime(kUnixEpochFileTime + 15);
  EXPECT_EQ(back.tv_sec, 0);
  EXPECT_EQ(back.tv_nsec, 1500);
}

TEST_F(FileTimeTest, EngineTicksOf1601LocalMidnight) {
  // A file written at 1601-01-01 00:00 local time has exactly the bias as ticks.
  SetLocalOffsetForTesting(-2 * 3600 * static_cast<int64_t>(kTicksPerSecond));
  uint64_t utc = 0;
  // At two hours behind UTC, local 0 is UTC 72,000,000,000; converting back gives 0 and leaves
  // just the bias.
  ASSERT_TRUE(LocalFileTimeToFileTime(0, &utc));
  EXPECT_EQ(utc, 2 * 3600 * kTicksPerSecond);
  EXPECT_EQ(EngineTicksFromFileTime(utc), kEngineTickBias);
}

TEST_F(FileTimeTest, ConversionFailureKeepsUtc) {
  SetLocalOffsetForTesting(-3600 * static_cast<int64_t>(kTicksPerSecond));
  // An arbitrary value that shows the failed call writes nothing.
  uint64_t local = 7;
  EXPECT_FALSE(FileTimeToLocalFileTime(100, &local));
  EXPECT_EQ(local, 7u);
  EXPECT_EQ(EngineTicksFromFileTime(100), 100 + kEngineTickBias);
}

TEST_F(FileTimeTest, OverrideReplacesSystemOffset) {
  SetLocalOffsetForTesting(42);
  EXPECT_EQ(CurrentLocalOffsetTicks(), 42);
  SetLocalOffsetForTesting(std::nullopt);
  EXPECT_EQ(CurrentLocalOffsetTicks() % kTicksPerSecond, 0);
}

}  // namespace
}  // namespace sarnovel::platform
