#include "app/online/resource_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/foundation/base/text_convert.h"
#include "app/online/http_test_fixture.h"
#include "app/online/resource_codec.h"
#include "app/online/resource_messages.h"
#include "app/online/testing/resource_stand_in.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

using async_http_client::CapturedRequest;
using async_http_client::LoopbackHttpsTest;
using async_http_client::LoopbackServer;
using async_http_client::Reply;
using async_http_client::TestPki;
using async_http_client::W;
using online_testing::ResourceStandIn;
using platform::testing::TempTree;
using Clock = std::chrono::steady_clock;
namespace text = resource_text;

constexpr char kKey[] = "test-key-of-28-printable-chr";
constexpr auto kWait = std::chrono::seconds(30);

// Records what the service reports, and lets the test wait for the single result.
struct Recorder : IResourceListObserver, IResourceDownloadObserver {
  void OnListRefreshed(bool ok, int32_t count, const std::u16string& message) override {
    std::lock_guard lock(mutex);
    results.push_back({ok, count, message, {}});
    // Notifying while the lock is held matters: Wait cannot return before the lock is released, so
    // a Recorder that is a local of the waiting function is not destroyed while the worker is
    // still inside notify_all.
    cv.notify_all();
  }
  void OnProgress(int64_t current, int64_t total) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex);
      progress.emplace_back(current, total);
      // The hook is copied under the lock and run after its release, so a hook that calls Count or
      // another locking method does not deadlock on this non-recursive mutex.
      hook = on_progress;
    }
    if (hook) hook();
    cv.notify_all();
  }
  void OnCompleted(bool ok, const std::u16string& path, const std::u16string& message) override {
    std::lock_guard lock(mutex);
    results.push_back({ok, 0, message, path});
    cv.notify_all();
  }
  struct Outcome {
    bool ok = false;
    int32_t count = 0;
    std::u16string message;
    std::u16string path;
  };
  // Returns the first result and leaves it in place, so a second call returns the same one at
  // once; use a new Recorder for each task. On a timeout it fails the test and returns a failed
  // outcome with count -99, which cannot match an expected list size.
  Outcome Wait() {
    std::unique_lock lock(mutex);
    const bool got = cv.wait_for(lock, kWait, [&] { return !results.empty(); });
    EXPECT_TRUE(got) << "no result reported";
    return got ? results.front() : Outcome{false, -99, u"<none>", {}};
  }
  // Lets a test show that a task reported once, or that a refused submission reported nothing.
  size_t Count() {
    std::lock_guard lock(mutex);
    return results.size();
  }
  // Blocks until the first progress report, so that a cancel which follows lands in a running
  // transfer. False after kWait, which the caller has to assert.
  bool WaitForProgress() {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kWait, [&] { return !progress.empty(); });
  }

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Outcome> results;
  std::vector<std::pair<int64_t, int64_t>> progress;
  // Runs on the worker at every progress report. Set it before the download is submitted, and read
  // what it writes only after Wait has returned.
  std::function<void()> on_progress;
};

