#include <gtest/gtest.h>

#include <cmath>

#include "app/ui/motions/loading_wait.h"
#include "app/ui/motions/motion_policy.h"
#include "app/ui/motions/result_motion.h"
#include "app/ui/motions/scan_motion.h"
#include "app/ui/motions/testing/motions_fixture.h"
#include "kit/testing/test_pixels.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using testing::AlphaOf;
using testing::BlueOf;
using testing::GreenOf;
using testing::MotionEnv;
using testing::MotionsApp;
using testing::RedOf;

class Motions : public ::testing::Test {
 protected:
  MotionEnv env_;
  MotionsApp app_;
  bool Inked(int x, int y) { return AlphaOf(app_.Px(x, y)) > 0x40; }
};

TEST_F(Motions, PolicyCountsOnlyTheExactValueOne) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> vars;
    bool high_contrast;
    bool motion;
  };
  const Case cases[] = {
      {"nothing set", {}, false, true},
      {"reduce", {{"SARNOVEL_REDUCE_MOTION", "1"}}, false, false},
      {"high contrast", {}, true, false},
      {"force beats reduce and high contrast",
       {{"SARNOVEL_FORCE_SCAN_MOTION", "1"}, {"SARNOVEL_REDUCE_MOTION", "1"}},
       true,
       true},
      {"probe pair forces",
       {{"SARNOVEL_UI_PROBE", "1"}, {"SARNOVEL_UI_PROBE_FORCE_MOTION", "1"}, {"SARNOVEL_REDUCE_MOTION", "1"}},
       false,
       true},
      {"probe switch alone forces nothing", {{"SARNOVEL_UI_PROBE_FORCE_MOTION", "1"}}, true, false},
      {"reduce 01", {{"SARNOVEL_REDUCE_MOTION", "01"}}, false, true},
      {"reduce true", {{"SARNOVEL_REDUCE_MOTION", "true"}}, false, true},
      {"reduce yes", {{"SARNOVEL_REDUCE_MOTION", "yes"}}, false, true},
      {"reduce with a space", {{"SARNOVEL_REDUCE_MOTION", "1 "}}, false, true},
      {"reduce empty", {{"SARNOVEL_REDUCE_MOTION", ""}}, false, true},
      {"force of eight characters", {{"SARNOVEL_FORCE_SCAN_MOTION", "11111111"}}, true, false},
      {"force 01", {{"SARNOVEL_FORCE_SCAN_MOTION", "01"}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_.Clear();
    for (const auto& [n, v] : c.vars) env_.Set(n, v);
    env_.HighContrast(c.high_contrast);
    EXPECT_EQ(IsMotionEnabled(), c.motion);
  }
}

// --- spinner

TEST_F(Motions, SpinnerDotsAtRotationZero) {
  kit::test::FakeClockScope clock;
  env_.Reduce();  // frozen at rotation 0
  app_.Host(
      "<root><scan_wait name=\"report_wait\" pos=\"0,0,@80,@80\"/>"
      "<scan_wait name=\"clean_wait\" pos=\"100,0,@20,@20\"/>"
      "<scan_wait name=\"flat\" pos=\"130,0,@0,@20\"/></root>",
      160, 80);
  // Dot i at angle i·36° + 180° from straight down: 0 on top, then to the left round to 8.
  const double kPi = std::acos(-1.0);
  const int alphas[] = {255, 232, 209, 186, 163, 140, 117, 94, 71};
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    const double theta = i * kPi / 5 + kPi;
    const int x = static_cast<int>(std::floor(40 + 28 * std::sin(theta)));
    const int y = static_cast<int>(std::floor(40 + 28 * std::cos(theta)));
    const uint32_t px = app_.Px(x, y);
    EXPECT_NEAR(AlphaOf(px), alphas[i], 2);
    EXPECT_NEAR(BlueOf(px) * 255 / std::max(1, AlphaOf(px)), 0xF8, 3);
  }
  EXPECT_EQ(AlphaOf(app_.Px(40, 12)), 255);
  EXPECT_EQ(AlphaOf(app_.Px(56, 17)), 0);  // the tenth place stays empty
  EXPECT_EQ(AlphaOf(app_.Px(40, 40)), 0);
  // 20 × 20: s = 1/4, dots of radius 1.5 on a circle of radius 7.
  EXPECT_EQ(AlphaOf(app_.Px(110, 3)), 255);
  EXPECT_EQ(AlphaOf(app_.Px(110, 0)), 0);
  EXPECT_EQ(AlphaOf(app_.Px(110, 17)), 140);  // dot 5 straight below
  for (int x = 130; x < 160; ++x) EXPECT_EQ(AlphaOf(app_.Px(x, 10)), 0) << x;
}

