// `snreport --view` on a real X server, driven with xdotool: a fully open synthetic junk report
// of 200,000 files opens, the wheel moves its rows and brings them back, a file is checked, a
// click on the first group's expander closes that group, and closing prints the checked file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/testing/x11_driving.h"

namespace {

using namespace std::chrono_literals;

class SnReportView : public kit::test::X11Screen {
 protected:
  // A column of screen pixels through the rows' names.
  std::vector<uint32_t> Column(int x, int top, int bottom) {
    std::vector<uint32_t> out;
    for (int y = top; y < bottom; y += 2) out.push_back(ScreenPixel(x, y));
    return out;
  }
};

TEST_F(SnReportView, LargeJunkReportOpensScrollsAndClosesAGroup) {
  kit::test::RequireTools({"xdotool"});
  if (HasFatalFailure()) return;
  kit::test::DemoProcess view({"--mode", "junk", "--view", "--synthetic", "200000", "--expand-all"});
  ASSERT_EQ(view.WaitFor("rows ", 60s), "rows 202000") << view.Transcript();
  std::istringstream origin_line(view.WaitFor("origin ", 60s));
  std::string word;
  int ox = 0, oy = 0;
  origin_line >> word >> ox >> oy;
  ASSERT_EQ(view.WaitFor("ready", 60s), "ready") << view.Transcript();
  std::this_thread::sleep_for(500ms);

  // The rows lie below the 41-px select-all strip; names start at x 126 for files.
  const int x = ox + 140, top = oy + 45, bottom = oy + 580;
  const auto before = Column(x, top, bottom);
  Screenshot("snreport_view_start.png");
  kit::test::Xdo("mousemove " + std::to_string(ox + 500) + " " + std::to_string(oy + 300));
  kit::test::Xdo("click --repeat 30 --delay 20 5");
  EXPECT_TRUE(Eventually([&] { return Column(x, top, bottom) != before; }, 10s)) << "the wheel moved nothing";
  Screenshot("snreport_view_scrolled.png");
  kit::test::Xdo("click --repeat 30 --delay 20 4");
  EXPECT_TRUE(Eventually([&] { return Column(x, top, bottom) == before; }, 10s)) << "the rows did not come back";

  // The first file's check (one level in: 30 + 32 px, a 25-px box), in the second row.
  kit::test::Xdo("mousemove " + std::to_string(ox + 74) + " " + std::to_string(oy + 41 + 42 + 21));
  kit::test::Xdo("click 1");
  std::this_thread::sleep_for(300ms);
  // The first group's expander: 8 px in, centred in the first 42-px row.
  const size_t seen = view.LineCount();
  kit::test::Xdo("mousemove " + std::to_string(ox + 16) + " " + std::to_string(oy + 41 + 21));
  kit::test::Xdo("click 1");
  EXPECT_EQ(view.WaitFor("rows ", 20s, seen), "rows 201900") << view.Transcript();
  Screenshot("snreport_view_closed.png");
  kit::test::Xdo("key ctrl+w");
  EXPECT_EQ(view.WaitFor("checked ", 20s, seen), "checked 0 4096 /synthetic/group-0/file-0.tmp") << view.Transcript();
  EXPECT_EQ(view.Exit(20s), 0) << view.Transcript();
}

// `snreport --mode dup --view`: the sort button opens the popup, its "by name" choice re-sorts
// the groups keeping the selected one, and closing lists the copies --check-all checked.
TEST_F(SnReportView, DuplicatePopupSortsByNameKeepingTheSelectedGroup) {
  kit::test::RequireTools({"xdotool"});
  if (HasFatalFailure()) return;
  // 20 files: groups file-0 .. file-6 of 2, 3, 4, 5, 2, 3 and 1 copies; file-3 is the largest.
  kit::test::DemoProcess view({"--mode", "dup", "--view", "--synthetic", "20", "--check-all"});
  ASSERT_EQ(view.WaitFor("groups ", 60s), "groups 7") << view.Transcript();
  std::istringstream origin_line(view.WaitFor("origin ", 60s));
  std::string word;
  int ox = 0, oy = 0;
  origin_line >> word >> ox >> oy;
  ASSERT_EQ(view.WaitFor("ready", 60s), "ready") << view.Transcript();
  std::this_thread::sleep_for(500ms);

  // "button_sort" spans x 880..984, y 6..36 of the 1000-px window.
  kit::test::Xdo("mousemove " + std::to_string(ox + 930) + " " + std::to_string(oy + 21));
  kit::test::Xdo("click 1");
  std::this_thread::sleep_for(300ms);
  Screenshot("snreport_dup_popup.png");
  // The popup floats at x 1000 - 156, y 48; "sort_name" is its second 32-px button below 4 px.
  const size_t seen = view.LineCount();
  kit::test::Xdo("mousemove " + std::to_string(ox + 844 + 74) + " " + std::to_string(oy + 48 + 4 + 32 + 16));
  kit::test::Xdo("click 1");
  EXPECT_EQ(view.WaitFor("sorted ", 20s, seen), "sorted name descending 4") << view.Transcript();
  Screenshot("snreport_dup_sorted.png");
  kit::test::Xdo("key ctrl+w");
  // Groups now by name, file-6 (one copy, nothing checked) first, then file-5: its first copy kept.
  EXPECT_EQ(view.WaitFor("checked ", 20s, seen), "checked 17 24576 /synthetic/copy-1/file-5.dat") << view.Transcript();
  EXPECT_EQ(view.Exit(20s), 0) << view.Transcript();
}

}  // namespace
