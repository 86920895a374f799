// The probe flow on its own, over a stand-in host: what the document counts, and what each
// driving hook makes the host do.
#include "app/content/probe_flow.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/content/report_binder.h"
#include "app/content/testing/stand_in_host.h"
#include "app/content/testing/switching_fixture.h"
#include "app/foundation/testing/fake_environment.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::content {
namespace {

using testing::ParseProbe;
using testing::ProbeValue;

// A report whose selection the test sets; selecting all is recorded in the host's calls.
class SelectionBinder : public ReportBinder {
 public:
  // Holds a reference to the host's own call list, so selections and cleans land in one sequence
  // whose order a test can compare. The list must outlive the binder.
  explicit SelectionBinder(std::vector<std::string>& calls) : calls_(calls) {}
  bool HasReport(UiPage) const override { return true; }
  bool BindReportList(UiPage, SOUI::SWindow&, const sessions::UiTaskPoster&) override { return true; }
  void ClearAllReports() override {}
  // Only the chosen page has a selection; asking for another page gives an empty list, which the
  // automatic clean takes as nothing selected.
  std::vector<uint64_t> SelectedRowIds(UiPage page) const override {
    return page == selected_page ? selected : std::vector<uint64_t>{};
  }
  void SelectAll(UiPage page) override {
    calls_.push_back("select all " + std::to_string(int(page)));
    selected_page = page;
    // Two rows are now selected, so a later SelectedRowIds for this page is no longer empty.
    selected = {0, 1};
  }

  UiPage selected_page = UiPage::Junk;
  std::vector<uint64_t> selected;

 private:
  std::vector<std::string>& calls_;
};

// Records a commit by its page, a cancel, and that a status was set.
class StandInHost : public testing::StandInHost {
 public:
  // Everything the document says of the host, here its state, its epoch and the motion's frames.
  void Describe(UiProbeSnapshot& snapshot) const {
    snapshot.ui_state = std::string(PageStateName(page.CurrentState()));
    // A fixed value that the flow never sets itself, so finding it in the document shows that the
    // describe callback was run.
    snapshot.operation_epoch = 41;
    snapshot.scan_motion_timeline_frames = motion_frames;
  }
  bool CommitPageState(const UiPageStateMachine& next) override {
    calls.push_back("commit " + std::to_string(int(next.current)));
    // The new state has to be kept: after its commit the automatic scan task reads the page state
    // again and starts the scan only if the current page is in Start.
    page = next;
    return true;
  }
  bool CancelScan() override {
    calls.push_back("cancel");
    return true;
  }
  void SetStatusMessage(std::u16string_view) override { calls.push_back("status"); }

  uint64_t motion_frames = 0;
};

// Member order matters here, since members are built from top to bottom: the hooks refer to the
// environment, and the flow keeps references to the environment, hooks, host and sessions. The two
// bool members exist only to run a call at their place in that order.
class ProbeFlowTest : public ::testing::Test {
 protected:
  ProbeFlowTest() { env_.SetProgramFolder(folder_.root()); }