// Repeatable bytes, including zeros, in which a shifted piece shows. Byte 1 is 131, byte 2 is 262
// & 0xFF = 6, byte 7 is (917 + 1) & 0xFF = 150. Without the i / 7 term the pattern would repeat
// every 256 bytes; with it the repeat comes after 7 * 256 = 1792. A shorter result is a prefix of
// a longer one.
std::string BinaryContent(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

class ResourceServiceTest : public LoopbackHttpsTest {
 protected:
  void SetUp() override {
    LoopbackHttpsTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function; without this check the
    // lines below would go on to use a server that may not have started.
    if (HasFatalFailure()) return;
    stand_in_ = std::make_unique<ResourceStandIn>(*server_, "/svc/", kKey);
    facts_.machine_code = u"0123456789ABCDEF0123456789ABCDEF";
    facts_.version = u"2.0.5";
    facts_.resource_base_url = W(stand_in_->BaseUrl());
    facts_.resource_service_key = W(kKey);
    MakeService();
    folder_ = tree_.Folder("staging");
  }
  void TearDown() override {
    // The service goes first: its destructor joins the worker, which may still be talking to the
    // server or reading facts_.
    service_.reset();
    LoopbackHttpsTest::TearDown();
  }
  // A fresh service with `settings`, reading facts_.
  void MakeService(ResourceServiceSettings settings = {}) {
    // Ends the old worker before the new service is made, so two services never run side by side.
    // The new one has no list yet, so a download needs another Refresh first.
    service_.reset();
    // Copies facts_ at each call, on whichever thread asks and without a lock. Change facts_ only
    // while no task is running.
    service_ = ResourceService::Create([this] { return std::optional<ProductFacts>(facts_); }, std::move(settings));
  }

  // Serves `content` at `path` (with ranges) and announces it through the stand-in.
  void Announce(const std::string& path, const std::string& content, const std::string& url = "",
                const std::string& md5 = "") {
    Reply r;
    r.body = content;
    r.ranges = true;
    server_->Static(path, r);
    // An empty `url` or `md5` means the true one. The size is always that of `content`, so a case
    // with a wrong size calls SetEntry itself afterwards. The service sees the entry only after
    // the next Refresh.
    stand_in_->SetEntry({url.empty() ? server_->Url(path) : url, md5.empty() ? CngMd5Hex(content, false) : md5, "db.7z",
                         static_cast<int64_t>(content.size())});
  }
  // Runs one refresh to its end. The observer is a local, which works because Wait returns only
  // once the task has reported.
  Recorder::Outcome Refresh() {
    Recorder list;
    std::u16string error;
    EXPECT_TRUE(service_->RefreshAsync(&list, error)) << WideToUtf8(error);
    return list.Wait();
  }
  // The caller supplies the recorder so that it can set a hook beforehand and look at the progress
  // and the number of results afterwards.
  Recorder::Outcome Download(Recorder& rec) {
    std::u16string error;
    EXPECT_TRUE(service_->DownloadAsync(kVirusDbMark, W(folder_), &rec, error)) << WideToUtf8(error);
    return rec.Wait();
  }
  // The service names the file after the entry's file name, so this has to agree with the "db.7z"
  // given to SetEntry throughout the tests.
  std::string LocalFile() const { return folder_ + "/db.7z"; }
  size_t RequestCount(const std::string& path) const { return RequestsTo(path).size(); }

  std::string folder_;
  std::unique_ptr<ResourceStandIn> stand_in_;
  ProductFacts facts_;
  std::unique_ptr<ResourceService> service_;
};

TEST_F(ResourceServiceTest, RefreshThenVerifiedDownload) {
  const std::string content = BinaryContent(300000);
  Announce("/files/db.7z", content);
  const auto refreshed = Refresh();
  EXPECT_TRUE(refreshed.ok) << WideToUtf8(refreshed.message);
  EXPECT_EQ(refreshed.count, 1);
  EXPECT_EQ(stand_in_->LastProblem(), "");
  ResourceEntry entry;
  ASSERT_TRUE(service_->FindResource(kVirusDbMark, entry));
  EXPECT_EQ(entry.file_size, 300000);
  EXPECT_TRUE(service_->HasResource(kVirusDbMark));
  // Names must match exactly; the upper-case spelling is not found.
  EXPECT_FALSE(service_->HasResource(u"SARNOVEL_VIRUSDB"));

  Recorder rec;
  const auto done = Download(rec);
  EXPECT_TRUE(done.ok) << WideToUtf8(done.message);
  EXPECT_EQ(done.path, W(LocalFile()));
  EXPECT_EQ(TempTree::Read(LocalFile()), content);
  // Progress may repeat a value but not go back, and the total is either 0 or the entry's full
  // size.
  int64_t last = 0;
  for (const auto& [current, total] : rec.progress) {
    EXPECT_GE(current, last);
    EXPECT_TRUE(total == 0 || total == 300000);
    last = current;
  }
  EXPECT_EQ(rec.Count(), 1u);
}

TEST_F(ResourceServiceTest, RefreshFailuresKeepTheOldList) {
  Announce("/files/db.7z", BinaryContent(10));
  // Puts one entry into the list; the rows below must leave it there.
  ASSERT_TRUE(Refresh().ok);
  struct Row {
    const char* name;
    std::function<void()> arrange;
    std::u16string message;
  } rows[] = {
      {"server error",
       [&] {
         Reply r;
         r.status = 500;
         r.body = "oops";
         server_->Static(std::string("/svc/") + kResourceRefreshPath, r);
       },
       u"-2;服务器响应异常(HTTP 500) [curl_code=0 http_status=500 phase=refresh]"},
      {"bad reply",
       [&] {
         stand_in_ = std::make_unique<ResourceStandIn>(*server_, "/svc/", kKey);
         stand_in_->SetReplyMaker([](const std::string&) { return std::string("{\"code\":403,\"msg\":\"denied\"}"); });
       },
       u"-3;denied"},
      {"wrong key",
       [&] { stand_in_ = std::make_unique<ResourceStandIn>(*server_, "/svc/", "another-key-of-28-characters"); },
       u"-3;rejected: sign"},
      {"nothing listening", [&] { facts_.resource_base_url = u"https://127.0.0.1:1/svc/"; },
       u"-2;网络异常,请检查网络是否正常连接 [curl_code=7 http_status=-1 phase=refresh curl_error=Couldn't connect to "
       u"server]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.arrange();
    const auto outcome = Refresh();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, row.message);
    // A failed refresh reports the size of the list it kept, here the single entry of the first
    // refresh.
    EXPECT_EQ(outcome.count, 1);
    EXPECT_TRUE(service_->HasResource(kVirusDbMark));
  }
}

TEST_F(ResourceServiceTest, UnconfiguredServiceSendsNothing) {
  struct Row {
    const char* name;
    std::function<void(ProductFacts&)> change;
    std::u16string message;
  } rows[] = {
      {"no key", [](ProductFacts& f) { f.resource_service_key.clear(); },
       u"-1;海外资源请求构造失败:missing required overseas resource request field"},
      {"no machine code", [](ProductFacts& f) { f.machine_code.clear(); },
       u"-1;海外资源请求构造失败:missing required overseas resource request field"},
      {"no address", [](ProductFacts& f) { f.resource_base_url.clear(); }, text::kNoProductFacts},
  };
  const ProductFacts configured = facts_;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starting each row from the full facts leaves exactly one field empty, so the message can be
    // put down to that field.
    facts_ = configured;
    row.change(facts_);
    const auto outcome = Refresh();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, row.message);
  }
  // Covers every path of the server, not only the refresh path, and all the rows together.
  EXPECT_TRUE(server_->Requests().empty());
  // Having no facts at all is treated like having no address. The submission itself succeeds, and
  // the failure comes through the observer, because the facts are looked at when the task runs.
  auto unavailable = ResourceService::Create([] { return std::optional<ProductFacts>(); });
  Recorder list;
  std::u16string error;
  ASSERT_TRUE(unavailable->RefreshAsync(&list, error));
  EXPECT_EQ(list.Wait().message, text::kNoProductFacts);
}

