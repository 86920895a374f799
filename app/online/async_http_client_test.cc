/*
 * Runs the client and its loop against a local test server, over both transports for the
 * parameterized cases. Most tests register a request, call Run on the test's own thread and then
 * check the Result or what the server captured. Since nothing moves before Run, a completion may
 * be set after the request call, and the caller may drop its pointer because the loop holds one.
 * The last two tests need no server.
 */
#include "app/online/async_http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/online/http_test_fixture.h"

namespace async_http_client {
namespace {

// The client hands such an answer to the completion as it is; following the Location is the
// completion's work.
Reply Redirect(int status, std::string location) {
  Reply r;
  r.status = status;
  r.headers = {{"Location", std::move(location)}};
  return r;
}

class AsyncHttpClientTest : public HttpFixture {
 protected:
  // Registers a request made by `start` on the loop, runs it and returns its result.
  template <typename Start>
  Result RunOne(const std::string& path, Start start) {
    CurlMultiLoop loop;
    Result out;
    // No libcurl code has this value, so it still stands afterwards if the completion was never
    // called.
    out.code = -12345;
    auto client = std::make_shared<AsyncHttpClient>(&loop, Url(path));
    start(*client);
    client->SetCallback([&](const std::shared_ptr<const AsyncHttpClient>&, const Result& r) { out = r; });
    client.reset();  // the loop keeps it alive
    loop.Run();
    EXPECT_FALSE(loop.IsRunning());
    return out;
  }
};

TEST_P(AsyncHttpClientTest, FreshGetSendsOnlyLibcurlsOwnHeaders) {
  server_->Static("/a", Body("hello"));
  const Result result = RunOne("/a", [](AsyncHttpClient& c) { c.Get(); });
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.response.status, 200);
  EXPECT_EQ(result.response.body, "hello");
  // The full list is compared, so one added header, such as a User-Agent, would fail.
  EXPECT_EQ(LastRequest().HeaderNames(), (std::vector<std::string>{"Host", "Accept"}));
}

TEST_P(AsyncHttpClientTest, PostCopiesTheBodyAndSendsBothContentTypes) {
  server_->Static("/p", Body("ok"));
  // 1100 * 1024 is 1126400 bytes, more than 1 MiB. libcurl by default adds an Expect header to
  // large posts, and the test checks that none is sent.
  std::string body(1100 * 1024, 'p');
  // A zero byte near the start shows that the body is sent by its length and not up to a
  // terminator.
  body[3] = '\0';
  const std::string sent = body;
  const Result result = RunOne("/p", [&](AsyncHttpClient& c) {
    c.Post(Headers{{"content-type", "text/first"}}, body, "text/second");
    body.assign("changed after the call");  // the client holds its own copy
  });
  EXPECT_EQ(result.code, 0);
  const CapturedRequest req = LastRequest();
  EXPECT_EQ(req.body, sent);
  EXPECT_EQ(req.HeaderCount("content-type"), 2u);
  EXPECT_EQ(req.HeaderCount("Expect"), 0u);
}

TEST_P(AsyncHttpClientTest, MultipartWithProvidersOnlyBuildsAForm) {
  server_->Static("/m", Body(""));
  const std::string text = "provided bytes";
  const Result result = RunOne("/m", [&](AsyncHttpClient& c) {
    FormPartProvider p;
    p.name = "only";
    // The announced length is 14 bytes, and the provider writes what remains from `offset` on, so
    // a call at offset 0 delivers the whole part.
    p.length = text.size();
    p.provider = [text](uint64_t offset, DataSink& sink) {
      sink.os.write(text.data() + offset, static_cast<std::streamsize>(text.size() - offset));
      return true;
    };
    c.Post(FormParts(), FormPartProviders{p}, nullptr);
  });
  EXPECT_EQ(result.code, 0);
  EXPECT_NE(LastRequest().body.find(text), std::string::npos);
  EXPECT_NE(LastRequest().body.find("name=\"only\""), std::string::npos);
}

TEST_P(AsyncHttpClientTest, InterimAnswerThenFinal) {
  Reply r = Body("final");
  // An interim answer has headers of its own. The final one sets only X-Final, so a Link header in
  // the result could only be left over from the interim.
  r.interim = {103};
  r.headers = {{"X-Final", "1"}};
  server_->Static("/i", r);
  const Result result = RunOne("/i", [](AsyncHttpClient& c) { c.Get(); });
  EXPECT_EQ(result.response.status, 200);
  EXPECT_EQ(result.response.GetHeaderValue("X-Final"), "1");
  EXPECT_FALSE(result.response.HasHeader("Link"));
}

TEST_P(AsyncHttpClientTest, FailuresArriveAsCodes) {
  Reply none;
  none.fault = Reply::Fault::kCloseWithoutReply;
  server_->Static("/none", none);
  server_->Static("/big", Body(std::string(300000, 'b')));
  const Result nothing = RunOne("/none", [](AsyncHttpClient& c) { c.Get(); });
  EXPECT_NE(nothing.code, 0);
  EXPECT_NE(nothing.code, -12345);
  // No status line arrived, so the status is still at its initial -1.
  EXPECT_EQ(nothing.response.status, -1);
  // A receiver that returns false ends the transfer, which libcurl reports as a write error.
  const Result refused = RunOne("/big", [](AsyncHttpClient& c) { c.Get([](const char*, size_t) { return false; }); });
  EXPECT_EQ(refused.code, CURLE_WRITE_ERROR);
}

TEST_P(AsyncHttpClientTest, CompletionThatStartsARequestKeepsRunGoing) {
  // An absolute and a relative Location, followed by the completion itself.
  server_->Static("/start", Redirect(302, Url("/middle")));
  server_->Static("/middle", Redirect(307, "/end"));
  server_->Static("/end", Body("arrived"));
  CurlMultiLoop loop;
  std::vector<int> statuses;
  std::string body;
  // A std::function held by name lets the completion call `fetch` again. It is captured by
  // reference, so it has to outlive Run.
  std::function<void(const std::string&)> fetch = [&](const std::string& url) {
    auto client = std::make_shared<AsyncHttpClient>(&loop, url);
    client->SetCallback([&](const std::shared_ptr<const AsyncHttpClient>& self, const Result& r) {
      statuses.push_back(r.response.status);
      if (r.response.location.empty()) {
        body = r.response.body;
        return;
      }
      const std::string& loc = r.response.location;
      fetch(loc.rfind("http", 0) == 0 ? loc : self->Url().substr(0, self->Url().find('/', 8)) + loc);
    });
    client->Get();
  };
  fetch(Url("/start"));
  loop.Run();
  EXPECT_EQ(statuses, (std::vector<int>{302, 307, 200}));
  EXPECT_EQ(body, "arrived");
}

TEST_P(AsyncHttpClientTest, TwoTransfersOnOneLoopBothFinishDespiteAnEarlierStop) {
  server_->Static("/one", Body("1"));
  server_->Static("/two", Body("2"));
  CurlMultiLoop loop;
  std::vector<std::string> bodies;
  for (const char* path : {"/one", "/two"}) {
    auto client = std::make_shared<AsyncHttpClient>(&loop, Url(path));
    client->Get();
    client->SetCallback(
        [&](const std::shared_ptr<const AsyncHttpClient>&, const Result& r) { bodies.push_back(r.response.body); });
  }
  loop.Stop();  // an earlier stop is cleared by Run
  loop.Run();
  // Two transfers may finish in either order, so the bodies are sorted before the comparison.
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies, (std::vector<std::string>{"1", "2"}));
}

