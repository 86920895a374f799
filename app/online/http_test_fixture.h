// Loopback HTTP and HTTPS servers for the client tests, with a CA made for the run.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/online/curl_client.h"
#include "app/online/testing/loopback_server.h"
#include "app/online/testing/test_pki.h"
#include "platform/sys/temp_tree_for_test.h"

namespace async_http_client {

using sarnovel::online_testing::CapturedRequest;
using sarnovel::online_testing::LoopbackServer;
using sarnovel::online_testing::Reply;

// The CA and its file are made once per test binary; each test gets fresh servers.
struct TestPki {
  static const TestPki& Get();
  sarnovel::online_testing::TestCa ca;
  sarnovel::online_testing::CertifiedKey loopback;    // 127.0.0.1 and localhost
  sarnovel::online_testing::CertifiedKey other_host;  // other.example.test only
  std::string ca_file;
  sarnovel::platform::TempTree tree;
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

}  // namespace async_http_client