TEST_F(ResourceServiceTest, DownloadNeedsARefreshAndAKnownName) {
  std::u16string error;
  Recorder rec;
  EXPECT_FALSE(service_->DownloadAsync(kVirusDbMark, W(folder_), &rec, error));
  EXPECT_EQ(error, text::kNotRefreshed);
  Announce("/files/db.7z", BinaryContent(10));
  ASSERT_TRUE(Refresh().ok);
  EXPECT_FALSE(service_->DownloadAsync(u"sarnovel_other", W(folder_), &rec, error));
  EXPECT_EQ(error, u"-1;资源不存在:sarnovel_other");
  // A refused submission is told by the return value and `error` alone; the observer is not called
  // for it.
  EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(ResourceServiceTest, ResumeAndServerAnswersToARange) {
  const std::string content = BinaryContent(5000);
  const std::string prefix = content.substr(0, 100);
  const std::string wrong_prefix(100, 'x');
  std::string damaged = content;
  // Flips one bit and keeps the length, so the size check passes and only the digest can tell.
  damaged[2500] ^= 0x01;
  Reply no_ranges;
  // Without range support the server answers a range request with 200 and the whole body.
  // Appending that to the 100 kept bytes would give 5100 bytes, so the service has to ask again
  // from zero.
  no_ranges.body = content;
  Reply html416;
  html416.status = 416;
  // The error page must not end up in the file: the rows with this reply expect the local bytes
  // unchanged.
  html416.body = "<html>range not satisfiable</html>";
  Reply missing;
  missing.status = 404;
  missing.body = "<html>not found</html>";
  Reply wrong_range;
  wrong_range.status = 206;
  // A partial reply that starts at 0 although the request asked for 100 onwards. It must be
  // refused by its Content-Range, with the kept prefix left as it was.
  wrong_range.headers = {{"Content-Range", "bytes 0-4999/5000"}};
  wrong_range.body = content;
  struct Row {
    const char* name;
    std::string local;  // the file before the download
    Reply reply;
    bool ranges;
    bool ok;
    std::u16string message;
    std::string after;  // the file after it
    // Requests expected on the row's own path: 2 where a ranged request is given up and followed
    // by one from zero, otherwise 1.
    size_t requests;
  } rows[] = {
      {"resume from 100", prefix, Reply{}, true, true, u"", content, 1},
      {"a 200 to the range restarts from zero", prefix, no_ranges, false, true, u"", content, 2},
      {"416 with an HTML body on a complete file", content, html416, false, true, u"", content, 1},
      // The digest covers the kept bytes as well as the received ones.
      {"a damaged kept prefix fails the digest", wrong_prefix, Reply{}, true, false, text::kMd5Mismatch,
       wrong_prefix + content.substr(100), 1},
      {"416 on a complete but damaged file", damaged, html416, false, false, text::kMd5Mismatch, damaged, 1},
      {"a 200 to the range drops a damaged prefix", wrong_prefix, no_ranges, false, true, u"", content, 2},
      {"404 to a resumed request", prefix, missing, false, false,
       u"-5;资源文件下载失败(HTTP 404) [curl_code=0 http_status=404 attempt=1 resume_offset=100]", prefix, 1},
      {"206 from elsewhere", prefix, wrong_range, false, false,
       u"-5;资源文件下载失败(HTTP 206) [curl_code=0 http_status=206 attempt=1 resume_offset=100]", prefix, 1},
      {"404 at offset 0", "", missing, false, false,
       u"-5;资源文件下载失败(HTTP 404) [curl_code=0 http_status=404 attempt=1 resume_offset=0]", "", 1},
  };
  int round = 0;
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new path for each row, so that RequestCount counts this row's requests only.
    const std::string path = "/r" + std::to_string(++round);
    Announce(path, content);
    // A default Reply, with status 200 and no body, means that the range-serving reply made by
    // Announce stays in place; anything else replaces it.
    if (row.reply.status != 200 || !row.reply.body.empty()) server_->Static(path, row.reply);
    ASSERT_TRUE(Refresh().ok);
    ::unlink(LocalFile().c_str());
    // Written after the unlink above, so the service finds exactly these bytes and nothing from
    // the row before.
    if (!row.local.empty()) tree_.Write("staging/db.7z", row.local);
    Recorder rec;
    const auto outcome = Download(rec);
    EXPECT_EQ(outcome.ok, row.ok);
    EXPECT_EQ(outcome.message, row.message);
    EXPECT_EQ(TempTree::Read(LocalFile()), row.after);
    EXPECT_EQ(RequestCount(path), row.requests);
    const auto requests = server_->Requests();
    if (!row.local.empty()) {
      bool saw_range = false;
      for (const auto& r : requests) {
        // The range starts at the local length: a 100-byte file asks for "bytes=100-", and a
        // complete one still asks, with "bytes=5000-", rather than being taken as finished.
        saw_range |= r.path == path && r.Header("Range") == "bytes=" + std::to_string(row.local.size()) + "-";
      }
      EXPECT_TRUE(saw_range);
    }
  }
  // After the failed first download at offset 0 the entry still downloads and verifies.
  Announce("/r-final", content);
  ASSERT_TRUE(Refresh().ok);
  Recorder rec;
  EXPECT_TRUE(Download(rec).ok);
  EXPECT_EQ(TempTree::Read(LocalFile()), content);
}

