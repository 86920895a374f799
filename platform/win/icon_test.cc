/*
 * Checks the life of icon and bitmap handles from creation to a second, failing delete, and the
 * input that must be refused. The live counts are process-wide, so the first test compares them
 * with values taken at its start instead of with zero.
 */
#include "platform/win/icon.h"

#include <gtest/gtest.h>

namespace sarnovel::platform {
namespace {

TEST(IconHandles, InfoReadsTheSizeBackAndEveryHandleIsFreedOnce) {
  const int icons = LiveIconCount(), bitmaps = LiveBitmapCount();
  HICON icon = CreateIconFromPixels(45, 30, std::vector<uint32_t>(45 * 30, 0xFF102030u));
  ASSERT_NE(icon, nullptr);
  ICONINFOEXW info;
  ASSERT_TRUE(GetIconInfoExW(icon, &info));
  BITMAP bm;
  EXPECT_EQ(GetObjectW(info.hbmColor, sizeof(bm), &bm), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(bm.bmWidth, 45);
  EXPECT_EQ(bm.bmHeight, 30);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  EXPECT_EQ(GetObjectW(info.hbmColor, sizeof(bm) - 1, &bm), 0);  // too small a record
  // One GetIconInfoExW call adds two bitmaps, colour and mask, and both must be deleted to get
  // back to the starting count.
  EXPECT_EQ(LiveBitmapCount(), bitmaps + 2);
  EXPECT_TRUE(DeleteObject(info.hbmColor));
  EXPECT_TRUE(DeleteObject(info.hbmMask));
  EXPECT_FALSE(DeleteObject(info.hbmMask));
  EXPECT_EQ(GetObjectW(info.hbmColor, sizeof(bm), &bm), 0);  // a freed bitmap answers nothing
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  ASSERT_TRUE(GetIconPixels(icon, &w, &h, &px));
  // Index 44 + 29 × 45 = 1349 is the last of the 1350 pixels.
  EXPECT_EQ(px.at(44 + 29 * 45), 0xFF102030u);
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
  EXPECT_FALSE(GetIconInfoExW(icon, &info));
  EXPECT_EQ(LiveIconCount(), icons);
  EXPECT_EQ(LiveBitmapCount(), bitmaps);
}

TEST(IconHandles, BadSizesAndShortRecordsAreRefused) {
  EXPECT_EQ(CreateIconFromPixels(0, 4, {}), nullptr);
  EXPECT_EQ(CreateIconFromPixels(2, 2, std::vector<uint32_t>(3)), nullptr);
  HICON icon = CreateIconFromPixels(1, 1, {0});
  ICONINFOEXW info;
  // 8 is below sizeof(ICONINFOEXW), so the call fails before it looks at the icon.
  info.cbSize = 8;
  EXPECT_FALSE(GetIconInfoExW(icon, &info));
  EXPECT_FALSE(GetObjectW(reinterpret_cast<HGDIOBJ>(icon), sizeof(BITMAP), &info));  // an icon is no bitmap
  DestroyIcon(icon);
}

}  // namespace
}  // namespace sarnovel::platform