TEST_F(Motions, SpinnerSkipsMissedFramesAndPaintsTheTrueElapsedTime) {
  kit::test::FakeClockScope clock;
  app_.Host("<root><scan_wait name=\"w\" pos=\"0,0,@80,@80\"/></root>", 80, 80);
  auto* w = app_.Find<SLoadingWait>(u"w");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->IsRegistered());
  const long long start = w->StartTimeNs();
  EXPECT_EQ(start, static_cast<long long>(clock.clock().NowMs()) * 1'000'000);
  // The UI thread stalls 130 ms: one frame, on the grid point after now.
  clock.clock().Advance(130);
  w->OnNextFrame();
  EXPECT_DOUBLE_EQ(w->Elapsed(), 0.13);
  EXPECT_EQ(w->NextFrameTimeNs(), start + 160'000'000);
  clock.clock().Advance(20);
  w->OnNextFrame();  // 150 ms: not due
  EXPECT_DOUBLE_EQ(w->Elapsed(), 0.13);
  kit::test::Snapshot(app_.host());
  // 0.13 s × 0.78 turns is 36.5°: dot 0 stands about where dot 1 stood, the top is empty.
  EXPECT_GE(AlphaOf(app_.Px(23, 17)), 250);
  EXPECT_LT(AlphaOf(app_.Px(40, 12)), 0x40);
  // Frames then come from the timeline on the 40 ms grid.
  kit::test::Advance(clock, 10);
  EXPECT_EQ(w->NextFrameTimeNs(), start + 200'000'000);
  EXPECT_DOUBLE_EQ(w->Elapsed(), 0.16);
}

TEST_F(Motions, SpinnerHoldsNoTimelineWhileHiddenOrWithMotionOff) {
  kit::test::FakeClockScope clock;
  SHostWnd& host = app_.Host(
      "<root><window name=\"page\" pos=\"0,0,-0,-0\" visible=\"0\"><scan_wait name=\"w\" pos=\"0,0,@20,@20\"/>"
      "</window></root>",
      40, 40);
  auto* w = app_.Find<SLoadingWait>(u"w");
  EXPECT_FALSE(w->IsRegistered());
  EXPECT_FALSE(host.HasTimelineTimer());
  app_.Find(u"page")->SetVisible(true, true);
  EXPECT_TRUE(w->IsRegistered());
  EXPECT_TRUE(host.HasTimelineTimer());
  app_.Find(u"page")->SetVisible(false, true);
  EXPECT_FALSE(w->IsRegistered());
  EXPECT_FALSE(host.HasTimelineTimer());

  env_.Reduce();
  app_.Find(u"page")->SetVisible(true, true);
  EXPECT_FALSE(w->IsMotionOn());
  EXPECT_FALSE(w->IsRegistered());
  EXPECT_FALSE(host.HasTimelineTimer());
  kit::test::Advance(clock, 200);
  EXPECT_EQ(w->Elapsed(), 0);
  EXPECT_GE(AlphaOf(app_.Px(10, 3)), 240);  // a still ring at rotation 0

  env_.Clear();
  app_.Host("<root><scan_wait name=\"w\" pos=\"0,0,@20,@20\"/></root>", 20, 20);
  EXPECT_TRUE(app_.host().HasTimelineTimer());
  app_.host().GetRoot()->DestroyAllChildren();
  EXPECT_FALSE(app_.host().HasTimelineTimer());
}

// --- scan motion