TEST_F(ResourceServiceTest, VerificationAndAddressRules) {
  const std::string content = BinaryContent(4000);
  std::string upper = CngMd5Hex(content, true);
  struct Row {
    const char* name;
    std::function<void()> arrange;
    bool ok;
    std::u16string message;
  } rows[] = {
      {"upper-case digits in the entry", [&] { Announce("/v1", content, "", upper); }, true, u""},
      {"wrong digest", [&] { Announce("/v2", content, "", std::string(32, '0')); }, false, text::kMd5Mismatch},
      {"wrong size",
       [&] {
         // Announce serves the 4000 bytes; the entry set after it claims 4001. The order matters,
         // since Announce sets an entry of its own.
         Announce("/v3", content);
         stand_in_->SetEntry({server_->Url("/v3"), CngMd5Hex(content, false), "db.7z", 4001});
       },
       false, u"-6;文件大小校验失败(期望4001字节)"},
      {"http address upgraded to https",
       [&] { Announce("/v4", content, "http://127.0.0.1:" + std::to_string(server_->port()) + "/v4"); }, true, u""},
      {"relative redirect",
       [&] {
         Announce("/dir/v5", content);
         Reply r;
         r.status = 302;
         // Relative to /dir/start this means /dir/v5. Resolved against the root it would be /v5,
         // which is not served.
         r.headers = {{"Location", "v5"}};
         server_->Static("/dir/start", r);
         // The entry points at the redirect but carries the digest and size of the file behind it,
         // as those are checked on the final content.
         stand_in_->SetEntry({server_->Url("/dir/start"), CngMd5Hex(content, false), "db.7z", 4000});
       },
       true, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.arrange();
    ASSERT_TRUE(Refresh().ok);
    ::unlink(LocalFile().c_str());
    Recorder rec;
    const auto outcome = Download(rec);
    EXPECT_EQ(outcome.ok, row.ok);
    EXPECT_EQ(outcome.message, row.message);
  }
}

TEST_F(ResourceServiceTest, FiveRedirectsThenTooMany) {
  Reply loop;
  loop.status = 302;
  // Points back at the same path, so the redirects never end by themselves.
  loop.headers = {{"Location", "/again"}};
  loop.body = "<html>moved</html>";
  server_->Static("/again", loop);
  stand_in_->SetEntry({server_->Url("/again"), "00", "db.7z", 10});
  ASSERT_TRUE(Refresh().ok);
  Recorder rec;
  const auto outcome = Download(rec);
  EXPECT_EQ(outcome.message,
            u"-5;下载重试次数过多(重定向异常) [curl_code=not_available http_status=-1 phase=download attempt=6 "
            u"resume_offset=0]");
  // Attempts 1 to 5 each send a request and get a redirect. Attempt 6 is reported without being
  // sent, hence attempt=6 and no HTTP status beside five requests.
  EXPECT_EQ(RequestCount("/again"), 5u);
}

TEST_F(ResourceServiceTest, StalledServerEndsByTheNoProgressLimit) {
  ResourceServiceSettings settings;
  // Replaces the default of 60 s so that the stall ends quickly. The headers do arrive, which is
  // why the messages carry http_status=200 next to curl's timeout code.
  settings.no_progress_seconds = 1;
  MakeService(settings);
  Reply stall;
  stall.body = BinaryContent(1000);
  stall.fault = Reply::Fault::kStallAfterHeaders;
  server_->Static("/stall", stall);
  stand_in_->SetEntry({server_->Url("/stall"), "00", "db.7z", 1000});
  ASSERT_TRUE(Refresh().ok);
  Recorder rec;
  const auto outcome = Download(rec);
  EXPECT_EQ(outcome.message,
            u"-5;网络异常,资源文件下载失败 [curl_code=28 http_status=200 attempt=1 resume_offset=0 "
            u"curl_error=Timeout was reached]");
  // Only now may the refresh path stall: the download above needed a working refresh first. The
  // same no-progress limit ends a stalled refresh.
  server_->Static(std::string("/svc/") + kResourceRefreshPath, stall);
  const auto refresh = Refresh();
  EXPECT_EQ(refresh.message,
            u"-2;网络异常,请检查网络是否正常连接 [curl_code=28 http_status=200 phase=refresh curl_error=Timeout "
            u"was reached]");
}

TEST_F(ResourceServiceTest, CancelEachStepWithItsText) {
  // During the refresh transfer.
  Reply stall;
  stall.body = "{}";
  stall.fault = Reply::Fault::kStallAfterHeaders;
  const std::string refresh_path = std::string("/svc/") + kResourceRefreshPath;
  {
    server_->Static(refresh_path, stall);
    Recorder list;
    std::u16string error;
    ASSERT_TRUE(service_->RefreshAsync(&list, error));
    // Waits up to 1000 * 5 ms = 5 s for the request to reach the server. CancelCurrent acts on the
    // running task only, so calling it earlier could miss.
    for (int i = 0; i < 1000 && RequestCount(refresh_path) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = Clock::now();
    service_->CancelCurrent();
    const auto outcome = list.Wait();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));  // one 100 ms wait and a step
    EXPECT_EQ(outcome.message, text::kCancelled);
    // No refresh has succeeded on this service yet, so the list it keeps is empty.
    EXPECT_EQ(outcome.count, 0);
  }
  // After the reply arrived, before it is handled.
  {
    // Takes the refresh path back from the stalled reply above.
    stand_in_ = std::make_unique<ResourceStandIn>(*server_, "/svc/", kKey);
    Announce("/c/db.7z", BinaryContent(200000));
    // Shared ownership, because the service keeps the callback after this block has ended; a
    // reference to a local would dangle. Atomic, because the worker reads it while the test thread
    // writes it.
    auto cancel_on_reply = std::make_shared<std::atomic<bool>>(true);
    ResourceServiceSettings settings;
    settings.on_refresh_reply = [this, cancel_on_reply] {
      // Runs on the worker between the reply's arrival and its handling, so the cancel falls in
      // exactly that gap and yields kRefreshCancelled instead of the transfer's kCancelled.
      if (*cancel_on_reply) service_->CancelCurrent();
    };
    MakeService(settings);
    const auto outcome = Refresh();
    EXPECT_EQ(outcome.message, text::kRefreshCancelled);
    *cancel_on_reply = false;
    ASSERT_TRUE(Refresh().ok);  // a cancel clears nothing for later tasks
  }
  // During a download.
  {
    Reply slow;
    slow.body = BinaryContent(200000);
    // 200000 bytes in pieces of 1000 every 20 ms take about 4 s, longer than the 2 s allowed
    // below, so a cancel that did nothing would show.
    slow.trickle_bytes = 1000;
    slow.trickle_delay_ms = 20;
    server_->Static("/c/db.7z", slow);
    Recorder rec;
    std::u16string error;
    ASSERT_TRUE(service_->DownloadAsync(kVirusDbMark, W(folder_), &rec, error));
    ASSERT_TRUE(rec.WaitForProgress());
    const auto start = Clock::now();
    service_->CancelCurrent();
    const auto outcome = rec.Wait();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    // The receiver or the loop may notice first.
    EXPECT_TRUE(outcome.message == text::kDownloadCancelled || outcome.message == text::kCancelled)
        << WideToUtf8(outcome.message);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(rec.Count(), 1u);
  }
}

