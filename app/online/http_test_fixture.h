// Loopback HTTP and HTTPS servers for the client tests, with a CA made for the run.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/online/curl_client.h"
#include "app/online/testing/loopback_server.h"
#include "app/online/testing/test_pki.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"

namespace async_http_client {

using sarnovel::online_testing::CapturedRequest;
using sarnovel::online_testing::LoopbackServer;
using sarnovel::online_testing::Reply;

// The CA and its file are made once per test binary; each test gets fresh servers.
struct TestPki {
  static const TestPki& Get();
  TestPki();
  sarnovel::online_testing::TestCa ca;
  sarnovel::online_testing::CertifiedKey loopback;    // 127.0.0.1 and localhost
  sarnovel::online_testing::CertifiedKey other_host;  // other.example.test only
  std::string ca_file;
  sarnovel::platform::testing::TempTree tree;
};

// Parameter: true runs the test over TLS with the test CA as the process's CA bundle.
class HttpFixture : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override;
  void TearDown() override;
  bool tls() const { return GetParam(); }
  std::string Url(const std::string& path) const { return server_->Url(path); }
  CapturedRequest LastRequest() const;

  std::unique_ptr<LoopbackServer> server_;
};

std::string TlsName(const ::testing::TestParamInfo<bool>& info);

// UTF-8 test text as the UTF-16 text the product's interfaces take.
std::u16string W(const std::string& s);

// A reply of `status` carrying `body`.
Reply Body(std::string body, int status = 200);

// The requests `server` has received for `path`, oldest first.
std::vector<CapturedRequest> RequestsTo(const LoopbackServer& server, const std::string& path);

// The fields of an application/x-www-form-urlencoded body; "%XX" is decoded where two hex
// digits follow, anything else is kept as it stands.
std::map<std::string, std::string> ParseForm(const std::string& body);

// The product's settings file in a temporary home: while this lives, the folder lookups see
// `tree` as the home with "cfg" as the configuration folder, and the product's config.ini is
// "cfg/OvBrevaloTessin/config.ini" there.
class ProductSettingsForTest {
 public:
  explicit ProductSettingsForTest(sarnovel::platform::testing::TempTree& tree);
  ProductSettingsForTest(const ProductSettingsForTest&) = delete;
  ProductSettingsForTest& operator=(const ProductSettingsForTest&) = delete;

  // Writes one key of [Online]; a null value removes it.
  void Set(const char16_t* key, const char16_t* value) const;
  void Set(const char16_t* key, const std::u16string& value) const { Set(key, value.c_str()); }
  const std::u16string& ini() const { return ini_; }

 private:
  std::u16string ini_;
  std::optional<sarnovel::platform::testing::ScopedFolders> folders_;
};

// One loopback HTTPS server with the test CA's 127.0.0.1 certificate, and a temporary tree.
// With `process_ca` the test CA is the process's CA bundle for the test; without it the code
// under test must find the CA some other way.
class LoopbackHttpsTest : public ::testing::Test {
 protected:
  explicit LoopbackHttpsTest(bool process_ca = true) : process_ca_(process_ca) {}
  void SetUp() override;
  void TearDown() override;
  std::vector<CapturedRequest> RequestsTo(const std::string& path) const {
    return async_http_client::RequestsTo(*server_, path);
  }

  sarnovel::platform::testing::TempTree tree_;
  std::unique_ptr<LoopbackServer> server_;

 private:
  bool process_ca_;
};

}  // namespace async_http_client
