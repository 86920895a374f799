// The report builder on its own: one claim at a time, freed on every way it can end, a late
// reply of a build cut off frees nothing, and a cut-off joins the thread but never its own.
#include "app/content/report_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace sarnovel::content {
namespace {

using Claim = ReportBuilder::Claim;

TEST(ReportBuilderTest, EveryWayAClaimEndsFreesTheBuilder) {
  const struct {
    const char* name;
    std::function<void(ReportBuilder&, Claim)> end;
  } exits[] = {
      {"let go unused", [](ReportBuilder&, Claim) {}},
      {"overwritten by an empty one", [](ReportBuilder&, Claim claim) { claim = {}; }},
      {"moved on and let go there", [](ReportBuilder&, Claim claim) { const Claim moved = std::move(claim); }},
      {"a run that ends without a reply",
       [](ReportBuilder& builder, Claim claim) {
         ASSERT_TRUE(builder.Run(std::move(claim), [](Claim) {}));
         builder.Join();
       }},
      {"a run whose reply applies its result",
       [](ReportBuilder& builder, Claim claim) {
         std::shared_ptr<Claim> reply;
         ASSERT_TRUE(
             builder.Run(std::move(claim), [&](Claim run) { reply = std::make_shared<Claim>(std::move(run)); }));
         builder.Join();
         ASSERT_TRUE(reply && *reply);
         EXPECT_TRUE(builder.building()) << "the reply still holds it";
         *reply = {};  // the result is applied
       }},
  };
  for (const auto& exit : exits) {
    SCOPED_TRACE(exit.name);
    ReportBuilder builder;
    Claim claim = builder.TryClaim();
    ASSERT_TRUE(claim);
    EXPECT_TRUE(builder.building());
    EXPECT_FALSE(builder.TryClaim()) << "one build at a time";
    EXPECT_TRUE(builder.building()) << "a refused claim frees nothing";
    exit.end(builder, std::move(claim));
    EXPECT_FALSE(builder.building());
    EXPECT_TRUE(builder.TryClaim());
  }
}

// A switch cuts the build off and lets its claim go; the build's reply, arriving afterwards,
// must not free the claim of the next build.
TEST(ReportBuilderTest, AReplyOfABuildCutOffFreesNothing) {
  ReportBuilder builder;
  std::shared_ptr<Claim> reply;
  ASSERT_TRUE(builder.Run(builder.TryClaim(), [&](Claim run) { reply = std::make_shared<Claim>(std::move(run)); }));
  ReportBuilder::CutOffResult cut = builder.CutOff();
  EXPECT_EQ(cut.join, ReportBuilder::Join::kJoined);
  EXPECT_TRUE(builder.building()) << "held by the cut-off until it is let go";
  cut.claim = {};
  EXPECT_FALSE(builder.building());

  const Claim next = builder.TryClaim();
  ASSERT_TRUE(next);
  ASSERT_TRUE(reply && *reply);
  *reply = {};  // the stale reply arrives
  EXPECT_TRUE(builder.building());
}

// The shutdown takes the build over before the build can see it and give up: the build's own
// end frees nothing, and the builder stays busy until the taken claim is let go.
TEST(ReportBuilderTest, ABuildTakenOverStaysUnderWayAfterItsThreadEnds) {
  ReportBuilder builder;
  EXPECT_FALSE(builder.TakeOver()) << "nothing to take while no build holds the builder";
  std::atomic<bool> go{false};
  ASSERT_TRUE(builder.Run(builder.TryClaim(), [&](Claim) {
    while (!go.load()) std::this_thread::yield();
  }));
  Claim taken = builder.TakeOver();
  ASSERT_TRUE(taken);
  go = true;  // the build gives up and lets its claim go
  ReportBuilder::CutOffResult cut = builder.CutOff();
  EXPECT_EQ(cut.join, ReportBuilder::Join::kJoined);
  taken = std::move(cut.claim);
  EXPECT_TRUE(builder.building()) << "under way until the shutdown lets it go";
  taken = {};
  EXPECT_FALSE(builder.building());
}

TEST(ReportBuilderTest, ACutOffJoinsTheThreadButNeverFromTheThreadItself) {
  ReportBuilder builder;
  std::atomic<bool> finished{false};
  ASSERT_TRUE(builder.Run(builder.TryClaim(), [&](Claim) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  }));
  EXPECT_EQ(builder.CutOff().join, ReportBuilder::Join::kJoined);
  EXPECT_TRUE(finished.load());
  EXPECT_FALSE(builder.has_thread());
  EXPECT_FALSE(builder.building());

  std::atomic<int> own{-1};
  std::atomic<bool> kept{false};
  std::atomic<bool> started{false};
  ASSERT_TRUE(builder.Run(builder.TryClaim(), [&](Claim claim) {
    while (!started.load()) std::this_thread::yield();  // the thread is stored
    ReportBuilder::CutOffResult cut = builder.CutOff();
    own = int(cut.join);
    kept = bool(claim) && !cut.claim;
  }));
  started = true;
  builder.Join();
  EXPECT_EQ(own.load(), int(ReportBuilder::Join::kSelf));
  EXPECT_TRUE(kept.load()) << "a refused cut-off takes nothing back";
  EXPECT_FALSE(builder.building());
}

}  // namespace
}  // namespace sarnovel::content
