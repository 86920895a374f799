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

#include "app/foundation/base/text_convert.h"
#include "app/online/http_test_fixture.h"
#include "app/online/product_facts.h"
#include "platform/sys/debug_output.h"

extern char** environ;

namespace sarnovel {
namespace {

using async_http_client::LoopbackHttpsTest;
using async_http_client::ParseForm;
using async_http_client::ProductSettingsForTest;
using async_http_client::Reply;
using async_http_client::TestPki;
using async_http_client::W;

// The report host's CA comes from the settings, not from the process.
class DumpCatchTest : public LoopbackHttpsTest {
 protected:
  // The server's certificate is not trusted process-wide, so a report gets through just when the
  // upload takes its CA from the CaFile setting.
  DumpCatchTest() : LoopbackHttpsTest(/*process_ca=*/false) {}
  void SetUp() override {
    LoopbackHttpsTest::SetUp();
    // A failed assertion in the base SetUp returns from that function alone; without this check
    // the lines below would go on with a server that may not exist.
    if (HasFatalFailure()) return;
    Reply ok;
    ok.body = "received";
    server_->Static("/crash/DoLoadLog.php", ok);
    Reply stall;
    stall.body = "x";
    stall.fault = Reply::Fault::kStallAfterHeaders;
    server_->Static("/stall/DoLoadLog.php", stall);
    Set(u"CaFile", W(TestPki::Get().ca_file));
    // Holds both separators of form data. Sent unescaped, it would split into uid "user" and a
    // further field id "42", which the field count of 4 and the uid check would catch.
    Set(u"UserId", u"user&id=42");
  }
  void TearDown() override {
    // The sink set by InProcessRules captures a local of that test, so it must not stay in place
    // after it.
    platform::SetDebugOutputSinkForTesting(nullptr);
    LoopbackHttpsTest::TearDown();
  }
  void Set(const char16_t* key, const std::u16string& value) { settings_.Set(key, value); }
  // Runs the child; returns its wait status.
  int RunChild(const std::string& mode, const std::string& timeout_ms = "") {
    // The child's whole environment; nothing is inherited. The configuration paths point into the
    // test's tree, and the sanitizers' own signal handlers are off so that the module's handler
    // sees the crash and the child dies of the signal itself.
    std::vector<std::string> env_s = {"XDG_CONFIG_HOME=" + tree_.Path("cfg"), "HOME=" + tree_.root(),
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
    // WIFSIGNALED does not take -1 for a death by signal, so a child that could not be started
    // fails the caller's assertion.
    if (posix_spawn(&pid, DUMP_CATCH_CHILD, nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }

  ProductSettingsForTest settings_{tree_};
};

TEST_F(DumpCatchTest, CrashReachesTheReportHostOnceAndTheChildDies) {
  Set(u"ReportHostUrl", W(server_->Url("/crash")));  // no trailing '/'
  const int status = RunChild("segv");
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const auto posts = RequestsTo("/crash/DoLoadLog.php");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  const auto fields = ParseForm(posts[0].body);
  EXPECT_EQ(fields.size(), 4u);
  const std::string& exception = fields.at("exception");
  // rfind with position 0 tests for a prefix. The module's text and the record's summary are
  // joined without a separator, and the prefix ends at SysName, whose value depends on the
  // machine.
  EXPECT_EQ(exception.rfind("dornquil caught signal 11 (SEGV)ExceptionCode:0xc0000005,ExceptionFlags:0x00000000,"
                            "SysName:",
                            0),
            0u)
      << exception;
  // Two parameters, as the module's handler fills in an access kind and the fault address for
  // SIGSEGV.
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
  // These 11.5 s lie below the module's 45 s alarm, so the upload's own time-out of 1.5 s must
  // have ended the wait. The alarm would also have killed the child with SIGALRM instead of
  // SIGABRT.
  EXPECT_LT(took, std::chrono::milliseconds(1500 + 10000));
  EXPECT_EQ(RequestsTo("/stall/DoLoadLog.php").size(), 1u);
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
    const size_t before = RequestsTo("/crash/DoLoadLog.php").size();
    CBLLDumpCatchUpload upload;
    upload.SetIdentity("9.9", "old", "old");
    EXPECT_EQ(upload.DumpCatch(nullptr, "module text"), 1);
    EXPECT_EQ(upload.DumpCatch(nullptr, "again"), 1);  // a second call sends nothing
    // Compared after both calls, so it also shows that the second one printed nothing. The plain
    // http address gives the same message as no address at all.
    EXPECT_EQ(debug, row.debug);
    const auto posts = RequestsTo("/crash/DoLoadLog.php");
    // Counts posts to "/crash" alone: the 404 row does reach the server, at another path, and
    // still expects 0 here.
    ASSERT_EQ(posts.size() - before, row.posts);
    if (row.posts == 1) {
      const auto fields = ParseForm(posts.back().body);
      EXPECT_EQ(fields.at("exception"), "module text");  // no record: the text alone
      EXPECT_EQ(fields.at("vform"), "2.0.5");            // the facts replace SetIdentity's values
      EXPECT_EQ(upload.Fields().at("uid"), "user&id=42");
    }
  }
}

TEST(DumpCatchText, ExceptionSummaryAndAddress) {
  // The address is padded to 16 digits in upper case, the other numbers to 8 digits in lower case.
  EXPECT_EQ(FormatExceptionRecord(0xC0000005, 1, "Linux", reinterpret_cast<void*>(0xABCDEF), 2),
            "ExceptionCode:0xc0000005,ExceptionFlags:0x00000001,SysName:Linux,ExceptionAddress:0x0000000000ABCDEF,"
            "NumberParameters:0x00000002\n\n\n");
}

}  // namespace
}  // namespace sarnovel
