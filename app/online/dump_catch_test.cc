// The crash report: a child program crashes under the crash-catch module's stand-in and its
// report reaches a loopback HTTPS report host.
#include "app/online/dump_catch_upload.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/foundation/text_convert.h"
#include "app/online/http_test_fixture.h"
#include "app/online/product_facts.h"
#include "platform/sys/debug_output.h"
#include "platform/sys/private_profile.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"

extern char** environ;

namespace sarnovel {
namespace {

using async_http_client::CapturedRequest;
using async_http_client::LoopbackServer;
using async_http_client::Reply;
using async_http_client::TestPki;
using platform::TempTree;

std::u16string W(const std::string& s) { return platform::Utf8ToUtf16Lossless(s); }

std::map<std::string, std::string> Form(const std::string& body) {
  std::map<std::string, std::string> out;
  size_t i = 0;
  while (i <= body.size()) {
    const size_t amp = std::min(body.find('&', i), body.size());
    const std::string pair = body.substr(i, amp - i);
    const size_t eq = pair.find('=');
    std::string value;
    for (size_t k = eq + 1; eq != std::string::npos && k < pair.size(); ++k) {
      if (pair[k] == '%' && k + 2 < pair.size()) {
        value += static_cast<char>(std::stoi(pair.substr(k + 1, 2), nullptr, 16));
        k += 2;
      } else {
        value += pair[k];
      }
    }
    out[pair.substr(0, eq)] = value;
    i = amp + 1;
  }
  return out;
}

class DumpCatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TestPki& pki = TestPki::Get();
    server_ = std::make_unique<LoopbackServer>(&pki.loopback);
    ASSERT_TRUE(server_->ok());
    Reply ok;
    ok.body = "received";
    server_->Static("/crash/DoLoadLog.php", ok);
    Reply stall;
    stall.body = "x";
    stall.fault = Reply::Fault::kStallAfterHeaders;
    server_->Static("/stall/DoLoadLog.php", stall);
    tree_.MakeDir("cfg");
    tree_.MakeDir("cfg/OvBrevaloTessin");
    ini_ = W(tree_ / "cfg/OvBrevaloTessin/config.ini");
    Set(u"CaFile", W(pki.ca_file));
    Set(u"UserId", u"user&id=42");
    platform::FolderInputs inputs;
    inputs.home = tree_.path();
    inputs.xdg_config_home = tree_ / "cfg";
    platform::SetFolderInputsForTesting(inputs);
  }
  void TearDown() override {
    platform::SetFolderInputsForTesting(std::nullopt);
    platform::SetDebugOutputSinkForTesting(nullptr);
    server_->Stop();
  }
  void Set(const char16_t* key, const std::u16string& value) {
    platform::WritePrivateProfileStringW(u"Online", key, value.c_str(), ini_.c_str());
  }
  std::vector<CapturedRequest> Posts(const std::string& path) const {
    std::vector<CapturedRequest> out;
    for (const auto& r : server_->Requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
  // Runs the child; returns its wait status.
  int RunChild(const std::string& mode, const std::string& timeout_ms = "") {
    std::vector<std::string> env_s = {"XDG_CONFIG_HOME=" + tree_ / "cfg", "HOME=" + tree_.path(),
                                      "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                                      "handle_abort=0:detect_leaks=0",
                                      "UBSAN_OPTIONS=print_stacktrace=0", "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args_s = {DUMP_CATCH_CHILD, mode};
    if (!timeout_ms.empty()) args_s.push_back(timeout_ms);
    std::vector<char*> argv;
    for (auto& a : args_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, DUMP_CATCH_CHILD, nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }

  TempTree tree_;
  std::u16string ini_;
  std::unique_ptr<LoopbackServer> server_;
};

TEST_F(DumpCatchTest, CrashReachesTheReportHostOnceAndTheChildDies) {
  Set(u"ReportHostUrl", W(server_->Url("/crash")));  // no trailing '/'
  const int status = RunChild("segv");
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const auto posts = Posts("/crash/DoLoadLog.php");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  const auto fields = Form(posts[0].body);
  EXPECT_EQ(fields.size(), 4u);
  const std::string& exception = fields.at("exception");
  EXPECT_EQ(exception.rfind("dornquil caught signal 11 (SEGV)ExceptionCode:0xc0000005,ExceptionFlags:0x00000000,"
                            "SysName:",
                            0),
            0u)
      << exception;
  EXPECT_NE(exception.find(",NumberParameters:0x00000002\n\n\n"), std::string::npos) << exception;
  EXPECT_NE(exception.find(",ExceptionAddress:0x"), std::string::npos);
  EXPECT_EQ(fields.at("mcode"), WideToUtf8(MachineCode()));
  EXPECT_EQ(fields.at("uid"), "user&id=42");
  EXPECT_EQ(fields.at("vform"), "2.0.5");
}

TEST_F(DumpCatchTest, StalledHostCannotHoldTheCrashingProcess) {
  Set(u"ReportHostUrl", W(server_->Url("/stall/")));
  const auto start = std::chrono::steady_clock::now();
  const int status = RunChild("abort", "1500");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_LT(took, std::chrono::milliseconds(1500 + 10000));
  EXPECT_EQ(Posts("/stall/DoLoadLog.php").size(), 1u);
}

TEST_F(DumpCatchTest, InProcessRules) {
  std::vector<std::string> debug;
  platform::SetDebugOutputSinkForTesting([&](std::u16string_view t) { debug.push_back(WideToUtf8(t)); });
  struct Row {
    const char* name;
    std::string host;
    std::vector<std::string> debug;
    size_t posts;
  } rows[] = {
      {"no host", "", {"[DumpCatch] configured upload URL is empty\n"}, 0},
      {"http host", "http://127.0.0.1:1/", {"[DumpCatch] configured upload URL is empty\n"}, 0},
      {"https host", server_->Url("/crash/"), {"[DumpCatch] upload ok\n"}, 1},
      {"host answering 404", server_->Url("/elsewhere/"), {"HTTP 404\n[DumpCatch] upload failed\n"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    debug.clear();
    Set(u"ReportHostUrl", W(row.host));
    const size_t before = Posts("/crash/DoLoadLog.php").size();
    CBLLDumpCatchUpload upload;
    upload.SetIdentity("9.9", "old", "old");
    EXPECT_EQ(upload.DumpCatch(nullptr, "module text"), 1);
    EXPECT_EQ(upload.DumpCatch(nullptr, "again"), 1);  // a second call sends nothing
    EXPECT_EQ(debug, row.debug);
    const auto posts = Posts("/crash/DoLoadLog.php");
    ASSERT_EQ(posts.size() - before, row.posts);
    if (row.posts == 1) {
      const auto fields = Form(posts.back().body);
      EXPECT_EQ(fields.at("exception"), "module text");  // no record: the text alone
      EXPECT_EQ(fields.at("vform"), "2.0.5");            // the facts replace SetIdentity's values
      EXPECT_EQ(upload.Fields().at("uid"), "user&id=42");
    }
  }
}

TEST(DumpCatchText, ExceptionSummaryAndAddress) {
  EXPECT_EQ(FormatExceptionRecord(0xC0000005, 1, "Linux", reinterpret_cast<void*>(0xABCDEF), 2),
            "ExceptionCode:0xc0000005,ExceptionFlags:0x00000001,SysName:Linux,ExceptionAddress:0x0000000000ABCDEF,"
            "NumberParameters:0x00000002\n\n\n");
}

}  // namespace
}  // namespace sarnovel