TEST_P(AsyncHttpClientTest, ClientWithoutCompletionStillFinishes) {
  server_->Static("/a", Body("x"));
  CurlMultiLoop loop;
  // A weak pointer watches without owning, so it expires only when the loop has dropped its
  // reference too.
  std::weak_ptr<AsyncHttpClient> watch;
  {
    auto client = std::make_shared<AsyncHttpClient>(&loop, Url("/a"));
    client->Get();
    watch = client;
  }
  loop.Run();
  EXPECT_TRUE(watch.expired());  // the loop let go of it
  EXPECT_EQ(server_->Requests().size(), 1u);
}

TEST_P(AsyncHttpClientTest, StopFromAnotherThreadEndsRunPromptly) {
  Reply stall = Body(std::string(1024, 's'));
  // The transfer stays open after the headers, so Run cannot return because the work is done, only
  // because of Stop.
  stall.fault = Reply::Fault::kStallAfterHeaders;
  server_->Static("/stall", stall);
  CurlMultiLoop loop;
  bool completed = false;
  auto client = std::make_shared<AsyncHttpClient>(&loop, Url("/stall"));
  client->Get();
  client->SetCallback([&](const std::shared_ptr<const AsyncHttpClient>&, const Result&) { completed = true; });
  std::atomic<bool> stopped{false};
  std::chrono::steady_clock::time_point stop_at;
  std::thread stopper([&] {
    // Wait until the server holds the request, so Run is waiting in the middle of it.
    for (int i = 0; i < 500 && server_->Requests().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop_at = std::chrono::steady_clock::now();
    loop.Stop();
    stopped = true;
  });
  loop.Run();
  const auto returned = std::chrono::steady_clock::now();
  // After the join, `stop_at` can be read without a lock.
  stopper.join();
  ASSERT_TRUE(stopped);
  EXPECT_LT(returned - stop_at, std::chrono::milliseconds(1500));  // 100 ms of waiting plus a step
  // A transfer cut off by Stop gets no completion; it stays registered until the loop is
  // destroyed.
  EXPECT_FALSE(completed);
  EXPECT_FALSE(loop.IsRunning());
}

TEST(CurlMultiLoop, RunWithNothingRegisteredAndAnEarlierStop) {
  CurlMultiLoop loop;
  loop.Stop();
  loop.Run();  // clears the earlier stop, finds nothing and returns
  EXPECT_FALSE(loop.IsRunning());
}

TEST(AsyncHttpClient, RequestNeedsSharedOwnership) {
  CurlMultiLoop loop;
  // A client on the stack has no shared owner, so Get throws in Register and the loop never holds
  // its handle.
  AsyncHttpClient client(&loop, "http://127.0.0.1:9/");
  EXPECT_THROW(client.Get(), std::bad_weak_ptr);
}

// Bool() runs every TEST_P of this suite twice, once per transport, with TlsName naming the
// variants.
INSTANTIATE_TEST_SUITE_P(Transports, AsyncHttpClientTest, ::testing::Bool(), TlsName);

}  // namespace
}  // namespace async_http_client
