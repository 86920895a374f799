/*
 * Sets up and takes down what the client tests share: a test CA, a loopback server per test, and a
 * settings file in a temporary home. SetUp starts the server and then makes the test CA the
 * process's CA bundle; TearDown undoes both, since that bundle is process-wide and would otherwise
 * reach the next test. The remaining functions read back what a server captured.
 */
#include "app/online/http_test_fixture.h"

#include "platform/sys/private_profile.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"

namespace async_http_client {

TestPki::TestPki() {
  // The members, tree included, are already built when this body runs, so the folder for the CA
  // file exists.
  loopback = ca.Issue({"localhost"}, {"127.0.0.1"});
  other_host = ca.Issue({"other.example.test"}, {});
  ca_file = tree.Path("ca.pem");
  ca.WriteCertificate(ca_file);
}

const TestPki& TestPki::Get() {
  static const TestPki pki;  // ends with the process, taking its folder along
  return pki;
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
  // TearDown also runs after a failed assertion in SetUp, when there may be no server yet.
  if (server_) server_->Stop();
  SetProcessCaFile(std::nullopt);
}

CapturedRequest HttpFixture::LastRequest() const {
  const auto requests = server_->Requests();
  // The newest request is last; with none received, an empty one is returned instead of calling
  // back() on an empty list.
  return requests.empty() ? CapturedRequest{} : requests.back();
}

std::string TlsName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Https" : "Http"; }

std::u16string W(const std::string& s) { return sarnovel::platform::Utf8ToUtf16Lossless(s); }

Reply Body(std::string body, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

std::vector<CapturedRequest> RequestsTo(const LoopbackServer& server, const std::string& path) {
  std::vector<CapturedRequest> out;
  for (CapturedRequest& r : server.Requests()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

namespace {

// Gives 0 to 15, or -1 for a character that is not a hex digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::map<std::string, std::string> ParseForm(const std::string& body) {
  std::map<std::string, std::string> out;
  size_t i = 0;
  // "<=" lets an empty last piece through, so an empty body, or one ending in '&', gives an entry
  // with an empty name. The loop ends once i is size + 1.
  while (i <= body.size()) {
    const size_t amp = std::min(body.find('&', i), body.size());
    const std::string pair = body.substr(i, amp - i);
    const size_t eq = pair.find('=');
    const std::string raw = eq == std::string::npos ? "" : pair.substr(eq + 1);
    std::string value;
    for (size_t k = 0; k < raw.size(); ++k) {
      // Both digits must lie inside the text, so a trailing "%4" stays as it is. "%2F" gives 2 *
      // 16 + 15 = 47, which is '/'.
      const int hi = raw[k] == '%' && k + 2 < raw.size() ? HexDigit(raw[k + 1]) : -1;
      const int lo = hi >= 0 ? HexDigit(raw[k + 2]) : -1;
      if (lo >= 0) {
        value += static_cast<char>(hi * 16 + lo);
        k += 2;
      } else {
        value += raw[k];
      }
    }
    // Without '=' the whole piece is the name and the value is empty; a repeated name keeps its
    // last value.
    out[pair.substr(0, eq)] = value;
    i = amp + 1;
  }
  return out;
}

ProductSettingsForTest::ProductSettingsForTest(sarnovel::platform::testing::TempTree& tree) {
  sarnovel::platform::FolderInputs inputs;
  inputs.home = tree.root();
  inputs.xdg_config_home = tree.Folder("cfg");
  tree.Folder("cfg/OvBrevaloTessin");
  ini_ = W(tree.Path("cfg/OvBrevaloTessin/config.ini"));
  // Done last, when the folders exist; from here until this object is destroyed the lookups are
  // redirected.
  folders_.emplace(inputs);
}

void ProductSettingsForTest::Set(const char16_t* key, const char16_t* value) const {
  sarnovel::platform::WritePrivateProfileStringW(u"Online", key, value, ini_.c_str());
}

void LoopbackHttpsTest::SetUp() {
  const TestPki& pki = TestPki::Get();
  server_ = std::make_unique<LoopbackServer>(&pki.loopback);
  ASSERT_TRUE(server_->ok());
  // TearDown tests the same flag, so a test that opted out never touches the process's bundle.
  if (process_ca_) SetProcessCaFile(pki.ca_file);
}

void LoopbackHttpsTest::TearDown() {
  if (server_) server_->Stop();
  if (process_ca_) SetProcessCaFile(std::nullopt);
}

}  // namespace async_http_client
