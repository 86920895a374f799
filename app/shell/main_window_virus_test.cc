// The main window and the virus-database downloader: the first download at the end of start-up,
// retries, status records, the hand-off between the downloader's thread and the UI thread on
// the layer's clock, and the orderly close.
#include <atomic>
#include <future>
#include <system_error>
#include <thread>

#include "app/content/virus_db_texts.h"
#include "app/foundation/kit_helpers/text_measure.h"
#include "app/shell/testing/main_window_fixture.h"
#include "app/ui/theme/language_packages.h"
#include "platform/text/utf.h"
#include "platform/win/timer.h"

namespace sarnovel::shell {
namespace {

using content::UiPage;
using S = content::UiPageState;

content::UiPageStateMachine PageAt(UiPage page, S state) {
  content::UiPageStateMachine m;
  m.current = page;
  m.states[size_t(page)] = state;
  return m;
}

class MainWindowVirusTest : public MainWindowTest {
 protected:
  content::SarnovelContentHostImpl& host() { return *host_impl_; }
  // Pumps the UI thread until `done`.
  bool PumpUntil(const std::function<bool()>& done) { return kit::test::RunUntil(done, 60000); }
  // Waits, without dispatching any message, until the downloader's request is listed: the UI
  // thread stays "busy".
  bool WaitListed(size_t count) {
    for (int i = 0; i < 60000 && window_->pending_handoff_count() != count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return window_->pending_handoff_count() == count;
  }
  // The downloader's side of a hand-off, on a thread of its own.
  std::future<bool> Ask() {
    return std::async(std::launch::async, [this] { return window_->RequestVirusDbHandoff(); });
  }
  static bool Ready(std::future<bool>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
};

TEST_F(MainWindowVirusTest, TheEndOfStartUpShowsTheWindowAndStartsOneDownload) {
  ASSERT_EQ(Open(), 0);
  EXPECT_TRUE(pw::IsWindowVisible(hwnd()));
  ASSERT_NE(window_->downloader(), nullptr);
  EXPECT_TRUE(window_->download_requested());
  EXPECT_TRUE(window_->downloader()->IsRunning());
  EXPECT_EQ(Events("controller."),
            (std::vector<std::string>{"INFO controller.start_entered origin=product_info_ready downloader_present=true",
                                      "INFO controller.start_accepted origin=product_info_ready"}));
  // A second end of start-up starts nothing.
  Send(WM_STARTUP_FINISHED);
  EXPECT_EQ(Events("bootstrap.download").back(), "WARN bootstrap.download_skipped reason=already_requested");
  EXPECT_EQ(Events("controller.").size(), 2u);

  // The content host's retry while the run is under way.
  ASSERT_TRUE(host().RequestVirusDatabase);
  host().RequestVirusDatabase(true);
  const std::vector<std::string> controller = Events("controller.");
  EXPECT_EQ(Events("ui.retry").back(), "INFO ui.retry_requested sessions_ready=true");
  EXPECT_EQ(std::vector<std::string>(controller.end() - 2, controller.end()),
            (std::vector<std::string>{"INFO controller.start_entered origin=ui_retry downloader_present=true",
                                      "WARN controller.start_skipped reason=already_running"}));

  // The downloader's statuses reach the host on the UI thread; a null record is ignored.
  auto* record = new virus::VirusDbStatus{virus::kVirusDbDownloading, {}, 5, 10};
  ASSERT_TRUE(pw::PostMessageW(hwnd(), WM_VIRUSDB_STATUS, 0, reinterpret_cast<LPARAM>(record)));
  kit::test::RunUntilIdle();
  EXPECT_EQ(host().virus_flow().db_status().type, virus::kVirusDbDownloading);
  EXPECT_EQ(host().virus_flow().db_status().current, 5);
  EXPECT_EQ(Send(WM_VIRUSDB_STATUS, 0, 0), 0);
}

// A refusal whose folder is fitted to the hint's lines is fitted again when the scale changes,
// up (the window grows) and down (it keeps its size): the whole text, the remedy at its end,
// stays within the lines. The fit of another scale is stood in for by the text with its folder
// whole, which the lines cannot hold.
TEST_F(MainWindowVirusTest, ARefusalIsFittedAgainWhenTheScaleChanges) {
  // Sizes in dp, as the program lays out.
  struct DpScope {
    DpScope() { SOUI::SetDefaultUnit(SOUI::LayoutUnit::dp); }
    ~DpScope() { SOUI::SetDefaultUnit(SOUI::LayoutUnit::px); }
  } dp;
  ASSERT_EQ(Open(), 0);
  std::string folder = program_.root() + "/mirrors";
  for (int i = 0; folder.size() < 260; ++i) folder += "/signatures-of-the-office-freshclam-" + std::to_string(i);
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  ASSERT_TRUE(host().CommitPageState(PageAt(UiPage::Virus, S::Start)));
  const virus::VirusDbSource source{false, folder};
  virus::VirusDbStatus failed{virus::kVirusDbFailed, u"refused", 0, 0};
  failed.source = source;
  host().OnVirusDatabaseStatus(failed);
  kit::test::RunUntilIdle();
  SWindow* hint = Find(u"engine_status");
  ASSERT_NE(hint, nullptr);
  ASSERT_NE(host().virus_flow().panel_hint().find(u"%s"), std::u16string::npos);
  for (int scale : {200, 150, 100}) {
    SCOPED_TRACE(scale);
    hint->SetWindowText(content::VirusDbTextShown(host().virus_flow().panel_hint(), source));
    window_->SetScale(scale);
    kit::test::RunUntilIdle();
    const SOUI::RECT box = hint->GetContentRect();
    EXPECT_EQ(hint->GetWindowText(), content::VirusDbTextFitted(host().virus_flow().panel_hint(), source, hint));
    EXPECT_LE(MeasureWindowTextEx(hint, hint->GetWindowText(), false).cy, box.bottom - box.top);
  }
}

// The run's refusal of the system folder, the hint's tool tip, reads in the user's language
// with the folder whole.
TEST_F(MainWindowVirusTest, ARefusalReadsInTheUsersLanguage) {
  app_->SetTranslator(SOUI::SComMgr().CreateTranslator().get());
  ASSERT_TRUE(SOUI::LoadLanguagePackage(u"de", u"LANG", u"de", u"LANGGLOBAL"));
  // No database installed: a refused folder fails the run.
  std::filesystem::remove(std::filesystem::path(program_.database()) / "main.cvd");
  std::filesystem::remove(std::filesystem::path(program_.database()) / "sarnovel-test.ndb");
  const std::string folder = program_.root() + "/clamav";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  downloader_factory_ = [this, folder] {
    return std::make_unique<virus::VirusDbDownloader>(virus::VirusDbDownloader::SystemSource{folder, nullptr}, env_);
  };
  ASSERT_EQ(Open(), 0);
  ASSERT_TRUE(PumpUntil([&] { return !window_->downloader()->IsRunning(); }));
  kit::test::RunUntilIdle();
  EXPECT_EQ(host().virus_flow().db_status().type, virus::kVirusDbFailed);
  const std::u16string whole = platform::Utf8ToUtf16Lossless(folder);
  EXPECT_EQ(host().virus_flow().db_status().message, u"Der ClamAV-Virendatenbankordner " + whole +
                                                         u" des Systems kann von anderen geändert werden (" + whole +
                                                         u": Eigentümer root (0), Rechte 0777)");
}

TEST_F(MainWindowVirusTest, AProbeHoldsTheDownloadAndAMissingDownloaderStartsNothing) {
  {
    VariableScope probe(env_, "SARNOVEL_UI_PROBE", "1");
    ASSERT_EQ(Open(), 0);
    EXPECT_TRUE(pw::IsWindowVisible(hwnd()));
    EXPECT_EQ(Events("bootstrap.download").back(), "INFO bootstrap.download_skipped reason=probe_hold");
    EXPECT_FALSE(window_->downloader()->IsRunning());
    EXPECT_TRUE(Events("controller.").empty());
    window_.reset();
    kit::test::RunUntilIdle();
  }
  std::filesystem::remove(program_.root() + "/virusdb-download.log");
  downloader_factory_ = [] { return nullptr; };
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Events("bootstrap.download").back(), "ERROR bootstrap.download_skipped reason=downloader_missing");
  host().RequestVirusDatabase(false);
  EXPECT_EQ(Events("controller."),
            (std::vector<std::string>{"INFO controller.start_entered origin=ui_retry downloader_present=false",
                                      "ERROR controller.start_skipped reason=downloader_missing"}));
  // A status without a downloader is only freed (the leak check sees it).
  Send(WM_VIRUSDB_STATUS, 0, reinterpret_cast<LPARAM>(new virus::VirusDbStatus{virus::kVirusDbReady, {}, 0, 0}));
  EXPECT_EQ(Events("status.").back(), "WARN status.dispatch_skipped reason=downloader_missing");
}

TEST_F(MainWindowVirusTest, AFailedStartHandsTheHostTheErrorOrTheFallbackText) {
  for (const auto& [refusal, shown] : {std::pair<std::u16string, std::u16string>{u"服务已关闭", u"服务已关闭"},
                                       std::pair<std::u16string, std::u16string>{u"", u"无法启动病毒库下载"}}) {
    std::filesystem::remove(program_.root() + "/virusdb-download.log");
    refresh_refusal_ = refusal;
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(Events("controller.").back(), std::string("ERROR controller.start_failed origin=product_info_ready "
                                                        "error_empty=") +
                                                (refusal.empty() ? "true" : "false"));
    EXPECT_EQ(host().virus_flow().db_status().type, virus::kVirusDbFailed);
    EXPECT_EQ(host().virus_flow().db_status().message, shown);
    EXPECT_EQ(host().virus_flow().db_status().current, 0);
    EXPECT_EQ(host().virus_flow().db_status().total, 0);
    window_.reset();
    kit::test::RunUntilIdle();
  }
}

TEST_F(MainWindowVirusTest, AHandOffTheUiTakesInTimeIsAnsweredByTheHost) {
  // Declared first, so it stays installed until the downloader's thread has been joined.
  kit::test::FakeClockScope fake;
  pw::FakeClock& clock = fake.clock();
  ASSERT_EQ(Open(), 0);
  // Refused while the virus page scans.
  ASSERT_TRUE(host().CommitPageState(PageAt(UiPage::Virus, S::Scanning)));
  std::future<bool> refused = Ask();
  ASSERT_TRUE(PumpUntil([&] { return Ready(refused); }));
  EXPECT_FALSE(refused.get());
  EXPECT_FALSE(host().virus_flow().install_in_progress());
  EXPECT_EQ(window_->pending_handoff_count(), 0u);

  // Taken at 1990 ms: the downloader waits for the answer however long the host takes.
  ASSERT_TRUE(host().CommitPageState(PageAt(UiPage::Junk, S::Start)));
  bool answered_late = false;
  handoff_taken_ = [&] {
    clock.Advance(100);
    // Long enough for the downloader to see its time run out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    answered_late = true;
  };
  std::future<bool> accepted = Ask();
  ASSERT_TRUE(WaitListed(1));
  clock.Advance(1990);
  ASSERT_TRUE(PumpUntil([&] { return Ready(accepted); }));
  EXPECT_TRUE(answered_late);
  EXPECT_EQ(accepted.get(), host().virus_flow().install_in_progress());
  EXPECT_TRUE(host().virus_flow().install_in_progress()) << "the host let the database go";
  EXPECT_TRUE(Events("sessions.handoff").empty());
  EXPECT_EQ(window_->pending_handoff_count(), 0u);
}

TEST_F(MainWindowVirusTest, AUiThreadBusyPastTwoSecondsCancelsTheHandOff) {
  // Declared first, so it stays installed until the downloader's thread has been joined.
  kit::test::FakeClockScope fake;
  pw::FakeClock& clock = fake.clock();
  ASSERT_EQ(Open(), 0);
  std::future<bool> answer = Ask();
  ASSERT_TRUE(WaitListed(1));
  clock.Advance(1999);
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
  clock.Advance(1);
  EXPECT_FALSE(answer.get());
  EXPECT_EQ(Events("sessions.handoff"),
            (std::vector<std::string>{"WARN sessions.handoff_cancelled reason=ui_not_started"}));
  // The late message finds the request cancelled: it only signals and removes it.
  EXPECT_EQ(window_->pending_handoff_count(), 1u);
  kit::test::RunUntilIdle();
  EXPECT_EQ(window_->pending_handoff_count(), 0u);
  EXPECT_FALSE(host().virus_flow().install_in_progress());
}

TEST_F(MainWindowVirusTest, AWaitTheSystemRefusesCancelsTheHandOffAndSaysSo) {
  ASSERT_EQ(Open(), 0);
  handoff_wait_ = [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); };
  std::future<bool> answer = Ask();
  EXPECT_FALSE(answer.get());
  EXPECT_EQ(Events("sessions.handoff"),
            (std::vector<std::string>{"WARN sessions.handoff_cancelled reason=wait_failed"}));
  // Cancelled, not dropped: the UI thread's late look at it only signals and removes it.
  EXPECT_EQ(window_->pending_handoff_count(), 1u);
  kit::test::RunUntilIdle();
  EXPECT_EQ(window_->pending_handoff_count(), 0u);
  EXPECT_FALSE(host().virus_flow().install_in_progress());
}

TEST_F(MainWindowVirusTest, AfterAConfirmedCloseOrARefusedPostTheHandOffIsRefused) {
  ASSERT_EQ(Open(), 0);
  // A refused post: false at once, nothing listed.
  pw::SetPostedMessageLimitForTesting(1);
  ASSERT_TRUE(pw::PostMessageW(hwnd(), WM_UNUSED_48C, 0, 0));
  EXPECT_FALSE(Ask().get());
  pw::SetPostedMessageLimitForTesting(0);
  EXPECT_EQ(window_->pending_handoff_count(), 0u);
  kit::test::RunUntilIdle();

  // A request the UI thread sees only after the close was confirmed is refused and signalled.
  std::future<bool> asked = Ask();
  ASSERT_TRUE(WaitListed(1));
  answers_ = {1};
  window_->ConfirmClose();
  EXPECT_TRUE(window_->destroying());
  ASSERT_TRUE(PumpUntil([&] { return Ready(asked); }));
  EXPECT_FALSE(asked.get());
  EXPECT_FALSE(host().virus_flow().install_in_progress());
  // New requests are refused at once.
  EXPECT_FALSE(Ask().get());
  EXPECT_EQ(window_->pending_handoff_count(), 0u);
}

TEST_F(MainWindowVirusTest, ADeclinedCloseKeepsEverythingAndAConfirmedOneStopsInOrder) {
  ASSERT_EQ(Open(), 0);
  answers_ = {2};
  Send(pw::WM_CLOSE);
  EXPECT_FALSE(window_->destroying());
  EXPECT_TRUE(window_->downloader()->IsRunning());
  EXPECT_FALSE(host().shutting_down());
  EXPECT_TRUE(host().sessions_ready());

  answers_ = {1};
  Send(pw::WM_CLOSE);
  EXPECT_TRUE(window_->destroying());
  EXPECT_TRUE(host().shutting_down()) << "the sessions shut down in the background";
  EXPECT_TRUE(Logged("cancel.requested")) << "the downloader was cancelled";
  pw::MSG msg{};
  bool quit = false;
  while (pw::PeekMessageW(&msg, hwnd(), 0, 0, pw::PM_REMOVE)) quit = quit || msg.message == pw::WM_QUIT;
  EXPECT_TRUE(quit) << "WM_QUIT was posted to the window";
  // A status after the close no longer reaches the host.
  const virus::VirusDbStatus before = host().virus_flow().db_status();
  Send(WM_VIRUSDB_STATUS, 0, reinterpret_cast<LPARAM>(new virus::VirusDbStatus{virus::kVirusDbReady, {}, 0, 0}));
  EXPECT_EQ(host().virus_flow().db_status().type, before.type);

  // Records still queued when the window goes are freed with it (the leak check sees them).
  for (int i = 0; i < 3; ++i) {
    pw::PostMessageW(hwnd(), WM_VIRUSDB_STATUS, 0,
                     reinterpret_cast<LPARAM>(new virus::VirusDbStatus{virus::kVirusDbChecking, {}, 0, 0}));
  }
  window_.reset();
  EXPECT_TRUE(Logged("downloader.destroying"));
}

}  // namespace
}  // namespace sarnovel::shell
