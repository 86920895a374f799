// Helpers of the downloader tests: the resource stand-in on loopback HTTPS with archives made
// by the real 7-Zip, a seam client that can script the entry list or refuse submissions, and a
// window on the test's thread that hands WM_VIRUSDB_STATUS records to the downloader.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/testing/fake_environment.h"
#include "app/online/http_test_fixture.h"
#include "app/online/product_facts.h"
#include "app/online/testing/resource_stand_in.h"
#include "app/virus/virus_db_downloader.h"
#include "app/virus/virus_db_file_ops.h"
#include "platform/os/mutex.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"
#include "platform/win/test_window.h"

namespace sarnovel::virus::testing {

inline constexpr char kServiceKey[] = "test-key-of-28-printable-chr";

// Passes everything to the real service unless told otherwise.
class ScriptedResourceClient : public VirusDbResourceClient {
 public:
  explicit ScriptedResourceClient(std::unique_ptr<VirusDbResourceClient> real) : real_(std::move(real)) {}
  void Close() override { real_->Close(); }
  bool Refresh(IResourceListObserver* observer, std::u16string& error) override;
  bool HasResource(const std::u16string& mark) override;
  bool FindResource(const std::u16string& mark, ResourceEntry& entry) override;
  bool Download(const std::u16string& mark, const std::u16string& folder, IResourceDownloadObserver* observer,
                std::u16string& error) override;
  void CancelCurrent() override { real_->CancelCurrent(); }

  // Set before the run starts.
  bool refuse_refresh = false;
  bool refuse_download = false;
  bool no_entry = false;
  bool lookup_fails = false;  // listed, but not copied out
  // Runs on the worker when the refreshed list is first looked at (before any later status).
  std::function<void()> on_lookup;
  // Changes the refreshed entry before the downloader sees it.
  std::function<void(ResourceEntry&)> edit_entry;
  // When set, the download's own progress is replaced by these (current, total) reports,
  // made just before its completion.
  std::vector<std::pair<int64_t, int64_t>> progress_script;

 private:
  struct ScriptedProgress : IResourceDownloadObserver {
    void OnProgress(int64_t, int64_t) override {}
    void OnCompleted(bool ok, const std::u16string& path, const std::u16string& message) override;
    IResourceDownloadObserver* target = nullptr;
    std::vector<std::pair<int64_t, int64_t>> steps;
  };
  std::unique_ptr<VirusDbResourceClient> real_;
  ScriptedProgress scripted_progress_;
};

// Fails the operations a predicate picks with access denied (5); the rest are real.
class FailingFileOps : public VirusDbFileOps {
 public:
  uint32_t MakeFolder(const std::string& path) override;
  uint32_t MakeFolderChain(const std::string& path) override;
  uint32_t WriteNewFile(const std::string& path, std::string_view bytes) override;
  uint32_t DeleteTree(const std::string& path) override;
  std::function<bool(const std::string& op, const std::string& path)> fail;
};

class DownloaderFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Root() const;
  // A 7z archive of a "database" folder holding `main_cvd` (no main.cvd when nullopt).
  std::string MakeArchive(const std::string& name, const std::optional<std::string>& main_cvd);
  // Serves `archive` (a file) at /files/<n>/<name> and announces it; md5 defaults to its own.
  // Returns the path served.
  std::string Announce(const std::string& archive, const std::string& md5 = "");
  std::string LastAnnouncedMd5() const { return md5_; }

  // Makes the downloader with a scripted client over a real service.
  void MakeDownloader();
  // Makes the downloader the program makes: each run takes its road from config.ini.
  void MakeDownloaderFromSettings();
  // Starts a run posting to the test window and pumps until its last status (Ready, Failed, or
  // NotInstalled from the system road).
  // False when Start refused (error set). `force` as for VirusDbDownloader::Start.
  bool RunToEnd(std::u16string* error = nullptr, bool force = false);
  void PumpUntilFinalStatus();
  // The statuses' names in order, Downloading left out; "Failed: text" for Failed.
  std::vector<std::string> Sequence() const;
  std::vector<VirusDbStatus> Statuses() const;
  void ClearStatuses();
  std::string Log() const;
  // The events of the log in order ("event detail").
  std::vector<std::string> Events() const;
  std::string ActiveMainCvd() const;

  sarnovel::platform::testing::TempTree tree_;
  std::optional<sarnovel::platform::testing::ScopedFolders> folders_;  // from SetUp to TearDown
  std::string program_;
  std::unique_ptr<online_testing::LoopbackServer> server_;
  std::unique_ptr<online_testing::ResourceStandIn> stand_in_;
  ProductFacts facts_;
  std::unique_ptr<platform::testing::TestWindow> window_;
  // What the downloader reads its settings file and proxy variables through.
  sarnovel::testing::FakeEnvironment env_;
  // What the downloader changes the store through.
  FailingFileOps file_ops_;
  std::unique_ptr<VirusDbDownloader> downloader_;
  ScriptedResourceClient* script_ = nullptr;
  std::function<void(const VirusDbStatus&)> on_status_;  // called with each status received

 private:
  void CollectStatuses();

  mutable platform::Mutex mutex_;
  std::vector<VirusDbStatus> statuses_ GUARDED_BY(mutex_);
  std::string md5_;
  int served_ = 0;
};

}  // namespace sarnovel::virus::testing
