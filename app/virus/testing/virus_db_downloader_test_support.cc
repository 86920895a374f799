/*
 * Runs a real downloader against a loopback HTTPS server and lets a test bend single steps of the
 * run. SetUp builds the folders, server, product facts and window; Announce publishes an archive;
 * RunToEnd starts a run and pumps window messages until a closing status. Each posted record goes
 * through the window handler to the downloader, and the status callback appends to a list guarded
 * by a mutex. The scripted client and the failing file operations step in only where a test has
 * switched them on.
 */
#include "app/virus/testing/virus_db_downloader_test_support.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "app/online/resource_codec.h"
#include "app/online/resource_messages.h"
#include "app/online/resource_service.h"
#include "app/virus/archive_extraction.h"
#include "app/virus/testing/virus_db_test_support.h"
#include "app/virus/virus_db_store.h"
#include "platform/sys/child_process.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"

namespace sarnovel::virus::testing {

bool ScriptedResourceClient::Refresh(IResourceListObserver* observer, std::u16string& error) {
  if (refuse_refresh) {
    error = resource_text::kClosing;
    return false;
  }
  return real_->Refresh(observer, error);
}

bool ScriptedResourceClient::HasResource(const std::u16string& mark) {
  // The hook runs before no_entry is read, so a hook that sets no_entry changes the answer to this
  // same lookup.
  if (on_lookup) on_lookup();
  return !no_entry && real_->HasResource(mark);
}

bool ScriptedResourceClient::FindResource(const std::u16string& mark, ResourceEntry& entry) {
  // lookup_fails acts only here, so HasResource can still say yes; no_entry makes both lookups
  // fail.
  if (no_entry || lookup_fails || !real_->FindResource(mark, entry)) return false;
  if (edit_entry) edit_entry(entry);
  return true;
}

bool ScriptedResourceClient::Download(const std::u16string& mark, const std::u16string& folder,
                                      IResourceDownloadObserver* observer, std::u16string& error) {
  if (refuse_download) {
    error = resource_text::kClosing;
    return false;
  }
  // The wrapper is a member, not a local, so it is still there if completion comes after this call
  // returns. Its target and steps must be set before the real download starts.
  if (!progress_script.empty()) {
    scripted_progress_.target = observer;
    scripted_progress_.steps = progress_script;
    observer = &scripted_progress_;
  }
  return real_->Download(mark, folder, observer, error);
}

void ScriptedResourceClient::ScriptedProgress::OnCompleted(bool ok, const std::u16string& path,
                                                           const std::u16string& message) {
  // With steps (10,100) and (100,100) the target gets two progress calls, then the completion. The
  // steps are reported even when ok is false.
  for (const auto& [current, total] : steps) target->OnProgress(current, total);
  target->OnCompleted(ok, path, message);
}

uint32_t FailingFileOps::MakeFolder(const std::string& path) {
  // An unset predicate tests false, so the real operation runs. When the predicate picks the call,
  // 5 is returned and the disk is left untouched; the three overrides below work alike.
  return fail && fail("MakeFolder", path) ? 5 : VirusDbFileOps::MakeFolder(path);
}
uint32_t FailingFileOps::MakeFolderChain(const std::string& path) {
  return fail && fail("MakeFolderChain", path) ? 5 : VirusDbFileOps::MakeFolderChain(path);
}
uint32_t FailingFileOps::WriteNewFile(const std::string& path, std::string_view bytes) {
  return fail && fail("WriteNewFile", path) ? 5 : VirusDbFileOps::WriteNewFile(path, bytes);
}
uint32_t FailingFileOps::DeleteTree(const std::string& path) {
  return fail && fail("DeleteTree", path) ? 5 : VirusDbFileOps::DeleteTree(path);
}

void DownloaderFixture::SetUp() {
  program_ = tree_.Folder("program", 0700);
  tree_.Folder("data");
  tree_.Folder("home");
  tree_.Folder("archives");
  platform::FolderInputs inputs;
  inputs.program_folder = program_;  // the event log goes there; no 7zz there: /usr/bin/7zz
  inputs.home = tree_.Path("home");
  inputs.xdg_data_home = tree_.Path("data");
  folders_.emplace(inputs);

  const async_http_client::TestPki& pki = async_http_client::TestPki::Get();
  server_ = std::make_unique<online_testing::LoopbackServer>(&pki.loopback);
  ASSERT_TRUE(server_->ok());
  async_http_client::SetProcessCaFile(pki.ca_file);
  stand_in_ = std::make_unique<online_testing::ResourceStandIn>(*server_, "/svc/", kServiceKey);
  facts_.machine_code = u"0123456789ABCDEF0123456789ABCDEF";
  facts_.version = u"2.0.5";
  facts_.resource_base_url = W(stand_in_->BaseUrl());
  facts_.resource_service_key = W(kServiceKey);

  platform::testing::TestWindow::Register(platform::testing::kTestWindowClass);
  window_ = std::make_unique<platform::testing::TestWindow>();
  window_->SetHandler([this](platform::HWND, platform::UINT msg, platform::WPARAM,
                             platform::LPARAM lparam) -> std::optional<platform::LRESULT> {
    if (msg != WM_VIRUSDB_STATUS) return std::nullopt;
    // The message carries an owning raw pointer, so each record must go down exactly one of the
    // two branches.
    auto* record = reinterpret_cast<VirusDbStatus*>(lparam);
    // As the main window does: with no downloader any more the record is only freed.
    if (downloader_) {
      downloader_->DispatchPostedStatus(record);
    } else {
      delete record;
    }
    return 0;
  });
}

void DownloaderFixture::TearDown() {
  // With downloader_ null the handler deletes what the pump delivers, and the window must still
  // exist to receive it. Hence this order.
  downloader_.reset();
  platform::testing::PumpPending();  // frees records still queued
  window_.reset();
  server_->Stop();
  // The CA file is set for the whole process, so a value left here would carry over into the next
  // test.
  async_http_client::SetProcessCaFile(std::nullopt);
  folders_.reset();
  platform::SetPostedMessageLimitForTesting(0);
}

std::string DownloaderFixture::Root() const { return tree_.Path("data/Orvantis/Brevalo/VirusWorker/database"); }

std::string DownloaderFixture::MakeArchive(const std::string& name, const std::optional<std::string>& main_cvd) {
  const std::string src = tree_.Path("src-" + name);
  tree_.Folder("src-" + name);
  tree_.Folder("src-" + name + "/database");
  if (main_cvd) WriteAll(src + "/database/main.cvd", *main_cvd);
  // The archive's name goes into daily.cld, so two archives with the same main.cvd still differ in
  // content.
  WriteAll(src + "/database/daily.cld", "daily of " + name);
  const std::string archive = tree_.Path("archives/" + name);
  platform::ChildProcess child;
  platform::ChildSpawnOptions options;
  // The cd makes the stored paths start at "database" instead of the temporary folder's full path.
  // Names are put in single quotes, so they must not contain one.
  options.argv = {"/bin/sh", "-c",
                  "cd '" + src + "' && exec /usr/bin/7zz a -bd -y '" + archive + "' database >/dev/null"};
  // EXPECT is used because ASSERT needs a void function; after a failure the path is still
  // returned.
  EXPECT_TRUE(child.Start(options) == 0);
  child.Wait(-1);
  EXPECT_EQ(child.exit_code(), 0) << "7zz a";
  return archive;
}

std::string DownloaderFixture::Announce(const std::string& archive, const std::string& md5) {
  const std::string bytes = TempTree::Read(archive);
  // The counter keeps URLs distinct: announcing a.7z twice in a fresh fixture gives /files/1/a.7z
  // and then /files/2/a.7z.
  const std::string path = "/files/" + std::to_string(++served_) + "/" + archive.substr(archive.rfind('/') + 1);
  online_testing::Reply reply;
  reply.file = archive;
  reply.ranges = true;
  server_->Static(path, reply);
  // A given md5 is announced unchecked, which lets a test announce one that does not match the
  // bytes. The announced size is the true one either way.
  md5_ = md5.empty() ? CngMd5Hex(bytes, false) : md5;
  stand_in_->SetEntry(
      {server_->Url(path), md5_, archive.substr(archive.rfind('/') + 1), static_cast<int64_t>(bytes.size())});
  return path;
}

void DownloaderFixture::MakeDownloader() {
  // The provider holds its own copy, so later changes to facts_ do not reach this downloader.
  ProductFacts facts = facts_;
  auto real =
      MakeResourceServiceClient(ResourceService::Create([facts] { return std::optional<ProductFacts>(facts); }));
  auto scripted = std::make_unique<ScriptedResourceClient>(std::move(real));
  // Taken before the move empties scripted. The downloader owns the client, so script_ is usable
  // only as long as that downloader lives.
  script_ = scripted.get();
  downloader_ = std::make_unique<VirusDbDownloader>(std::move(scripted), env_, file_ops_);
  CollectStatuses();
}

void DownloaderFixture::MakeDownloaderFromSettings() {
  downloader_ = std::make_unique<VirusDbDownloader>(env_, file_ops_);
  CollectStatuses();
}

void DownloaderFixture::CollectStatuses() {
  downloader_->SetStatusCallback([this](const VirusDbStatus& status) {
    std::function<void(const VirusDbStatus&)> hook;
    {
      platform::MutexLock lock(mutex_);
      statuses_.push_back(status);
      // The hook is copied under the lock but called after it is released, so it may itself call
      // Statuses or ClearStatuses, which take the same mutex.
      hook = on_status_;
    }
    if (hook) hook(status);
  });
}

bool DownloaderFixture::RunToEnd(std::u16string* error, bool force) {
  if (!downloader_) MakeDownloader();
  // Without this, the closing status of an earlier run would end the pump at once.
  ClearStatuses();
  std::u16string e;
  if (!downloader_->Start(window_->hwnd(), e, force)) {
    if (error != nullptr) *error = e;
    return false;
  }
  PumpUntilFinalStatus();
  return true;
}

void DownloaderFixture::PumpUntilFinalStatus() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  platform::testing::PumpUntil([&] {
    // A run still going after 60 seconds fails the test and leaves the pump instead of hanging.
    // RunToEnd returns true even then, since its result only tells whether Start accepted.
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the run did not end";
      return true;
    }
    platform::MutexLock lock(mutex_);
    return !statuses_.empty() && (statuses_.back().type == kVirusDbReady || statuses_.back().type == kVirusDbFailed ||
                                  statuses_.back().type == kVirusDbNotInstalled);
  });
}

