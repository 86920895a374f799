#include "app/online/http_test_fixture.h"

namespace async_http_client {

const TestPki& TestPki::Get() {
  static const TestPki* pki = [] {
    auto* p = new TestPki;
    p->loopback = p->ca.Issue({"localhost"}, {"127.0.0.1"});
    p->other_host = p->ca.Issue({"other.example.test"}, {});
    p->ca_file = p->tree / "ca.pem";
    p->ca.WriteCertificate(p->ca_file);
    return p;
  }();
  return *pki;
}

void HttpFixture::SetUp() {
  const TestPki& pki = TestPki::Get();
  ASSERT_TRUE(pki.ca.ok());
  ASSERT_TRUE(pki.loopback.certificate);
  server_ = std::make_unique<LoopbackServer>(tls() ? &pki.loopback : nullptr);
  ASSERT_TRUE(server_->ok());
  SetProcessCaFile(pki.ca_file);
}

void HttpFixture::TearDown() {
  if (server_) server_->Stop();
  SetProcessCaFile(std::nullopt);
}

CapturedRequest HttpFixture::LastRequest() const {
  const auto requests = server_->Requests();
  return requests.empty() ? CapturedRequest{} : requests.back();
}

std::string TlsName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Https" : "Http"; }

}  // namespace async_http_client
