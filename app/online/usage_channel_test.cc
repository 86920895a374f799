// Usage records through the real channel to a loopback HTTPS report host.
#include "app/online/usage_channel.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include <chrono>
#include <thread>

#include "app/foundation/base/text_convert.h"
#include "app/foundation/formats/base64.h"
#include "app/foundation/formats/json_node.h"
#include "app/online/analytics_tracker.h"
#include "app/online/http_test_fixture.h"
#include "app/online/usage_record.h"

namespace sarnovel {
namespace {

using async_http_client::CapturedRequest;
using async_http_client::LoopbackHttpsTest;
using async_http_client::LoopbackServer;
using async_http_client::ParseForm;
using async_http_client::ProductSettingsForTest;
using async_http_client::Reply;
using async_http_client::TestPki;
using async_http_client::W;
using Clock = std::chrono::steady_clock;

// Long enough to search for: the tests use it both to recompute signatures and to show that it
// never appears in a record.
constexpr char kUsageKey[] = "usage-channel-key";

// Runs the process's own channel against a loopback HTTPS server that answers /report/usage. The
// settings live in the test's tree, and the channel is found through them, as in the program.
class UsageChannelTest : public LoopbackHttpsTest {
 protected:
  void SetUp() override {
    LoopbackHttpsTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it must be tested
    // before server_ is used.
    if (HasFatalFailure()) return;
    Reply ok;
    ok.body = "{\"code\":0}";
    server_->Static("/report/usage", ok);
  }
  void TearDown() override {
    if (server_) {
      WaitForRecords(0);  // lets earlier records settle
      // The process's channel outlives the fixture, so it must not go on pointing at a server that
      // is about to disappear.
      Set(u"UsageChannelId", nullptr);
      ConfigureUsageReporter();  // leaves the process's channel not ready
    }
    LoopbackHttpsTest::TearDown();
  }
  void Set(const char16_t* key, const char16_t* value) { settings_.Set(key, value); }
  void ConfigureChannel(const char16_t* report_switch) {
    Set(u"UsageChannelId", u"chan-7");
    Set(u"UsageChannelKey", W(kUsageKey).c_str());
    // The address ends in a slash, so Deliver adds just "usage" and reaches the path served in
    // SetUp.
    Set(u"ReportHostUrl", W(server_->Url("/report/")).c_str());
    Set(u"ReportSwitch", report_switch);
  }
  // The records that reached the host, waiting until there are `n` (bounded).
  std::vector<std::map<std::string, std::string>> WaitForRecords(size_t n) {
    std::vector<std::map<std::string, std::string>> forms;
    // At most 1000 rounds of 10 ms, about ten seconds. On running out it returns what has arrived,
    // and the caller's size check fails.
    for (int i = 0; i < 1000; ++i) {
      // Each round rebuilds the list from the server's requests, so none is counted twice.
      forms.clear();
      for (const CapturedRequest& r : server_->Requests()) {
        if (r.path == "/report/usage") forms.push_back(ParseForm(r.body));
      }
      if (forms.size() >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return forms;
  }

  ProductSettingsForTest settings_{tree_};
};

// Seven tracker calls must give eight records, in the order of the calls. Position is compared
// directly, which works because a single sender posts one record after another.
TEST_F(UsageChannelTest, TrackerRunArrivesInOrder) {
  ConfigureChannel(u"1");
  int ids = 0;
  // A clock fixed at 5 and ids from a counter make the records repeatable: the first id asked for
  // with "scan" becomes "scan_1" in the exact text below.
  analytics::Tracker tracker(
      {"2.0.5", "098", "6.1.0"}, &SendAnalyticsEvent, [] { return uint64_t{5}; },
      [&](const std::string& p) { return p + "_" + std::to_string(++ids); });
  tracker.BeginSession(u"");
  tracker.TrackFeaturePageView(0, "app_launch");
  tracker.TrackScanStart(1, 0, "scan_button");
  tracker.TrackScanComplete(1, 0);
  tracker.TrackActionStart(2, 0, 1, 10, "clean", "unknown");
  tracker.TrackActionComplete(2);
  tracker.EndSession();
  const std::vector<std::string> expected = {"app_launch",       "feature_page_view", "scan_start",     "scan_complete",
                                             "scan_result_view", "clean_start",       "clean_complete", "app_close"};
  const auto forms = WaitForRecords(expected.size());
  ASSERT_EQ(forms.size(), expected.size());
  for (size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    const auto& f = forms[i];
    EXPECT_EQ(f.at("category"), "1");
    EXPECT_EQ(f.at("channel"), "chan-7");
    const JsonNode record(f.at("record"));
    EXPECT_EQ(record.GetString("button"), expected[i]);
    EXPECT_EQ(record.GetString("window"), "MainWnd");
    EXPECT_EQ(record.GetString("type"), "process");
    EXPECT_EQ(record.GetObject("ext_data").GetString("event_type"), expected[i]);
    // The key signs the record and never travels.
    unsigned char mac[32];
    unsigned int len = 0;
    // Rebuilt from the received fields in the order Deliver signs them, so a change to any of the
    // four, or to their order, shows up as a different signature.
    const std::string signed_text =
        f.at("channel") + "\n" + f.at("category") + "\n" + f.at("time") + "\n" + f.at("record");
    // sizeof counts the closing zero byte, so one is taken off: the key is 17 bytes, the same as
    // the string that HmacHex gets.
    HMAC(EVP_sha256(), kUsageKey, sizeof kUsageKey - 1, reinterpret_cast<const unsigned char*>(signed_text.data()),
         signed_text.size(), mac, &len);
    std::string hex;
    for (unsigned k = 0; k < len; ++k) hex += "0123456789abcdef"[mac[k] >> 4], hex += "0123456789abcdef"[mac[k] & 15];
    EXPECT_EQ(f.at("sign"), hex);
    EXPECT_EQ(f.at("record").find(kUsageKey), std::string::npos);
  }
  // The exact line of the scan_start record.
  EXPECT_EQ(forms[2].at("record"),
            "{\"button\":\"scan_start\",\"ext_data\":{\"app_version\":\"2.0.5\",\"channel_id\":\"098\","
            "\"entry_point\":\"scan_button\",\"event_type\":\"scan_start\",\"feature_type\":\"junk_files\","
            "\"scan_id\":\"scan_1\",\"system_ver\":\"6.1.0\"},\"type\":\"process\",\"window\":\"MainWnd\"}");
  // libcurl can add "Expect: 100-continue" to larger posts and then wait for the server's consent;
  // no request here may carry it.
  for (const auto& r : server_->Requests()) EXPECT_EQ(r.HeaderCount("Expect"), 0u);
}

// Nine calls give eight records, and the indexes below depend on which call gives none.
TEST_F(UsageChannelTest, BuildersWithTheSwitchOn) {
  ConfigureChannel(u"1");
  ReportLoadPageFail(u"https://例子.test/页");
  // An empty window and, in the next call, a missing one are both filled with "MainWnd"; the
  // window "Other" after them is kept.
  ReportComments(u"{\"log_type\":\"7\",\"log_content\":{\"window\":\"\",\"k\":\"v\"}}", true);
  ReportComments(u"{\"log_type\":\"7\",\"log_content\":{\"k\":\"中\"}}", true);
  ReportComments(u"{\"log_type\":\"7\",\"log_content\":{\"window\":\"Other\"}}", true);
  // Text that does not parse gives no record, so the next call fills index 4.
  ReportComments(u"not json at all", true);
  // Valid JSON without log_content is still reported, with the record "null".
  ReportComments(u"{\"log_type\":\"8\"}", false);
  ReportPromotionClick(u"closepro");
  ReportInvitation(MakeEventPosition());
  ReportComments(u"{\"log_type\":\"9\",\"log_content\":\"plain text\"}", true);
  const auto forms = WaitForRecords(8);
  ASSERT_EQ(forms.size(), 8u);
  const std::string url = "https://例子.test/页";
  CBase64Ex b64;
  // The address is expected as Base64 of its UTF-8 bytes, which keeps the non-ASCII characters out
  // of the record.
  EXPECT_EQ(forms[0].at("category"), "3");
  EXPECT_EQ(forms[0].at("record"), "{\"button\":\"\",\"ext_data\":{\"describe\":\"load_web_page_fail\",\"url\":\"" +
                                       b64.Encode(url.data(), url.size()) +
                                       "\"},\"type\":\"process\",\"window\":\"\"}");
  EXPECT_EQ(forms[1].at("category"), "7");
  EXPECT_EQ(forms[1].at("record"), "{\"k\":\"v\",\"window\":\"MainWnd\"}");
  EXPECT_EQ(forms[2].at("record"), "{\"k\":\"中\",\"window\":\"MainWnd\"}");
  EXPECT_EQ(forms[3].at("record"), "{\"window\":\"Other\"}");
  EXPECT_EQ(forms[4].at("category"), "8");
  EXPECT_EQ(forms[4].at("record"), "null");
  EXPECT_EQ(forms[5].at("record"),
            "{\"button\":\"\",\"ext_data\":{\"event_type\":\"promotion_page\",\"trigger_position\":\"closepro\"},"
            "\"type\":\"click\",\"window\":\"MainWnd\"}");
  EXPECT_EQ(forms[6].at("record"),
            "{\"button\":\"\",\"ext_data\":{\"event_type\":\"invitation\",\"function_module\":\"other\"},"
            "\"type\":\"process\",\"window\":\"MainWnd\"}");
  // A string content is reported as it is, with no window filled into it.
  EXPECT_EQ(forms[7].at("category"), "9");
  EXPECT_EQ(forms[7].at("record"), "\"plain text\"");
}

// Runs the same calls twice, first with default settings and then with a complete channel whose
// switch is "0". Neither may queue a record or open a connection.
TEST_F(UsageChannelTest, NothingLeavesWithoutSettingsOrWithTheSwitchOff) {
  auto everything = [] {
    analytics::Tracker tracker(analytics::MakeDefaultTrackerConfig(), &SendAnalyticsEvent, nullptr,
                               &analytics::MakeTrackingId);
    tracker.BeginSession(u"");
    tracker.TrackScanStart(1, 0, "scan_button");
    tracker.EndSession();
    ReportLoadPageFail(u"https://h/p");
    ReportPromotionClick(u"closepro");
    ReportInvitation(MakeEventPosition());
    ReportComments(u"{\"log_type\":\"7\",\"log_content\":{}}", true);
  };
  // Only a queued record can ever leave: none is queued, so nothing is waited for.
  const uint64_t queued = UsageChannel::Instance().QueuedRecords();
  everything();  // default settings: no channel at all
  EXPECT_FALSE(ConfigureUsageReporter());
  ConfigureChannel(u"0");
  everything();  // a configured channel, reporting switched off
  EXPECT_FALSE(ConfigureUsageReporter());
  EXPECT_EQ(UsageChannel::Instance().QueuedRecords(), queued);
  EXPECT_EQ(server_->ConnectionCount(), 0u);
}

// Uses channels of its own, not the process's, so the count of sender threads starts at zero.
TEST(UsageChannel, ConfiguringAgainKeepsOneSender) {
  UsageChannel channel;
  EXPECT_FALSE(channel.IsReady());
  EXPECT_FALSE(channel.Send(u"1", u"{}"));
  // The texts are complete and only the scheme is wrong. No sender may start for it, since a
  // thread is started only for settings that are ready.
  channel.Configure(u"a", u"k", u"http://127.0.0.1:9/");  // not https: not ready
  EXPECT_FALSE(channel.IsReady());
  EXPECT_EQ(channel.SenderStarts(), 0u);
  // The first call starts the sender; the second finds it joinable and only replaces the settings.
  // No record is queued, so the address is not contacted.
  channel.Configure(u"a", u"k", u"https://127.0.0.1:9/");
  channel.Configure(u"a", u"k", u"https://127.0.0.1:9/");
  EXPECT_TRUE(channel.IsReady());
  EXPECT_EQ(channel.SenderStarts(), 1u);
}

// Holds the sender in one transfer that does not finish, then sends more records than the queue
// can take, timing each call on the caller's side.
TEST(UsageChannel, StalledHostNeverSlowsTheCallerAndAFullQueueDrops) {
  const TestPki& pki = TestPki::Get();
  async_http_client::SetProcessCaFile(pki.ca_file);
  LoopbackServer server(&pki.loopback);
  Reply stall;
  stall.body = "{}";
  // The host sends headers and then nothing more, so the sender stays busy with its first record
  // while the queue fills.
  stall.fault = Reply::Fault::kStallAfterHeaders;
  server.Static("/usage", stall);
  {
    UsageChannel channel;
    channel.Configure(u"a", u"k", W(server.Url("/")));
    size_t accepted = 0;
    auto slowest = Clock::duration::zero();
    // 256 + 100 = 356 attempts, enough to fill the queue and have later ones refused.
    const size_t total = UsageChannel::kQueueLimit + 100;
    for (size_t i = 0; i < total; ++i) {
      const auto start = Clock::now();
      // Send's bool counts as 0 or 1, so accepted ends as the number of records queued.
      accepted += channel.Send(u"1", u"{\"n\":" + W(std::to_string(i)) + u"}");
      slowest = std::max(slowest, Clock::now() - start);
    }
    // Far below the 30-second transfer timeout, so a Send that waited for the host would be
    // caught.
    EXPECT_LT(slowest, std::chrono::milliseconds(500));
    EXPECT_LE(accepted, UsageChannel::kQueueLimit + 1);  // one may already be on the wire
    // A record is refused for lack of room only when 256 are waiting, so at least that many get
    // in.
    EXPECT_GE(accepted, UsageChannel::kQueueLimit);
    // Waits up to about five seconds for the first request, so that destruction meets a transfer
    // under way and not an idle sender.
    for (int i = 0; i < 500 && server.Requests().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One request out of hundreds of records: the next is not posted until the one before has
    // ended.
    EXPECT_EQ(server.Requests().size(), 1u);
  }  // destruction stops the stalled transfer and joins the sender
  server.Stop();
  // The CA file is a setting of the whole process, so it is put back for the tests that follow.
  async_http_client::SetProcessCaFile(std::nullopt);
}

// Only the exact "1" forces reporting on; "2" and " 1" with a leading space count as off. The
// address matters just for an empty switch, and "LogPost" matches whatever its case.
TEST(UsageRules, ShouldEnableLogReporter) {
  struct Row {
    std::u16string sw, url;
    bool on;
  } rows[] = {{u"1", u"https://h/logpost", true},
              {u"", u"", true},
              {u"", u"https://h/LogPost/a", false},
              {u"", u"https://h/report", true},
              {u"0", u"", false},
              {u"2", u"", false},
              {u" 1", u"", false}};
  for (const Row& row : rows) EXPECT_EQ(ShouldEnableLogReporter(row.sw, row.url), row.on);
  CCodeData empty;
  empty.SetWindow(u"MainWnd");
  // With only the window set, button and type are left out, while ext_data still appears, as null.
  EXPECT_EQ(empty.ToString(), "{\"ext_data\":null,\"window\":\"MainWnd\"}");
}

}  // namespace
}  // namespace sarnovel
