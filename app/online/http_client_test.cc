/*
 * Exercises HttpClient end to end against a loopback server: a test gives a path a canned reply,
 * makes a blocking call, and checks the Result, the request the server captured, or both. The
 * suite runs once over plain HTTP and once over TLS, so expectations have to hold for both.
 * LastRequest is read after the call has returned, when the exchange is over.
 */
#include "app/online/http_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/online/http_test_fixture.h"

namespace async_http_client {
namespace {

using Fault = Reply::Fault;

class HttpClientTest : public HttpFixture {};

// The exact name list also proves that nothing of the client's own, such as a User-Agent, is
// added.
TEST_P(HttpClientTest, FreshGetSendsOnlyLibcurlsOwnHeaders) {
  server_->Static("/a", Body("hello"));
  HttpClient client(Url("/a"));
  const Result result = client.Get();
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.response.status, 200);
  EXPECT_EQ(result.response.version, "HTTP/1.1");
  EXPECT_EQ(result.response.body, "hello");
  EXPECT_EQ(result.response.GetHeaderValueU64("content-length"), 5u);
  const CapturedRequest req = LastRequest();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.HeaderNames(), (std::vector<std::string>{"Host", "Accept"}));
  EXPECT_EQ(client.GetPrimaryIp(), "127.0.0.1");
  EXPECT_EQ(client.GetPrimaryPort(), server_->port());
}

// The URL already has a query, so the parameter joins it with '&' and its space becomes %20. X-Two
// is given first but arrives last: headers go out sorted by name without regard to case, and the
// two spellings of X-One both survive in the order given.
TEST_P(HttpClientTest, GetSendsHeadersInOrderAndParamsInTheQuery) {
  server_->Static("/q", Body("ok"));
  HttpClient client(Url("/q?x=1"));
  std::string received;
  const Result result = client.Get(
      Params{{"k", "a b"}}, Headers{{"X-Two", "2"}, {"X-One", "1"}, {"x-one", "1b"}},
      [&](const char* d, size_t n) {
        received.append(d, n);
        return true;
      },
      nullptr);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(received, "ok");
  EXPECT_EQ(result.response.body, "");  // the receiver took it
  const CapturedRequest req = LastRequest();
  EXPECT_EQ(req.target, "/q?x=1&k=a%20b");
  EXPECT_EQ(req.HeaderNames(), (std::vector<std::string>{"Host", "Accept", "X-One", "x-one", "X-Two"}));
  // With two matching headers the lookup gives the first, "1", not "1b".
  EXPECT_EQ(req.Header("x-one"), "1");
}

TEST_P(HttpClientTest, LargePostArrivesWholeWithBothContentTypesAndNoExpect) {
  server_->Static("/p", Body("taken"));
  // 1.5 MiB, large enough that libcurl would by itself add "Expect: 100-continue"; the last check
  // shows it is held back.
  std::string body(1536 * 1024, 'b');
  // Zero bytes inside and at the very end would shorten the body if its length were ever taken as
  // that of a C string.
  body[7] = '\0';
  body[body.size() - 1] = '\0';
  HttpClient client(Url("/p"));
  const Result result = client.Post(Headers{{"Content-Type", "application/first"}}, body, "application/json");
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.response.body, "taken");
  const CapturedRequest req = LastRequest();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.body, body);
  // The type from the headers and the one from the argument are both sent, the headers' one first.
  EXPECT_EQ(req.HeaderCount("Content-Type"), 2u);
  EXPECT_EQ(req.headers.size() > 0 ? req.Header("Content-Type") : "", "application/first");
  EXPECT_EQ(req.HeaderCount("Expect"), 0u);
}

TEST_P(HttpClientTest, PostBodyWithZeroByteAndEmptyContentType) {
  server_->Static("/p", Body(""));
  // The explicit length keeps the "b"; built from the literal alone, the string would end at the
  // zero byte.
  const std::string body("a\0b", 3);
  HttpClient client(Url("/p"));
  const Result result = client.Post(body.data(), body.size(), "");
  EXPECT_EQ(result.code, 0);
  const CapturedRequest req = LastRequest();
  EXPECT_EQ(req.body, body);
  // libcurl's own form type, never one of ours
  EXPECT_EQ(req.HeaderCount("Content-Type"), 1u);
  EXPECT_EQ(req.Header("Content-Type"), "application/x-www-form-urlencoded");
}