TEST_F(ResourceServiceTest, LocalFileAndSetupTexts) {
  const std::string content = BinaryContent(5000);
  Announce("/w/db.7z", content);
  ASSERT_TRUE(Refresh().ok);
  std::u16string error;
  {
    // A folder that does not exist: the file cannot be made.
    Recorder rec;
    // The submission is accepted: the folder is not looked at until the task runs, and the failure
    // then goes to the observer.
    ASSERT_TRUE(service_->DownloadAsync(kVirusDbMark, W(tree_.Path("no/such/folder")), &rec, error));
    EXPECT_EQ(rec.Wait().message, text::kCannotCreate);
  }
  {
    // A file size limit makes the write fail part way: libcurl's write error.
    struct sigaction ignore {
    }, old{};
    // By default, writing past the file size limit raises SIGXFSZ, which kills the process.
    // Ignored, it lets the write fail with an error that the service can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Below the 5000 bytes served, so the write fails part way through the body.
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    ::unlink(LocalFile().c_str());
    Recorder rec;
    const auto outcome = Download(rec);
    // The limit holds for the whole process, so it is lifted as soon as the outcome is in, and
    // before the signal's old action returns.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(outcome.message,
              u"-4;写入本地文件失败 [curl_code=23 http_status=200 attempt=1 resume_offset=0 curl_error=Failed writing "
              u"received data to disk/application]");
  }
  {
    // An address the client refuses to set up.
    stand_in_->SetEntry({server_->Url("/w/db.7z?"), CngMd5Hex(content, false), "db.7z", 5000});
    // The refresh accepts the address with its empty query; it is the download's set-up that
    // refuses it, before anything is sent.
    ASSERT_TRUE(Refresh().ok);
    ::unlink(LocalFile().c_str());
    Recorder rec;
    EXPECT_EQ(Download(rec).message,
              u"-5;资源文件下载异常 [curl_code=not_available http_status=-1 phase=download attempt=1 resume_offset=0 "
              u"exception_origin=client_setup]");
  }
}