  std::string Document() const {
    // A file that is missing leaves the stream unopened, and reading it gives an empty string; the
    // first test relies on this to show that nothing was written.
    std::ifstream in(folder_.root() + "/" + kUiProbeFileName);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string Member(const std::string& key) const { return ProbeValue(ParseProbe(Document()), key); }
  // Runs what the flow queued, as the UI thread would.
  void RunPosted() { host_.RunPosted(); }

  platform::testing::TempTree folder_;
  sarnovel::testing::FakeEnvironment env_;
  ProbeHooks hooks_{env_};
  StandInHost host_;
  std::vector<std::string> observed_;
  // Ready, without a session.
  PageSessions sessions_{hooks_};
  // The comma expression runs Adopt and then yields true. Without it the sessions would not be
  // ready and the queued page and scan tasks would return at once.
  const bool ready_ = (sessions_.Adopt(nullptr, nullptr), true);
  // The one host stands for the services, pages, clean and report controls. The flow keeps
  // references, so a test may assign a new StandInHost to host_ and the flow works with the new
  // contents.
  ProbeFlow flow_{env_,
                  hooks_,
                  host_,
                  sessions_,
                  host_,
                  host_,
                  host_,
                  [this](UiProbeSnapshot& snapshot) { host_.Describe(snapshot); },
                  [this](const std::string& document) { observed_.push_back(document); }};
  // The scan control starts as null in the flow, and both the automatic scan and the automatic
  // cancel call through it, so it is bound before any test body runs.
  const bool bound_ = (flow_.Bind(host_), true);
};

TEST_F(ProbeFlowTest, WritesOnlyUnderTheProbeAndCountsAFailureInTheNextDocument) {
  flow_.Write();
  EXPECT_EQ(Document(), "");
  EXPECT_EQ(flow_.sequence(), 0u);

  env_.Set("SARNOVEL_UI_PROBE", "1");
  flow_.SetShellInitComplete();
  flow_.Write();
  ASSERT_EQ(observed_.size(), 1u);
  EXPECT_EQ(observed_[0], Document());
  EXPECT_EQ(Member("probe_sequence"), "1");
  EXPECT_EQ(Member("probe_write_failures"), "0");
  EXPECT_EQ(Member("shell_init_complete"), "true");
  EXPECT_EQ(Member("operation_epoch"), "41");  // the host's own part

  // This folder does not exist, so the write fails. The sequence number rises only when the
  // document is built, and the next one is expected to be 2, so a failed write here uses up no
  // number.
  env_.SetProgramFolder(folder_.root() + "/absent");
  flow_.Write();
  EXPECT_EQ(flow_.write_failures(), 1u);
  EXPECT_EQ(observed_.size(), 1u);

  env_.SetProgramFolder(folder_.root());
  flow_.Write();
  EXPECT_EQ(Member("probe_sequence"), "2");
  EXPECT_EQ(Member("probe_write_failures"), "1");
  EXPECT_EQ(observed_.size(), 2u);
}

TEST_F(ProbeFlowTest, TheMotionFrameCountIsTheLargestSinceTheScanBegan) {
  env_.Set("SARNOVEL_UI_PROBE", "1");
  const struct {
    bool scan_started;
    uint64_t frames_now;
    const char* shown;
  } steps[] = {{false, 5, "5"}, {false, 3, "5"}, {true, 3, "3"}, {false, 0, "3"}, {false, 9, "9"}};
  for (const auto& step : steps) {
    if (step.scan_started) flow_.ScanStarted();
    host_.motion_frames = step.frames_now;
    flow_.Write();
    EXPECT_EQ(Member("scan_motion_timeline_frames"), step.shown) << step.frames_now;
  }
}

// Each driving hook, with the probe on, from the junk page's Start.
TEST_F(ProbeFlowTest, TheAutomaticPageAndScanRunAsQueuedTasks) {
  const struct {
    const char* page;
    bool scan;
    bool virus_waits;
    std::vector<std::string> calls;
  } cases[] = {
      {"large", false, false, {"commit 1"}},
      {"junk", false, false, {}},  // already there
      {"duplicate", true, false, {"commit 2", "scan auto_scan"}},
      {"junk", true, false, {"scan auto_scan"}},
      {"virus", true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + (c.scan ? " scan" : ""));
    env_.Set("SARNOVEL_UI_PROBE", "1");
    env_.Set("SARNOVEL_AUTO_PAGE", c.page);
    env_.Set("SARNOVEL_AUTO_SCAN", c.scan ? std::optional<std::string>("1") : std::nullopt);
    // A fresh host per case drops the calls and puts the page state back, so a page committed by
    // one case does not carry over to the next.
    host_ = StandInHost{};
    EXPECT_EQ(flow_.AutoVirusScanWanted(), c.virus_waits);
    // For the virus page this returns true before the page state is looked at, and posts nothing.
    EXPECT_EQ(flow_.PostAutoTasks(), c.virus_waits);
    EXPECT_TRUE(host_.calls.empty()) << "nothing runs before the queue is drained";
    RunPosted();
    EXPECT_EQ(host_.calls, c.calls);
  }
}

TEST_F(ProbeFlowTest, NoAutomaticTaskWithoutTheProbeAwayFromStartOrOnceWorkIsRefused) {
  env_.Set("SARNOVEL_AUTO_SCAN", "1");
  // With the probe off the scan hook reads as off, and no page is named either, so neither branch
  // queues a task. A named page alone would be queued even without the probe.
  EXPECT_FALSE(flow_.PostAutoTasks());
  EXPECT_TRUE(host_.posted.empty()) << "the probe is off";

  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_AUTO_PAGE", "large");
  // Junk is the current page, so this is the state that CurrentState returns.
  host_.page.states[size_t(UiPage::Junk)] = UiPageState::Scanning;
  flow_.PostAutoTasks();
  EXPECT_TRUE(host_.posted.empty()) << "not in Start";

  host_.page = UiPageStateMachine{};
  flow_.PostAutoTasks();
  ASSERT_EQ(host_.posted.size(), 1u);
  // The task was queued while the sessions were ready; it checks again when it runs and must then
  // do nothing.
  sessions_.ClearReady();  // the sessions went before the task ran
  RunPosted();
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(ProbeFlowTest, TheAutomaticCancelAndCleanActOnlyWhenTheirHooksAreOn) {
  EXPECT_FALSE(flow_.AutoCancelScan(3));
  flow_.AutoCleanReport();
  EXPECT_TRUE(host_.calls.empty());

  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_AUTO_CANCEL_SCAN", "1");
  env_.Set("SARNOVEL_AUTO_CLEAN", "1");
  host_.scan_cancel_pending = true;
  EXPECT_FALSE(flow_.AutoCancelScan(3)) << "a cancel is pending already";
  host_.scan_cancel_pending = false;
  EXPECT_TRUE(flow_.AutoCancelScan(3));
  flow_.AutoCleanReport();
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"cancel", "clean selected"}));
  // The earlier clean, with its hook off, returned before writing, and the cancel writes no
  // document, so the clean's own document is the first.
  EXPECT_EQ(Member("probe_sequence"), "1") << "the report is probed before the clean starts";
}

