// The page's sessions on their own: they are made, stopped and let go in their order, each page's
// scan, cancel, rows and busyness reach that page's session and no other, and without sessions
// nothing is reached.
#include "app/content/page_sessions.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/content/testing/test_program_folder.h"
#include "app/foundation/testing/fake_environment.h"
#include "app/sessions/session_set.h"
#include "sarnovel_core.h"

namespace sarnovel::content {
namespace {

class PageSessionsTest : public ::testing::Test {
 protected:
  // The engine holds each scan at its start until it is cancelled.
  void SetUp() override { ::setenv("SARNOVEL_SCAN_HOLD_MS", "5000", 1); }
  void TearDown() override { ::unsetenv("SARNOVEL_SCAN_HOLD_MS"); }

  void MakeSessions() {
    // The virus session is not started: it scans and removes nothing.
    sessions_.Create([](sessions::UiTask) { return false; }, [] { return false; }, virus::NativeVirusWorkerConfig{});
  }
  // Which file module's scan session runs; -1: none.
  int Running() {
    for (uint32_t m = 0; m < 3; ++m) {
      if (sessions::GetScanSession(*sessions_.set(), m)->IsRunning()) return int(m);
    }
    return -1;
  }

  testing::TestProgramFolder program_;
  sarnovel::testing::FakeEnvironment env_;
  ProbeHooks hooks_{env_};
  PageSessions sessions_{hooks_};
};

// Made, they are ready; a shutdown's clear leaves them in place but takes no work; the stop ends
// a running scan once; the reset lets them go.
TEST_F(PageSessionsTest, TheSessionsAreMadeStoppedAndLetGoInTheirOrder) {
  EXPECT_EQ(sessions_.Readiness(), SessionsReadiness::kNotReady);
  MakeSessions();
  EXPECT_TRUE(sessions_.ready());
  EXPECT_EQ(sessions_.Readiness(), SessionsReadiness::kReady);
  EXPECT_TRUE(sessions_.Present());
  EXPECT_TRUE(sessions_.HasEngine());
  EXPECT_FALSE(sessions_.EngineReady()) << "the engine was not started";

  ASSERT_TRUE(
      sessions_.StartScan({UiPage::Large, 1}, {std::u16string(u"/nonexistent-root")}, [](const PageScanUpdate&) {}));
  sessions_.ClearReady();
  EXPECT_EQ(sessions_.Readiness(), SessionsReadiness::kNotReady);
  EXPECT_TRUE(sessions_.Present());
  EXPECT_TRUE(sessions_.AnyBusy());
  EXPECT_TRUE(sessions_.Stop()) << "the held scan is cancelled and joined";
  EXPECT_FALSE(sessions_.AnyBusy());
  EXPECT_TRUE(sessions_.Stop()) << "a second stop has nothing left to do";

  sessions_.Reset();
  EXPECT_FALSE(sessions_.ready());
  EXPECT_FALSE(sessions_.Present());
  EXPECT_FALSE(sessions_.HasEngine());
  EXPECT_EQ(sessions_.EngineStatus().state, virus::NativeVirusState::Idle);
  EXPECT_FALSE(sessions_.ScanDiagnostics(UiPage::Large).has_value());

  // The order they are let go in: the virus session, then the set; each one's poster goes with it.
  std::vector<std::string> gone;
  const auto poster_of = [&gone](const char* name) {
    auto witness = std::shared_ptr<const char>(name, [&gone](const char* n) { gone.emplace_back(n); });
    return [witness](sessions::UiTask) { return false; };
  };
  sessions_.Adopt(std::make_unique<sessions::NativeSessionSet>(poster_of("set"), [] { return false; }),
                  std::make_unique<virus::NativeVirusSession>(poster_of("virus"), virus::NativeVirusWorkerConfig{},
                                                              [] { return false; }));
  ASSERT_TRUE(gone.empty());
  sessions_.Reset();
  EXPECT_EQ(gone, (std::vector<std::string>{"virus", "set"}));
}

TEST_F(PageSessionsTest, EachPagesOperationsReachItsOwnSession) {
  MakeSessions();
  const struct {
    UiPage page;
    bool starts;  // the virus session, not started, refuses its scan
    int running;
    bool rows;  // a file page's rows are read; the virus page has threats instead
  } pages[] = {
      {UiPage::Junk, true, 0, true},
      {UiPage::Large, true, 1, true},
      {UiPage::Duplicate, true, 2, true},
      {UiPage::Virus, false, -1, false},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(int(p.page));
    std::vector<PageScanUpdate> updates;
    EXPECT_EQ(sessions_.StartScan({p.page, 1}, {std::u16string(u"/nonexistent-root")},
                                  [&](const PageScanUpdate& update) { updates.push_back(update); }),
              p.starts);
    EXPECT_EQ(Running(), p.running);
    EXPECT_EQ(sessions_.AnyBusy(), p.starts);
    sessions_.CancelScan(p.page);
    if (p.running >= 0) sessions::GetScanSession(*sessions_.set(), uint32_t(p.running))->Join();
    EXPECT_EQ(Running(), -1);
    EXPECT_FALSE(sessions_.AnyBusy());
    EXPECT_EQ(sessions_.ReadReportRows(p.page).has_value(), p.rows);
    EXPECT_TRUE(sessions_.ReadThreats().has_value());
    sessions_.CancelClean(p.page);
    EXPECT_FALSE(sessions_.AnyBusy());
  }
  EXPECT_TRUE(sessions_.Present());
  sessions_.Interrupt();
  EXPECT_FALSE(sessions_.AnyBusy());
}

TEST_F(PageSessionsTest, WithoutSessionsNoPageReachesAnything) {
  for (const UiPage page : {UiPage::Junk, UiPage::Large, UiPage::Duplicate, UiPage::Virus}) {
    SCOPED_TRACE(int(page));
    int updates = 0;
    EXPECT_FALSE(sessions_.StartScan({page, 1}, {}, [&](const PageScanUpdate&) { ++updates; }));
    EXPECT_FALSE(sessions_.StartClean({page, 1}, {1}, nullptr));
    sessions_.CancelScan(page);
    sessions_.CancelClean(page);
    EXPECT_FALSE(sessions_.ReadReportRows(page).has_value());
    EXPECT_EQ(updates, 0);
  }
  EXPECT_FALSE(sessions_.ReadThreats().has_value());
  EXPECT_FALSE(sessions_.AnyBusy());
  EXPECT_FALSE(sessions_.Present());
  sessions_.CancelAll();
  sessions_.Interrupt();
}

// A virus completion has a report only when the session lists a threat.
TEST_F(PageSessionsTest, AVirusUpdateAsksForThreatsOnlyAtItsCompletion) {
  MakeSessions();
  virus::NativeVirusUpdate update;
  update.state = virus::NativeVirusState::Completed;
  update.threatCount = 2;
  const PageScanUpdate completed = sessions_.VirusUpdate(update);
  EXPECT_EQ(completed.step, PageScanUpdate::Step::kCompleted);
  EXPECT_FALSE(completed.has_rows) << "the session lists no threat";
  EXPECT_EQ(completed.threats, 2u);
}

}  // namespace
}  // namespace sarnovel::content