// Submits another task from inside the result of one cut short by the destruction.
struct ResubmittingRecorder : Recorder {
  void OnCompleted(bool ok, const std::u16string& path, const std::u16string& message) override {
    std::u16string error;
    // Called on the worker while the destructor is waiting for it. The call must return false at
    // once: waiting here would deadlock, and queueing would add work to a service that is ending.
    resubmitted = service->RefreshAsync(this, error);
    resubmit_error = error;
    Recorder::OnCompleted(ok, path, message);
  }
  // A plain pointer taken beforehand, because unique_ptr::reset gives up its pointer before it
  // runs the destructor: inside the callback service_ is already empty.
  ResourceService* service = nullptr;
  // Starts as true so that the test fails if OnCompleted never ran.
  bool resubmitted = true;
  std::u16string resubmit_error;
};

TEST_F(ResourceServiceTest, DestroyedMidTransferReportsOnce) {
  Reply stall;
  stall.body = BinaryContent(1000);
  stall.fault = Reply::Fault::kStallAfterHeaders;
  server_->Static("/stall", stall);
  stand_in_->SetEntry({server_->Url("/stall"), "00", "db.7z", 1000});
  ASSERT_TRUE(Refresh().ok);
  ResubmittingRecorder rec;
  rec.service = service_.get();
  std::u16string error;
  ASSERT_TRUE(service_->DownloadAsync(kVirusDbMark, W(folder_), &rec, error));
  Recorder queued;
  ASSERT_TRUE(service_->RefreshAsync(&queued, error));  // queued behind it, dropped by the destruction
  // The download must be in its transfer before the service is destroyed; otherwise this would
  // test a task that had not begun.
  for (int i = 0; i < 1000 && RequestCount("/stall") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Returns only after the worker has been joined, so the recorders can be read below without
  // their lock. Both were declared before this call and outlive it.
  service_.reset();
  ASSERT_EQ(rec.Count(), 1u);
  EXPECT_FALSE(rec.results[0].ok);
  // Only the code is compared, not the text that follows it.
  EXPECT_EQ(rec.results[0].message.substr(0, 3), u"-5;");
  EXPECT_FALSE(rec.resubmitted);
  EXPECT_EQ(rec.resubmit_error, text::kClosing);
  EXPECT_EQ(queued.Count(), 0u);
}

TEST_F(ResourceServiceTest, TasksRunInOrderAndAFinishedWorkerRestarts) {
  Announce("/files/db.7z", BinaryContent(1000));
  Recorder first, second;
  std::u16string error;
  ASSERT_TRUE(service_->RefreshAsync(&first, error));
  ASSERT_TRUE(service_->RefreshAsync(&second, error));
  EXPECT_TRUE(first.Wait().ok);
  EXPECT_TRUE(second.Wait().ok);
  // With its queue empty the worker thread ends; the Refresh below then has to start a new one.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the worker end
  EXPECT_TRUE(Refresh().ok);
  // Two queued and one after the pause: each submission reached the server, and none was merged
  // with another or lost.
  EXPECT_EQ(stand_in_->RefreshCount(), 3);
}

// Peak resident memory of this process so far, in KiB.
long PeakRssKib() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// What servers send is bounded: a refresh reply that does not end, a download past its size, a
// slow drip and a plain http base address each end with their text, with memory and disk kept
// small. The "endless" bodies are 256 MiB files (sparse), far beyond any bound.
TEST_F(ResourceServiceTest, WhatServersSendIsBounded) {
  const std::string huge = tree_.Path("huge.bin");
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, int64_t{256} << 20), 0);
    ::close(fd);
  }
  Reply endless;
  endless.file = huge;
  const std::string refresh_path = std::string("/svc/") + kResourceRefreshPath;
  // The peak never falls, so the later differences cover everything since this point. The bound of
  // 64 * 1024 KiB is 64 MiB, a quarter of one endless body.
  const long rss_before = PeakRssKib();

  // A refresh reply that never ends is cut at its limit.
  server_->Static(refresh_path, endless);
  const auto cut = Refresh();
  EXPECT_FALSE(cut.ok);
  // 4194304 is 4 << 20, the service's kMaxRefreshReplyBytes; changing that constant changes this
  // text.
  EXPECT_EQ(cut.message, u"-3;海外资源应答过大(超过4194304字节)");
  EXPECT_LT(PeakRssKib() - rss_before, 64 * 1024) << "the reply was kept in memory";

  // A download that goes past its announced size stops there and leaves no file.
  stand_in_ = std::make_unique<ResourceStandIn>(*server_, "/svc/", kKey);
  server_->Static("/files/endless.7z", endless);
  // Announces 1 << 20 = 1048576 bytes while 256 MiB follow. The digest plays no part, since the
  // size check fails first.
  stand_in_->SetEntry({server_->Url("/files/endless.7z"), CngMd5Hex("x", false), "db.7z", 1 << 20});
  ASSERT_TRUE(Refresh().ok);
  Recorder rec;
  int64_t largest_file = 0;
  // Looks at the file on disk at each progress report. A plain integer is enough, as the worker is
  // its only writer and it is read after Wait.
  rec.on_progress = [&] {
    struct stat st;
    if (::stat(LocalFile().c_str(), &st) == 0) largest_file = std::max<int64_t>(largest_file, st.st_size);
  };
  const auto over = Download(rec);
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.message, u"-6;文件大小校验失败(期望1048576字节)");
  EXPECT_FALSE(platform::testing::Exists(LocalFile())) << "what it wrote is removed";
  EXPECT_LE(largest_file, 1 << 20);
  // The received count, unlike the file, may pass the announced 1 MiB, but it has to stop within
  // 16 MiB of the 256.
  for (const auto& [current, total] : rec.progress) EXPECT_LE(current, int64_t{16} << 20);
  EXPECT_LT(PeakRssKib() - rss_before, 64 * 1024);

  // A refresh reply that drips in never ends by the no-progress limit: its time limit ends it.
  ResourceServiceSettings settings;
  // The drip sends one byte every 100 ms, so the 60 s no-progress limit never applies, and the
  // 100000 bytes would take 10000 s.
  settings.refresh_time_limit_ms = 1500;
  MakeService(settings);
  Reply drip;
  drip.body = std::string(100000, ' ');
  drip.trickle_bytes = 1;
  drip.trickle_delay_ms = 100;
  server_->Static(refresh_path, drip);
  const auto start = Clock::now();
  const auto dripped = Refresh();
  // The message below is the same as for a stall, so it is this bound, under the 60 s no-progress
  // default, that shows which limit ended the refresh.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(dripped.message,
            u"-2;网络异常,请检查网络是否正常连接 [curl_code=28 http_status=200 phase=refresh curl_error=Timeout "
            u"was reached]");

  // The refresh carries the key: a plain http base address sends nothing.
  const size_t before = RequestCount(refresh_path);
  // The same server and path, with only the scheme changed. An entry's http address is upgraded to
  // https, but the service's own base address is refused.
  facts_.resource_base_url = u"http://127.0.0.1:" + W(std::to_string(server_->port())) + u"/svc/";
  const auto plain = Refresh();
  EXPECT_FALSE(plain.ok);
  EXPECT_EQ(plain.message, u"-1;资源服务地址必须是 https 地址");
  EXPECT_EQ(RequestCount(refresh_path), before);
}

