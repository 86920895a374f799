// The blocking request classes and the download manager against loopback servers.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <thread>

#include "app/foundation/base/text_convert.h"
#include "app/foundation/testing/fake_environment.h"
#include "app/online/curl_http_base.h"
#include "app/online/curl_http_file.h"
#include "app/online/curl_http_file_mgr.h"
#include "app/online/http_test_fixture.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

using async_http_client::CapturedRequest;
using async_http_client::LoopbackHttpsTest;
using async_http_client::LoopbackServer;
using async_http_client::Reply;
using async_http_client::TestPki;
using async_http_client::W;
using platform::testing::TempTree;
std::string U(const char16_t* s) { return WideToUtf8(s); }

// Offers byte ranges just with status 200. A test that needs a 200 without them clears `ranges`
// afterwards or fills a Reply by hand.
Reply Body(std::string body, int status = 200) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.ranges = status == 200;
  return r;
}

// Letters are computed from the index alone, so a second call gives the same bytes and a shorter
// call a prefix of a longer one. Indexes 0, 1 and 2 give a, h and o; index 13 gives o, as (91 + 1)
// % 26 is 14. The i / 13 term stretches the cycle from 26 to 169 bytes, so a piece written 100
// bytes off does not compare equal.
std::string Content(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

class CurlHttpTest : public LoopbackHttpsTest {
 protected:
  // The downloads' free-space question goes to the real file system.
  testing::FakeEnvironment env_;
};

TEST_F(CurlHttpTest, QueryHeadersBodiesAndErrors) {
  server_->Static("/page", Body("<html>missing</html>", 404));
  CCurlHttpQuery plain(server_->Url("/page"), 5000, 10000);
  EXPECT_TRUE(plain.perform());  // any completed answer counts; the caller judges the body
  EXPECT_TRUE(plain.isDone());
  EXPECT_EQ(plain.getResponseCode(), 404);
  EXPECT_EQ(plain.getResponse(), "<html>missing</html>");
  CapturedRequest req = server_->Requests().back();
  EXPECT_EQ(req.Header("Connection"), "keep-alive");
  EXPECT_EQ(req.Header("Cache-Control"), "no-cache");

  CCurlHttpQuery custom(server_->Url("/page"), 0, 0);
  // Adding a header replaces the default set instead of extending it: this request goes out with
  // X-Only and without the Connection and Cache-Control headers of the plain query above.
  ASSERT_TRUE(custom.addHeader("X-Only: 1"));
  EXPECT_TRUE(custom.perform());
  req = server_->Requests().back();
  EXPECT_EQ(req.Header("X-Only"), "1");
  EXPECT_EQ(req.HeaderCount("Cache-Control"), 0u);
  EXPECT_EQ(req.Header("Connection"), "");

  // A failure joined to an earlier text of the same perform.
  struct Noting : CCurlHttpQuery {
    using CCurlHttpQuery::CCurlHttpQuery;
    // Plants a text before the base class adds its own for the failed code, so the base has to
    // append after a line break rather than overwrite. The address names port 1 of loopback, where
    // the connection is expected to be refused.
    bool afterPerform(int code) override {
      error_buffer().Assign(u"first note");
      return CCurlHttpQuery::afterPerform(code);
    }
  } failing("https://127.0.0.1:1/x", 2000, 2000);
  EXPECT_FALSE(failing.perform());
  EXPECT_EQ(failing.getLastCode(), CURLE_COULDNT_CONNECT);
  EXPECT_EQ(U(failing.GetErrorText()), "first note\r\nCouldn't connect to server");
}

TEST_F(CurlHttpTest, VerificationIsAlwaysOnAndOnlyHttpIsSpoken) {
  server_->Static("/v", Body("ok"));
  struct Row {
    const char* name;
    std::string url;
    std::optional<std::string> process_bundle;
    std::string ca_file;
    int code;
  } rows[] = {
      {"test CA as the certificate file", server_->Url("/v"), std::string(), TestPki::Get().ca_file, CURLE_OK},
      {"test CA from the settings", server_->Url("/v"), TestPki::Get().ca_file, "", CURLE_OK},
      {"no file: the system bundle", server_->Url("/v"), std::string(), "", CURLE_PEER_FAILED_VERIFICATION},
      {"file address", "file:///etc/hostname", std::string(), "", CURLE_UNSUPPORTED_PROTOCOL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    async_http_client::SetProcessCaFile(row.process_bundle);
    // Generous limits: loading the system bundle under the sanitizers on a loaded machine is slow.
    CCurlHttpQuery query(row.url, 30000, 60000);
    query.setCaFile(row.ca_file);
    EXPECT_EQ(query.perform(), row.code == CURLE_OK);
    EXPECT_EQ(query.getLastCode(), row.code);
  }
  // The CA setting outlasts the queries, so it is put back to the value of the third row, under
  // which the server's certificate is refused. The size lookup then reports 0 instead of the two
  // bytes of "ok".
  async_http_client::SetProcessCaFile(std::string());
  EXPECT_EQ(CCurlHttpFile::getRemoteFileSize(server_->Url("/v"), nullptr), 0);  // its header request verifies too
}

TEST_F(CurlHttpTest, PostSendsTheWholeBodyAndRefusesReentry) {
  server_->Static("/p", Body("taken"));
  CCurlHttpPost post(server_->Url("/p"));
  // The length is given because of the zero byte in the middle: 3 + 1 + 3 = 7 characters. Built
  // from the literal alone, the string would end at "a=1" and the test would not show that the
  // body is sent by length.
  const std::string body("a=1\0b=2", 7);
  post.setPostData(body);
  ASSERT_TRUE(post.perform());
  EXPECT_EQ(post.getResponse(), "taken");
  EXPECT_EQ(server_->Requests().back().body, body);

  // perform from inside its own transfer finds the object busy.
  struct Reentrant : CCurlHttpQuery {
    using CCurlHttpQuery::CCurlHttpQuery;
    // Calls perform again on the same object while its body is being delivered. `tried` limits
    // this to the first piece, and the error text is copied at once, before the outer transfer can
    // change it. The data then goes to the base class so that the outer perform still completes.
    size_t onWrite(char* data, size_t size, size_t count) override {
      if (!tried) {
        tried = true;
        inner = perform();
        inner_text = U(GetErrorText());
      }
      return CCurlHttpQuery::onWrite(data, size, count);
    }
    // `inner` starts true, so the check for false fails if the callback never ran.
    bool tried = false, inner = true;
    std::string inner_text;
  } reentrant(server_->Url("/p"), 0, 0);
  EXPECT_TRUE(reentrant.perform());
  EXPECT_FALSE(reentrant.inner);
  EXPECT_EQ(reentrant.inner_text, "Error:transfer already in progress,CCurlHttpBase::perform");
}

TEST_F(CurlHttpTest, CancelEndsAStalledTransferAndEveryLaterOne) {
  Reply stall = Body(std::string(4096, 's'));
  stall.fault = Reply::Fault::kStallAfterHeaders;
  server_->Static("/stall", stall);
  // No time-outs: only the cancel can end it before the server gives up after 30 s.
  CCurlHttpQuery query(server_->Url("/stall"), 0, 0);
  std::atomic<bool> ok{true};
  std::thread worker([&] { ok = query.performGuarded(); });
  // Waits up to 5 s (1000 times 5 ms) for the request to reach the server; a cancel before that
  // would test a transfer not yet begun.
  for (int i = 0; i < 1000 && RequestsTo("/stall").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(RequestsTo("/stall").size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well into the stall
  EXPECT_TRUE(query.isBusy());
  const auto start = std::chrono::steady_clock::now();
  query.cancel();
  worker.join();
  // Ten seconds is well under the 30 s after which the server itself gives up, so a pass shows
  // that the cancel ended the transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(ok);
  EXPECT_FALSE(query.isDone());
  EXPECT_FALSE(query.isBusy());
  EXPECT_EQ(query.getLastCode(), CURLE_ABORTED_BY_CALLBACK);
  EXPECT_EQ(std::u16string(query.GetErrorText()), W(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK)));

  // Cancelled for good: the next perform fails the same way without a request.
  EXPECT_FALSE(query.perform());
  EXPECT_EQ(query.getLastCode(), CURLE_ABORTED_BY_CALLBACK);
  EXPECT_EQ(RequestsTo("/stall").size(), 1u);

  // A query nobody cancels still completes on the same server.
  server_->Static("/fine", Body("fine"));
  CCurlHttpQuery fine(server_->Url("/fine"), 5000, 10000);
  EXPECT_TRUE(fine.perform());
  EXPECT_EQ(fine.getResponse(), "fine");
  EXPECT_FALSE(fine.isCancelled());
}

TEST_F(CurlHttpTest, FileDownloadsResumeAndRefuseWrongAnswers) {
  const std::string content = Content(50000);
  server_->Static("/f", Body(content));
  // Size announced, then a 404 or a 200 that ignores the range for the transfer itself.
  auto second_answer = [&](Reply second) {
    // Answers the first request, which asks for the size, with the full content and later ones
    // with `second`. Copies of the handler share the counter and nothing resets it, so a path made
    // this way serves one table row: in a second row the size request would already get `second`.
    // That reply is captured by value because the parameter is gone once the helper returns.
    auto calls = std::make_shared<int>(0);
    return [content, second, calls](const CapturedRequest&) { return ++*calls == 1 ? Body(content) : second; };
  };
  server_->Route("/then404", second_answer(Body("<html>gone</html>", 404)));
  Reply ignores_range;
  ignores_range.body = content;
  server_->Route("/then200", second_answer(ignores_range));
  Reply no_length = Body(content);
  no_length.no_length = true;
  no_length.ranges = false;
  server_->Static("/nolength", no_length);
  struct Row {
    const char* name;
    // `local` is the content on disk before the transfer, and no file is written when it is empty;
    // `after` is the content expected once perform has returned.
    std::string path, local;
    bool ok;
    std::string error, after;
    std::string range;  // the Range the transfer asked for, when any
  } rows[] = {
      {"fresh", "/f", "", true, "", content, ""},
      {"resume from 100", "/f", content.substr(0, 100), true, "", content, "bytes=100-"},
      {"complete file not transferred", "/f", content, true, "", content, ""},
      {"404 page not saved", "/then404", "", false, "http status 404 not accepted,CCurlHttpFile::perform", "", ""},
      {"200 to a range", "/then200", content.substr(0, 100), false,
       "http status 200 not accepted,CCurlHttpFile::perform", content.substr(0, 100), "bytes=100-"},
      {"no length", "/nolength", "", false,
       "remote file size can't get," + server_->Url("/nolength") + ",CCurlHttpFile::curSetOptPre", "", ""},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string local = tree_.Path("out" + std::to_string(++n));
    if (!row.local.empty()) tree_.Write("out" + std::to_string(n), row.local);
    const size_t before = RequestsTo(row.path).size();
    CCurlHttpFile file(W(local), server_->Url(row.path), "", 5000, 20000, false, env_);
    EXPECT_EQ(file.perform(), row.ok);
    EXPECT_EQ(U(file.GetErrorText()), row.error);
    EXPECT_EQ(TempTree::Read(local), row.after);
    if (row.ok) {
      // Bytes that were on disk before count as downloaded: the row resuming from 100 fetches
      // 49,900 bytes and reports 50,000, and the complete file reports 50,000 without a transfer.
      EXPECT_EQ(file.getDownloaded(), static_cast<int64_t>(content.size()));
    }
    const auto requests = RequestsTo(row.path);
    if (row.name == std::string("complete file not transferred")) {
      // The one request is the size lookup; a transfer would add a second.
      EXPECT_EQ(requests.size() - before, 1u);
    }
    if (!row.range.empty()) {
      EXPECT_EQ(requests.back().Header("Range"), row.range);
    }
  }
}

TEST_F(CurlHttpTest, TooLittleSpaceFailsBeforeTheTransfer) {
  server_->Static("/big", Body(Content(1 << 20)));
  const std::string small = tree_.Folder("small");
  const bool mounted = ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") == 0;
  testing::FakeEnvironment env;
  // Not allowed to mount here: the environment reports the small free space instead.
  if (!mounted) env.SetFreeBytes(256 * 1024);
  const std::string local = small + "/big.bin";
  // Written after the mount, which would otherwise hide it. The file holds 200 of its 1024 KiB, so
  // 824 KiB are still to come. The small file system has at most 56 KiB left and the fake
  // environment reports 256 KiB, so the space falls short either way.
  tree_.Write("small/big.bin", Content(200 * 1024));  // most of it is there already
  CCurlHttpFile file(W(local), server_->Url("/big"), "", 0, 0, false, env);
  EXPECT_FALSE(file.perform());
  EXPECT_EQ(U(file.GetErrorText()), "disk not enough space," + local + ",CCurlHttpFile::curSetOptPre");
  // Detached, as the file above still holds its descriptor there: a plain umount would fail busy
  // and leave the mount (and the tree) behind.
  if (mounted) ::umount2(small.c_str(), MNT_DETACH);
}

TEST_F(CurlHttpTest, NamesFromContentDispositionAndTheAddress) {
  struct Row {
    const char* name;
    std::string path, disposition;
    bool ok;
    std::u16string file_name;
  } rows[] = {
      {"quoted with a semicolon", "/d/x.bin", "attachment; filename=\"report.pdf\";", true, u"report.pdf"},
      {"bare", "/d/x.bin", "attachment; filename=db.7z", true, u"db.7z"},
      {"climbing path", "/d/x.bin", "attachment; filename=\"../../etc/passwd\"", true, u"passwd"},
      {"dot-dot only", "/d/x.bin", "attachment; filename=\"..\"", true, u"x.bin"},
      {"trailing slash", "/d/x.bin", "attachment; filename=\"dir/\"", true, u"x.bin"},
      {"no header, escaped address", "/d/a%20b.bin?x=1", "", true, u"a b.bin"},
      {"no header, address ends in a slash", "/d/", "", false, u""},
      {"no header, address ends in dot-dot", "/d/..", "", false, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = Body("x");
    if (!row.disposition.empty()) r.headers = {{"Content-Disposition", row.disposition}};
    server_->Static(row.path.substr(0, row.path.find('?')), r);
    // Starts with a leftover value: the rows that fail expect an empty name, so the lookup must
    // clear its output as well as return false.
    std::u16string name = u"stale";
    EXPECT_EQ(CCurlHttpFile::getRemoteFileName(server_->Url(row.path), nullptr, name), row.ok);
    // Just the last path component of the header's name survives, so "../../etc/passwd" gives
    // "passwd". When that leaves nothing usable, as with ".." or "dir/", the name comes from the
    // address: "/d/x.bin" gives "x.bin". If the address has no usable last part either, the lookup
    // fails.
    EXPECT_EQ(name, row.file_name);
  }
  CCurlHttpFile file(env_);
  server_->Static("/d/report", Body("x"));
  ASSERT_TRUE(file.setLocalPathFromDir(server_->Url("/d/report"), W(tree_.Path("made/deeper"))));
  EXPECT_EQ(file.getLocalPath(), W(tree_.Path("made/deeper/report")));
  struct stat st;
  EXPECT_EQ(::stat((tree_.Path("made/deeper")).c_str(), &st), 0);
}

// Records the manager's callbacks; optionally stops retries after `stop_after` of them.
struct MgrListener : CCurlHttpFileMgrInterface, CCurlHttpFileMgrInterface2 {
  // Runs on a transfer's thread while a test polls last_progress, which is why that field is
  // atomic. Returning 0 lets the transfer go on.
  int onProgress(CCurlHttpFileMgr*, CCurlHttpFile*, int64_t downloaded, int64_t) override {
    last_progress = downloaded;
    return 0;
  }
  void onFinished(CCurlHttpFileMgr*, CCurlHttpFile*, bool ok) override {
    std::lock_guard lock(mutex);
    finished.push_back(ok);
    cv.notify_all();
  }
  // Needs no lock of its own, as the manager does not let listener calls overlap. A stop_after of
  // -1 never stops a retry; with 1, index 0 passes and index 1 stops.
  bool shouldStopRetry(CCurlHttpFileMgr*, CCurlHttpFile*, int64_t index) override {
    retries_asked.push_back(index);
    return stop_after >= 0 && index >= stop_after;
  }
  bool WaitFinished(size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return finished.size() >= n; });
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<bool> finished;
  std::vector<int64_t> retries_asked;
  std::atomic<int64_t> last_progress{0};
  int64_t stop_after = -1;
};

TEST_F(CurlHttpTest, ManagerRetriesAndStops) {
  server_->Static("/missing", Body("gone", 404));
  server_->Static("/good", Body(Content(3000)));
  struct Row {
    const char* name;
    int64_t stop_after;
    // How often the missing file is tried: the first attempt plus three retries make 4. With
    // stop_after 1, index 0 lets one retry run and index 1 ends it, which makes 2.
    size_t performs;
  } rows[] = {{"three retries", -1, 4}, {"listener stops after the second retry", 1, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t before = RequestsTo("/missing").size();
    // Declared before the manager and so destroyed after it: the manager's threads may call the
    // listener until its destructor has joined them.
    MgrListener listener;
    listener.stop_after = row.stop_after;
    CCurlHttpFileMgr mgr(env_);
    mgr.setListener(&listener);
    mgr.setRetryCount(3);
    ASSERT_NE(mgr.addDownloadToPath(server_->Url("/missing"), W(tree_.Path("m.bin")), nullptr), nullptr);
    auto good = mgr.addDownload(server_->Url("/good"), W(tree_.Path("goods")), nullptr);
    ASSERT_NE(good, nullptr);
    mgr.start();
    ASSERT_TRUE(listener.WaitFinished(2));
    // Joins the manager's threads, so `finished` can be read below without the mutex.
    mgr.stop();
    EXPECT_EQ(RequestsTo("/missing").size() - before, row.performs);  // each perform asks for the size once
    EXPECT_EQ(std::count(listener.finished.begin(), listener.finished.end(), true), 1);
    EXPECT_EQ(TempTree::Read(tree_.Path("goods/good")), Content(3000));
  }
}

TEST_F(CurlHttpTest, StopDuringTransfersEndsThemPromptly) {
  Reply slow = Body(Content(400000));
  // At 2,000 bytes every 20 ms, the 400,000 bytes take about 4 s, long enough for stop to catch
  // the transfers running.
  slow.trickle_bytes = 2000;
  slow.trickle_delay_ms = 20;
  server_->Static("/slow1", slow);
  server_->Static("/slow2", slow);
  MgrListener listener;
  CCurlHttpFileMgr mgr(env_);
  mgr.setListener(&listener);
  mgr.setRetryCount(5);
  mgr.addDownloadToPath(server_->Url("/slow1"), W(tree_.Path("s1")), nullptr);
  mgr.addDownloadToPath(server_->Url("/slow2"), W(tree_.Path("s2")), nullptr);
  mgr.start();
  for (int i = 0; i < 1000 && listener.last_progress == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(listener.last_progress.load(), 0);
  const auto start = std::chrono::steady_clock::now();
  mgr.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Although 5 retries are allowed, each file reports one failed finish: stop has to end the
  // retrying as well as the running transfer.
  EXPECT_EQ(listener.finished, (std::vector<bool>{false, false}));
  EXPECT_EQ(mgr.getStartedCount(), 0u);
}

TEST_F(CurlHttpTest, PauseAndResumeFromAnotherThread) {
  Reply slow = Body(Content(200000));
  slow.trickle_bytes = 4000;
  slow.trickle_delay_ms = 10;
  server_->Static("/slow", slow);
  CCurlHttpFile file(W(tree_.Path("p.bin")), server_->Url("/slow"), "", 0, 0, false, env_);
  std::atomic<bool> ok{false};
  std::thread worker([&] { ok = file.performGuarded(); });
  for (int i = 0; i < 1000 && file.getDownloaded() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(file.pause());
  // The pause is requested from this thread and may take hold later on the transfer's own, so the
  // state is polled.
  for (int i = 0; i < 1000 && !file.isPaused(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(file.isPaused());
  EXPECT_FALSE(file.perform());  // paused: nothing has finished
  // Unpaused, the server would send 4,000 bytes every 10 ms, about 120,000 in the 300 ms below.
  // That is well over the 65,536 allowed, so a pause that did nothing would show.
  const int64_t held = file.getDownloaded();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(file.getDownloaded() - held, 64 * 1024);  // at most what was already buffered
  ASSERT_TRUE(file.resume());
  worker.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(TempTree::Read(tree_.Path("p.bin")), Content(200000));
}

TEST_F(CurlHttpTest, OneGibDownloadKeepsMemoryFlat) {
  LoopbackServer plain;  // TLS would only slow the test down
  const std::string source = tree_.Path("source.bin");
  {
    std::ofstream(source, std::ios::binary).flush();
    ASSERT_EQ(::truncate(source.c_str(), int64_t{1} << 30), 0);  // sparse: reads as zeros
  }
  Reply big;
  big.file = source;
  big.ranges = true;
  plain.Static("/big", big);
  rusage before{};
  // ru_maxrss is the peak resident size of the whole process and does not fall, so the difference
  // between the two readings is how far the download raised that peak. The limit of 128 MiB is an
  // eighth of the file.
  getrusage(RUSAGE_SELF, &before);
  const std::string local = tree_.Path("big.bin");
  {
    CCurlHttpFile file(W(local), plain.Url("/big"), "", 0, 0, false, env_);
    ASSERT_TRUE(file.perform()) << U(file.GetErrorText());
    EXPECT_EQ(file.getResponseSize(), 0u);  // nothing of the body kept in memory
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  struct stat st;
  ASSERT_EQ(::stat(local.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, int64_t{1} << 30);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 128 * 1024);  // KiB
  ::unlink(local.c_str());
  plain.Stop();
}

}  // namespace
}  // namespace sarnovel