// A fresh report with nothing selected is selected whole before the clean; a selection made
// already is cleaned as it is.
TEST_F(ProbeFlowTest, TheAutomaticCleanSelectsEverythingOnlyWhenNothingIsSelected) {
  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_AUTO_CLEAN", "1");
  const struct {
    UiPage page;
    std::vector<uint64_t> selected;
    std::vector<std::string> calls;
  } cases[] = {
      {UiPage::Junk, {}, {"select all 0", "clean selected"}},
      {UiPage::Large, {}, {"select all 1", "clean selected"}},
      {UiPage::Duplicate, {}, {"select all 2", "clean selected"}},
      {UiPage::Virus, {}, {"select all 3", "clean selected"}},
      {UiPage::Junk, {4}, {"clean selected"}},
      {UiPage::Duplicate, {7, 9}, {"clean selected"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.page));
    host_ = StandInHost{};
    SelectionBinder binder(host_.calls);
    // The binder must answer for the same page as the host's current one, or the preset selection
    // would read as empty and be replaced by select all.
    binder.selected_page = c.page;
    binder.selected = c.selected;
    host_.report_binder = &binder;
    host_.page.current = c.page;
    flow_.AutoCleanReport();
    EXPECT_EQ(host_.calls, c.calls);
    // The binder lives for one pass of the loop, so the host's pointer to it is cleared before it
    // goes.
    host_.report_binder = nullptr;
  }
}

}  // namespace
}  // namespace sarnovel::content