TEST_F(Motions, ScanMotionWithReduceShowsTheStillFrameAndCountsNothing) {
  kit::test::FakeClockScope clock;
  env_.Reduce();
  SHostWnd& host = app_.Host(
      "<root><scan_motion name=\"scan_motion\" pos=\"0,0,@184,@184\" skin=\"skin_scan_motion\" speed=\"10\" "
      "autoStart=\"0\" repeat=\"-1\"/></root>",
      184, 184);
  auto* m = app_.Find<SScanMotion>(u"scan_motion");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetFrameCount(), 64);
  EXPECT_EQ(m->GetCurrentFrame(), SScanMotion::kStillFrame);
  EXPECT_FALSE(m->IsPlaying());
  EXPECT_FALSE(host.HasTimelineTimer());
  kit::test::Advance(clock, 500);
  EXPECT_EQ(m->GetCurrentFrame(), SScanMotion::kStillFrame);
  EXPECT_EQ(m->GetTimelineFrameCount(), 0u);
  // The still frame is a picture, not an empty box: the disc and the document at its centre.
  EXPECT_EQ(AlphaOf(app_.Px(92, 10)), 255);
  EXPECT_EQ(AlphaOf(app_.Px(86, 86)), 255);
  EXPECT_EQ(AlphaOf(app_.Px(1, 1)), 0);
}

TEST_F(Motions, ScanMotionCountsTimelineFramesKeepsThemWhenShownAgainAndRestartsAfterAStop) {
  kit::test::FakeClockScope clock;
  SHostWnd& host = app_.Host(
      "<root><scan_motion name=\"m\" pos=\"0,0,@184,@184\" skin=\"skin_scan_motion\" speed=\"10\" "
      "repeat=\"-1\"/></root>",
      184, 184);
  auto* m = app_.Find<SScanMotion>(u"m");
  ASSERT_TRUE(m->IsPlaying());
  EXPECT_TRUE(host.HasTimelineTimer());
  kit::test::Advance(clock, 100);
  EXPECT_EQ(m->GetCurrentFrame(), 10);
  EXPECT_EQ(m->GetTimelineFrameCount(), 10u);
  kit::test::Advance(clock, 640);  // round the 64 frames: wraps, still counting
  EXPECT_EQ(m->GetCurrentFrame(), 10);
  EXPECT_EQ(m->GetTimelineFrameCount(), 74u);

  m->SSendMessage(pw::WM_SHOWWINDOW, 1);  // shown again while playing
  EXPECT_EQ(m->GetCurrentFrame(), 10);
  EXPECT_EQ(m->GetTimelineFrameCount(), 74u);

  m->SetVisible(false, true);  // hidden: stopped, off the timeline
  EXPECT_FALSE(m->IsPlaying());
  EXPECT_FALSE(host.HasTimelineTimer());
  kit::test::Advance(clock, 100);
  EXPECT_EQ(m->GetTimelineFrameCount(), 74u);
  m->SetVisible(true, true);  // after a stop: from frame 0, count 0
  EXPECT_TRUE(m->IsPlaying());
  EXPECT_EQ(m->GetCurrentFrame(), 0);
  EXPECT_EQ(m->GetTimelineFrameCount(), 0u);
  kit::test::Advance(clock, 30);
  EXPECT_EQ(m->GetTimelineFrameCount(), 3u);
}

// --- result motion

