// TLS verification is always on, and only http and https are spoken.
#include <gtest/gtest.h>

#include "app/online/async_http_client.h"
#include "app/online/http_client.h"
#include "app/online/http_test_fixture.h"

namespace async_http_client {
namespace {

class TlsTest : public ::testing::Test {
 protected:
  // The CA file setting is process-wide, so it is unset after each test to keep one test's trust
  // out of the next.
  void TearDown() override { SetProcessCaFile(std::nullopt); }
  const TestPki& pki_ = TestPki::Get();
};

Reply Hello() {
  Reply r;
  r.body = "hello";
  return r;
}

// Each row goes through the blocking client twice and the asynchronous client once, and all must
// agree. The last two rows fail for different reasons: one lacks the test CA, the other has it but
// meets a certificate for another host.
TEST_F(TlsTest, TestCaVerifiesAndOtherTrustFails) {
  LoopbackServer good(&pki_.loopback);
  LoopbackServer wrong_name(&pki_.other_host);
  ASSERT_TRUE(good.ok() && wrong_name.ok());
  good.Static("/", Hello());
  wrong_name.Static("/", Hello());
  struct Row {
    const char* name;
    LoopbackServer* server;
    std::string host;
    std::string ca_file;  // empty: the system bundle
    bool ok;
  } rows[] = {
      {"test CA, address in the certificate", &good, "127.0.0.1", pki_.ca_file, true},
      {"test CA, name in the certificate", &good, "localhost", pki_.ca_file, true},
      {"system bundle", &good, "127.0.0.1", "", false},
      {"certificate for another host", &wrong_name, "127.0.0.1", pki_.ca_file, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set before either client is created, so both run under this row's trust.
    SetProcessCaFile(row.ca_file);
    HttpClient client(row.server->Url("/", row.host));
    for (int call = 0; call < 2; ++call) {  // a later call starts from a reset handle
      SCOPED_TRACE(call);
      const Result result = client.Get();
      if (row.ok) {
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.response.body, "hello");
      } else {
        EXPECT_EQ(result.code, CURLE_PEER_FAILED_VERIFICATION);
        // Verification fails during the handshake, before any HTTP answer, so the status keeps its
        // -1.
        EXPECT_EQ(result.response.status, -1);
      }
    }
    CurlMultiLoop loop;
    // Neither expected outcome is -1, so a callback that is never called fails the row.
    int code = -1;
    auto async = std::make_shared<AsyncHttpClient>(&loop, row.server->Url("/", row.host));
    async->Get();
    // Attached after Get but before Run: the test relies on results being delivered from the loop.
    async->SetCallback([&](const std::shared_ptr<const AsyncHttpClient>&, const Result& r) { code = r.code; });
    loop.Run();
    EXPECT_EQ(code, row.ok ? 0 : CURLE_PEER_FAILED_VERIFICATION);
  }
}

TEST_F(TlsTest, SetCaFileAndHandleResetKeepVerification) {
  LoopbackServer server(&pki_.loopback);
  ASSERT_TRUE(server.ok());
  server.Static("/", Hello());
  // The process setting selects the system bundle, so the first call must fail; the client's own
  // file then overrides it, and an empty one brings the failure back.
  SetProcessCaFile(std::string());
  HttpClient client(server.Url("/"));
  EXPECT_EQ(client.Get().code, CURLE_PEER_FAILED_VERIFICATION);
  client.SetCaFile(pki_.ca_file);
  EXPECT_EQ(client.Get().code, 0);
  client.Handle().Reset();  // the reset keeps the chosen bundle and verification
  EXPECT_EQ(client.Get().code, 0);
  client.SetCaFile("");
  EXPECT_EQ(client.Get().code, CURLE_PEER_FAILED_VERIFICATION);
}

// Tries to reach a local file in two ways, directly by URL and through a redirect.
TEST_F(TlsTest, OnlyHttpAndHttpsAreSpoken) {
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  Reply to_file;
  to_file.status = 302;
  to_file.headers = {{"Location", "file:///etc/hostname"}};
  server.Static("/to-file", to_file);
  {
    HttpClient client("file:///etc/hostname");
    const Result result = client.Get();
    EXPECT_EQ(result.code, CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_EQ(result.response.body, "");
  }
  {
    // The clients never follow redirects themselves; a caller that turns following on
    // still cannot be led to another protocol.
    HttpClient client(server.Url("/to-file"));
    client.Handle().SetOption(CURLOPT_FOLLOWLOCATION, 1L);
    std::string body;
    internal::CurlHandle& h = client.Handle();
    h.SetOption(CURLOPT_URL, server.Url("/to-file").c_str());
    // Discards the body. Returning the full size tells libcurl that all of it was accepted; a
    // smaller count would end the transfer with a write error and mask the expected code. The plus
    // sign makes the lambda a plain function pointer.
    h.SetOption(
        CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    EXPECT_EQ(h.Perform(), CURLE_UNSUPPORTED_PROTOCOL);
    // A plain call of the client reports the redirect without following it.
    const Result result = client.Get();
    // The code reports the transfer, not the HTTP status, so a 302 still gives 0. The follow
    // option set on the handle above must not carry into this call.
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.response.status, 302);
    EXPECT_EQ(result.response.location, "file:///etc/hostname");
  }
}

}  // namespace
}  // namespace async_http_client