// The pairs are sent sorted by name, so "a" leads although "b" was given first; '/' becomes %2F
// and the space %20, not '+'.
TEST_P(HttpClientTest, FormPostEncodesParams) {
  server_->Static("/f", Body(""));
  HttpClient client(Url("/f"));
  EXPECT_EQ(client.Post(Params{{"b", "x y"}, {"a", "1/2"}}).code, 0);
  const CapturedRequest req = LastRequest();
  EXPECT_EQ(req.body, "a=1%2F2&b=x%20y");
  EXPECT_EQ(req.Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_P(HttpClientTest, MultipartWithPartsAndWithProvidersOnly) {
  server_->Static("/m", Body(""));
  // Builds a part whose content is pulled piece by piece. The inner lambda captures the text by
  // value, so the part does not depend on the argument's lifetime.
  auto provider = [](const std::string& text) {
    FormPartProvider p;
    p.name = "streamed";
    p.filename = "s.bin";
    p.content_type = "application/octet-stream";
    p.length = text.size();
    p.provider = [text](uint64_t offset, DataSink& sink) {
      // At most 7 bytes are written per call, so the 52-byte text takes eight calls: seven of 7
      // bytes and one of 3. At the end of the text n is 0 and nothing is written.
      const size_t n = std::min<size_t>(7, text.size() - offset);
      if (n > 0) sink.write(text.data() + offset, n);
      return true;
    };
    return p;
  };
  const std::string streamed = "streamed content longer than one read of seven bytes";
  struct Row {
    const char* name;
    FormParts parts;
    bool with_provider;
    // Pieces that must occur somewhere in the raw body; their order is not checked.
    std::vector<std::string> expected;
  } rows[] = {
      {"parts",
       {{"field", "value 1", "", "text/plain"}, {"file", std::string("bin\0ary", 7), "f.txt", ""}},
       false,
       {"name=\"field\"", "value 1", "name=\"file\"; filename=\"f.txt\"", std::string("bin\0ary", 7)}},
      {"providers only", {}, true, {"name=\"streamed\"; filename=\"s.bin\"", streamed}},
      {"both", {{"field", "v", "", ""}}, true, {"name=\"field\"", "name=\"streamed\"", streamed}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HttpClient client(Url("/m"));
    FormPartProviders providers;
    if (row.with_provider) providers.push_back(provider(streamed));
    const Result result = client.Post(Headers(), row.parts, std::move(providers), nullptr, nullptr);
    EXPECT_EQ(result.code, 0);
    const CapturedRequest req = LastRequest();
    // rfind with position 0 can match only at the start, so this is a prefix test; the boundary
    // after it is not known beforehand.
    EXPECT_EQ(req.Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    EXPECT_EQ(req.HeaderCount("Expect"), 0u);
    for (const std::string& piece : row.expected) EXPECT_NE(req.body.find(piece), std::string::npos) << piece;
  }
}

// Two interim replies, 100 and 103, come before the real one. Status and headers must be those of
// the final 200; Link is the header a 103 usually carries, so finding it would mean interim
// headers had leaked in.
TEST_P(HttpClientTest, InterimAnswersGiveTheFinalStatusAndHeaders) {
  Reply r = Body("final");
  r.interim = {100, 103};
  r.headers = {{"X-Final", "yes"}};
  server_->Static("/i", r);
  HttpClient client(Url("/i"));
  const Result result = client.Get();
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.response.status, 200);
  EXPECT_EQ(result.response.GetHeaderValue("x-final"), "yes");
  EXPECT_FALSE(result.response.HasHeader("Link"));
  EXPECT_EQ(result.response.body, "final");
}

// A 404 is a completed transfer with code 0. Status and code are independent: a stall or reset
// after the headers keeps status 200 beside its error code, while a connection closed without a
// reply leaves -1. Where several codes are listed, the way the broken connection shows itself may
// vary, for instance between plain and TLS runs.
TEST_P(HttpClientTest, OutcomesComeBackAsCodes) {
  Reply stall = Body(std::string(4096, 's'));
  stall.fault = Fault::kStallAfterHeaders;
  Reply reset = Body(std::string(200000, 'r'));
  reset.fault = Fault::kResetMidBody;
  Reply none;
  none.fault = Fault::kCloseWithoutReply;
  server_->Static("/stall", stall);
  server_->Static("/reset", reset);
  server_->Static("/none", none);
  server_->Static("/missing-page", Body("no such page", 404));
  struct Row {
    const char* path;
    std::vector<int> codes;  // any of these
    int status;
  } rows[] = {
      {"/missing-page", {CURLE_OK}, 404},
      {"/none", {CURLE_GOT_NOTHING, CURLE_RECV_ERROR, CURLE_SSL_CONNECT_ERROR}, -1},
      {"/stall", {CURLE_OPERATION_TIMEDOUT}, 200},
      {"/reset", {CURLE_PARTIAL_FILE, CURLE_RECV_ERROR}, 200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    HttpClient client(Url(row.path));
    // This limit is what ends the stalled reply, so that row takes about 1.5 s.
    client.SetTimeoutMs(1500);
    const Result result = client.Get();
    EXPECT_NE(std::find(row.codes.begin(), row.codes.end(), result.code), row.codes.end()) << result.code;
    EXPECT_EQ(result.response.status, row.status);
  }
}

// Refusing the first piece must stop the transfer: some bytes have arrived, but fewer than the
// 300000 on offer.
TEST_P(HttpClientTest, ReceiverAnsweringFalseEndsWithWriteError) {
  server_->Static("/big", Body(std::string(300000, 'x')));
  HttpClient client(Url("/big"));
  size_t got = 0;
  const Result result = client.Get([&](const char*, size_t n) {
    got += n;
    return false;
  });
  EXPECT_EQ(result.code, CURLE_WRITE_ERROR);
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, 300000u);
}

TEST_P(HttpClientTest, ResumeAndRangesAgainstTheServer) {
  Reply r = Body("0123456789abcdefghij");
  r.ranges = true;
  server_->Static("/r", r);
  struct Row {
    int64_t resume;
    int status;
    std::string body;
  } rows[] = {{10, 206, "abcdefghij"}, {19, 206, "j"}, {25, 416, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.resume);
    HttpClient client(Url("/r"));
    client.SetResumeFrom(row.resume);
    const Result result = client.Get();
    EXPECT_EQ(result.response.status, row.status);
    if (row.status == 206) {
      EXPECT_EQ(result.code, 0);
      EXPECT_EQ(result.response.body, row.body);
      EXPECT_EQ(result.response.GetHeaderValue("Content-Range"), "bytes " + std::to_string(row.resume) + "-19/20");
    } else {
      EXPECT_EQ(result.response.GetHeaderValue("Content-Range"), "bytes */20");
    }
    // The range is left open at its end, such as "bytes=10-", because the client does not know the
    // size.
    EXPECT_EQ(LastRequest().Header("Range"), "bytes=" + std::to_string(row.resume) + "-");
  }
}

TEST_P(HttpClientTest, ProgressFollowsATrickleAndSkipsTheEnd) {
  // 4000 bytes in pieces of 500, 20 ms apart, make eight pieces, which leaves time for progress
  // calls between them.
  Reply r = Body(std::string(4000, 't'));
  r.trickle_bytes = 500;
  r.trickle_delay_ms = 20;
  server_->Static("/slow", r);
  HttpClient client(Url("/slow"));
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  const Result result = client.Get([&](uint64_t c, uint64_t t) { calls.emplace_back(c, t); });
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.response.body.size(), 4000u);
  ASSERT_FALSE(calls.empty());
  uint64_t last = 0;
  for (const auto& [current, total] : calls) {
    EXPECT_EQ(total, 4000u);
    // Strictly less: a call reporting 4000 of 4000 would fail, as completion is not announced
    // through progress. Equal values in a row are allowed.
    EXPECT_LT(current, total);
    EXPECT_GE(current, last);
    last = current;
  }
  EXPECT_GT(last, 0u);
}

// The POST comes first so that its method, X-Post header and body would show up in the GET if the
// handle kept them.
TEST_P(HttpClientTest, OneClientServesCallsFromAResetHandle) {
  server_->Static("/s", Body("same"));
  HttpClient client(Url("/s"));
  ASSERT_EQ(client.Post(Headers{{"X-Post", "1"}}, std::string("body"), "text/plain").code, 0);
  const Result second = client.Get();
  EXPECT_EQ(second.code, 0);
  EXPECT_EQ(second.response.body, "same");
  const CapturedRequest req = LastRequest();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.HeaderNames(), (std::vector<std::string>{"Host", "Accept"}));
  EXPECT_EQ(req.body, "");
}

// Bool() supplies false and true, and TlsName turns them into the suffixes "Http" and "Https".
INSTANTIATE_TEST_SUITE_P(Transports, HttpClientTest, ::testing::Bool(), TlsName);

}  // namespace
}  // namespace async_http_client