TEST_F(Motions, ResultGeometryAtTheStartAndTheEnd) {
  struct Case {
    int size, mode;
    float progress;
    float halo, sweep;
    int main_pen, second_pen, check_pen;
  };
  const Case cases[] = {
      {112, 0, 0, 34.44f, 0, 3, 2, 0}, {112, 0, 1, 42, 360, 3, 2, 5},   {112, 3, 1, 42, 360, 3, 2, 5},
      {112, 1, 1, 42, 360, 3, 2, 0},   {112, 2, 0, 34.44f, 0, 3, 2, 0}, {52, 1, 0, 34.44f, 0, 2, 1, 0},
      {52, 0, 1, 42, 360, 2, 1, 2},    {128, 0, 1, 42, 360, 3, 2, 5},   {120, 5, 1, 42, 360, 3, 2, 5},
      {120, -3, 1, 42, 360, 3, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " mode " + std::to_string(c.mode) + " at " + std::to_string(c.progress));
    const auto g = SResultMotion::GeometryOf(c.size, c.size, c.mode, c.progress);
    EXPECT_NEAR(g.halo_radius, c.halo, 1e-3);
    EXPECT_NEAR(g.ring_sweep, c.sweep, 1e-3);
    EXPECT_EQ(g.main_pen, c.main_pen);
    EXPECT_EQ(g.second_pen, c.second_pen);
    EXPECT_EQ(g.check_pen, c.check_pen);
  }
  // The check mark appears once e passes 0.34: t = 0.13 gives e ≈ 0.341.
  EXPECT_EQ(SResultMotion::GeometryOf(112, 112, 0, 0.12f).check_pen, 0);
  EXPECT_GT(SResultMotion::GeometryOf(112, 112, 0, 0.13f).check_pen, 0);
  // The ring closes at e = 1 / 1.18 (t ≈ 0.466).
  EXPECT_LT(SResultMotion::GeometryOf(112, 112, 0, 0.46f).ring_sweep, 360);
  EXPECT_FLOAT_EQ(SResultMotion::GeometryOf(112, 112, 0, 0.47f).ring_sweep, 360);
  EXPECT_EQ(SResultMotion::GeometryOf(0, 52, 0, 1).scale, 0);
}

TEST_F(Motions, ResultPicturesAtTheFirstFrameAndTheLast) {
  kit::test::FakeClockScope clock;
  SHostWnd& host = app_.Host(
      "<root><result_motion name=\"m0\" pos=\"0,0,@112,@112\"/>"
      "<result_motion name=\"m1\" pos=\"120,0,@112,@112\" mode=\"1\"/>"
      "<result_motion name=\"m2\" pos=\"240,0,@112,@112\" mode=\"2\"/>"
      "<result_motion name=\"m3\" pos=\"360,0,@112,@112\" mode=\"3\"/></root>",
      480, 112);
  std::vector<SResultMotion*> m;
  for (auto n : {u"m0", u"m1", u"m2", u"m3"}) m.push_back(app_.Find<SResultMotion>(n));
  for (SResultMotion* r : m) {
    EXPECT_EQ(r->GetProgress(), 1.0f);  // never played: the final picture
    EXPECT_FALSE(r->IsRegistered());
    r->Play(-1);
    EXPECT_TRUE(r->IsRegistered());
  }
  EXPECT_EQ(m[2]->GetMode(), 2);
  kit::test::Snapshot(host);
  auto alpha = [&](int x, int y) { return AlphaOf(app_.Px(x, y)); };
  // e = 0: the halo (alpha 24) at radius 34.44, no ring, no check mark.
  EXPECT_NEAR(alpha(56, 23), 24, 2);
  EXPECT_EQ(alpha(56, 19), 0);
  EXPECT_EQ(alpha(14, 56), 0);
  EXPECT_LT(alpha(49, 70), 0x40);
  // Mode 1's dot at alpha 96 over the halo; mode 3's dots low, at alpha 160.
  EXPECT_NEAR(alpha(120 + 78, 33), 96 + 24 * (255 - 96) / 255, 3);
  EXPECT_NEAR(alpha(360 + 29, 89), 160, 3);
  EXPECT_EQ(alpha(360 + 29, 79), 0);
  // Mode 2's shield in the red main colour, its cross in orange.
  const uint32_t shield = app_.Px(240 + 56, 81), cross = app_.Px(240 + 56, 54);
  EXPECT_GT(AlphaOf(shield), 0x80);
  EXPECT_GT(RedOf(shield), 2 * BlueOf(shield));
  EXPECT_GT(AlphaOf(cross), 0x80);
  EXPECT_GT(RedOf(cross), GreenOf(cross));
  EXPECT_GT(GreenOf(cross), BlueOf(cross));

  kit::test::Advance(clock, 40);  // e ≈ 0.26: the ring runs from the top clockwise past 3 o'clock
  int right = 0;
  for (int x = 89; x <= 95; ++x) right = std::max(right, alpha(x, 56));
  EXPECT_GT(right, 0x80);
  EXPECT_LT(alpha(19, 56), 0x40);
  EXPECT_LT(alpha(56, 92), 0x40);
  // Mode 3's first dot on its way up (v ≈ 0.31, outside the halo), fading.
  EXPECT_NEAR(alpha(360 + 29, 86), 137, 4);

  // The last frame on the 33.333 ms grid after 420 ms (at 433.3 ms): the final picture, off
  // the timeline.
  kit::test::Advance(clock, 400);
  for (SResultMotion* r : m) {
    EXPECT_EQ(r->GetProgress(), 1.0f);
    EXPECT_FALSE(r->IsRegistered());
  }
  EXPECT_FALSE(host.HasTimelineTimer());
  EXPECT_GT(alpha(14, 56), 0x80);  // full ring, radius 42
  int bottom = 0;
  for (int y = 96; y <= 99; ++y) bottom = std::max(bottom, alpha(56, y));
  EXPECT_GT(bottom, 0x80);
  EXPECT_GT(alpha(49, 70), 0x80);  // the check mark
  EXPECT_NEAR(alpha(120 + 78, 33), 240 + 24 * (255 - 240) / 255, 3);
  // The dots rose 10 units and stay there at alpha 88, over the halo: nothing left at their start.
  EXPECT_NEAR(alpha(360 + 46, 89), 24, 2);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(alpha(360 + 29 + 17 * i, 79), 88 + 24 * (255 - 88) / 255, 3) << "dot " << i;
}