std::vector<std::string> DownloaderFixture::Sequence() const {
  std::vector<std::string> out;
  for (const VirusDbStatus& s : Statuses()) {
    if (s.type == kVirusDbDownloading) continue;
    std::string name = VirusDbStatusTypeName(s.type);
    // A failure gets the colon even with an empty message; other statuses without a message show
    // the bare name.
    if (s.type == kVirusDbFailed || !s.message.empty()) name += ": " + N(s.message);
    out.push_back(name);
  }
  return out;
}

std::vector<VirusDbStatus> DownloaderFixture::Statuses() const {
  platform::MutexLock lock(mutex_);
  return statuses_;
}

void DownloaderFixture::ClearStatuses() {
  platform::MutexLock lock(mutex_);
  statuses_.clear();
}

std::string DownloaderFixture::Log() const { return TempTree::Read(program_ + "/virusdb-download.log"); }

std::vector<std::string> DownloaderFixture::Events() const {
  std::vector<std::string> out;
  std::istringstream in(Log());
  std::string line;
  while (std::getline(in, line)) {
    const size_t e = line.find("event=\"");
    if (e == std::string::npos) continue;
    const size_t end = line.find('"', e + 7);
    std::string item = line.substr(e + 7, end - e - 7);
    const size_t d = line.find("detail=\"", end);
    // The detail runs to the last quote of the line, so inner quotes survive: event="run"
    // detail="got "x" now" becomes run got "x" now. It must therefore be the last quoted field.
    if (d != std::string::npos) item += " " + line.substr(d + 8, line.rfind('"') - d - 8);
    out.push_back(item);
  }
  return out;
}

std::string DownloaderFixture::ActiveMainCvd() const {
  const std::u16string active = ResolveActiveVirusDbDirIn(W(Root()), u"");
  // The marker tells a store with no active folder apart from one whose main.cvd is empty.
  return active.empty() ? "<none>" : TempTree::Read(N(active) + "/main.cvd");
}

}  // namespace sarnovel::virus::testing