// A partial file is continued only when it is our own regular file with one link; a hard link
// to another file, or a file of another user, is set aside (the name unlinked) and the download
// starts afresh in a new file.
TEST_F(ResourceServiceTest, ResumesOnlyIntoItsOwnSingleLinkedFile) {
  const std::string content = BinaryContent(5000);
  Announce("/files/db.7z", content);
  ASSERT_TRUE(Refresh().ok);
  struct Row {
    const char* name;
    bool hard_link;
    bool foreign;
    bool resumed;
  } rows[] = {
      {"own file", false, false, true}, {"hard link", true, false, false}, {"another user's", false, true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::unlink(LocalFile().c_str());
    const std::string other = tree_.Path("other-file");
    ::unlink(other.c_str());
    // Made anew for each row with the same 100 bytes as a valid partial file, so the content gives
    // the service no reason to refuse it; only the links or the owner do.
    tree_.Write("other-file", content.substr(0, 100));
    if (row.hard_link) {
      ASSERT_EQ(::link(other.c_str(), LocalFile().c_str()), 0);
    } else {
      tree_.Write("staging/db.7z", content.substr(0, 100));
      // Giving a file away needs root. GTEST_SKIP leaves the whole test, not just the row, so this
      // row has to stay last for the others to be checked.
      if (row.foreign && ::chown(LocalFile().c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root";
    }
    const size_t requests = server_->Requests().size();
    Recorder rec;
    const auto done = Download(rec);
    EXPECT_TRUE(done.ok) << WideToUtf8(done.message);
    EXPECT_EQ(TempTree::Read(LocalFile()), content);
    EXPECT_EQ(TempTree::Read(other), content.substr(0, 100)) << "another file was appended to";
    const auto all = server_->Requests();
    ASSERT_GT(all.size(), requests);
    // The last request is the download's. It carries a Range only when the partial file was
    // continued.
    EXPECT_EQ(all.back().Header("Range").empty(), !row.resumed);
    struct stat st;
    ASSERT_EQ(::stat(LocalFile().c_str(), &st), 0);
    // For the set-aside rows this shows that a new file took the name: the hard link had two
    // links, and the foreign file another owner.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
}

// The plain list reply reader, with the codec's cases: the list is replaced only on success.
TEST_F(ResourceServiceTest, PlainListRepliesReplaceTheListOnlyWhenWhole) {
  ResourceServiceSettings settings;
  settings.plain_list_replies = true;
  MakeService(settings);
  const std::string refresh_path = std::string("/svc/") + kResourceRefreshPath;
  struct Row {
    const char* name;
    int status;
    std::string body;
    // Rows depend on their order: the first loads two entries, the failing ones must leave those
    // two in place, and the last replaces them with one.
    std::u16string message;  // empty: accepted
    // Both the reported count and the size of the list after the row.
    int32_t count;
  } rows[] = {
      {"two entries", 200,
       R"({"code":200,"result":[{"mark":"sarnovel_virusdb","url":"https://h/db.7z","file_size":7.5,"file_md5":"m",)"
       R"("file_name":"db.7z","tag":"t"},{"mark":"other"}]})",
       u"", 2},
      {"no code", 200, "{}", text::kPlainStructure, 2},
      {"not JSON", 200, "nope", text::kPlainStructure, 2},
      {"code 404 with msg", 200, "{\"code\":404,\"msg\":\"无\"}", u"-3;无", 2},
      {"code 404", 200, "{\"code\":404}", u"-3;请求资源失败", 2},
      {"no result", 200, "{\"code\":200}", text::kPlainNoList, 2},
      {"result not an array", 200, "{\"code\":200,\"result\":{}}", text::kPlainParse, 2},
      {"name with a slash", 200, "{\"code\":200,\"result\":[{\"file_name\":\"a/b\"}]}", text::kNoDownloadInfo, 2},
      {"HTTP 500", 500, "{}", u"-2;服务器响应异常(HTTP 500) [curl_code=0 http_status=500 phase=refresh]", 2},
      {"one entry", 200, R"({"code":200,"result":[{"mark":"x"}]})", u"", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply reply;
    reply.status = row.status;
    reply.body = row.body;
    server_->Static(refresh_path, reply);
    const auto outcome = Refresh();
    EXPECT_EQ(outcome.ok, row.message.empty());
    EXPECT_EQ(outcome.message, row.message);
    EXPECT_EQ(outcome.count, row.count);
    EXPECT_EQ(static_cast<int32_t>(service_->GetResources().size()), row.count);
  }
  ResourceEntry entry;
  EXPECT_FALSE(service_->FindResource(kVirusDbMark, entry)) << "the last list has only \"x\"";
  EXPECT_TRUE(service_->HasResource(u"x"));
}

}  // namespace
}  // namespace sarnovel