TEST_F(Motions, ResultMotionPlaysFromTheShowAndNotAtAllWithMotionOff) {
  kit::test::FakeClockScope clock;
  SHostWnd& host = app_.Host(
      "<root><window name=\"footer\" pos=\"0,0,-0,-0\" visible=\"0\">"
      "<result_motion name=\"report_result_motion\" pos=\"0,0,@52,@52\" mode=\"1\"/></window>"
      "<result_motion name=\"odd\" pos=\"60,0,@52,@52\" mode=\"5\"/>"
      "<result_motion name=\"neg\" pos=\"120,0,@52,@52\" mode=\"-3\"/>"
      "<result_motion name=\"none\" pos=\"180,0,@0,@0\"/></root>",
      240, 60);
  auto* r = app_.Find<SResultMotion>(u"report_result_motion");
  r->Play(2);
  EXPECT_EQ(r->GetMode(), 2);
  EXPECT_EQ(r->GetProgress(), 0.0f);
  EXPECT_FALSE(r->IsRegistered());
  kit::test::Advance(clock, 1000);
  EXPECT_EQ(r->GetProgress(), 0.0f);  // waits for the show
  app_.Find(u"footer")->SetVisible(true, true);
  EXPECT_TRUE(r->IsRegistered());
  kit::test::Advance(clock, 410);
  EXPECT_LT(r->GetProgress(), 1.0f);
  EXPECT_TRUE(r->IsRegistered());
  kit::test::Advance(clock, 30);
  EXPECT_EQ(r->GetProgress(), 1.0f);
  EXPECT_FALSE(r->IsRegistered());
  EXPECT_FALSE(host.HasTimelineTimer());
  EXPECT_EQ(r->GetMode(), 2);  // Play(-1) on the show kept it

  // Modes outside 0..3 draw the check mark: its corner at design (49, 71).
  for (int left : {60, 120}) {
    const float s = 52.0f / 112;
    EXPECT_GT(AlphaOf(app_.Px(left + std::lroundf(49 * s), std::lroundf(70 * s))), 0x80) << left;
  }
  EXPECT_EQ(app_.Find<SResultMotion>(u"neg")->GetMode(), -3);
  app_.Find<SResultMotion>(u"none")->Play(0);
  kit::test::Advance(clock, 500);  // a zero-sized one plays and paints nothing, without fault

  env_.Reduce();
  for (int mode : {0, 1, 2, 3}) {
    r->Play(mode);
    EXPECT_EQ(r->GetProgress(), 1.0f);
    EXPECT_FALSE(r->IsRegistered());
  }
  EXPECT_FALSE(host.HasTimelineTimer());
}

}  // namespace
}  // namespace SOUI
