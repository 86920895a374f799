/*
 * Pins the exact wording of the detail texts and user messages, so a changed key, order or blank
 * fails here. The cases cover scheme labels and upgrades, the cut at the curl marker, error
 * numbers turned into system texts, and the proxy and file pairs. File cases run against a real
 * temporary tree, while the proxy case uses a fake environment.
 */
#include "app/virus/virus_db_download_details.h"

#include <gtest/gtest.h>

#include "app/foundation/testing/fake_environment.h"
#include "app/virus/testing/virus_db_test_support.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::virus {
namespace {

using testing::W;

TEST(DownloadDetailsTest, SchemeLabelsAndTheUpgradeOfTheVirusDbEntry) {
  struct Row {
    const char* url;
    const char* label;
  } rows[] = {{"https://a/b", "https"}, {"HTTPS://a/b", "https"}, {"hTtP://a/b", "http"}, {"", "empty"},
              {"ftp://a/b", "other"},   {"http:/a", "other"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(SchemeLabel(W(row.url)), row.label);
  }
  ResourceEntry entry;
  entry.mark = kVirusDbMark;
  // The upper-case scheme shows that both the label and the upgrade ignore letter case.
  entry.url = u"HTTP://cdn.example/db.7z";
  EXPECT_EQ(SchemeDiagnostics(entry),
            "source_scheme=http effective_scheme=https scheme_upgraded=true all_speed_available=false");
  entry.url_allspeed = u"https://fast.example/db.7z";
  entry.url = u"https://cdn.example/db.7z";
  EXPECT_EQ(SchemeDiagnostics(entry),
            "source_scheme=https effective_scheme=https scheme_upgraded=false all_speed_available=true");
  // With another mark the same plain http address keeps its scheme, so the upgrade depends on the
  // entry's mark as well as on its address.
  entry.mark = u"other";
  entry.url = u"http://cdn.example/db.7z";
  EXPECT_EQ(SchemeDiagnostics(entry),
            "source_scheme=http effective_scheme=http scheme_upgraded=false all_speed_available=true");
}

TEST(DownloadDetailsTest, CurlDiagnosticsAreCutAtTheFirstMarker) {
  EXPECT_EQ(WithoutCurlDiagnostics(u"-2;网络异常 [curl_code=7 http_status=0] [curl_code=8]"), u"-2;网络异常");
  EXPECT_EQ(WithoutCurlDiagnostics(u"-6;文件MD5校验失败"), u"-6;文件MD5校验失败");
  EXPECT_EQ(WithoutCurlDiagnostics(u"-5;x[curl_code=1]"), u"-5;x[curl_code=1]") << "only with the blank";
}

TEST(DownloadDetailsTest, SystemMessagesAreTheTextOfTheErrnoBehindTheNumber) {
  EXPECT_EQ(SystemMessage(5), "Permission denied");
  EXPECT_EQ(SystemMessage(2), "No such file or directory");
  // Numbers 2 and 3 share one text, because both lead back to ENOENT.
  EXPECT_EQ(SystemMessage(3), "No such file or directory");
  EXPECT_EQ(SystemMessage(112), "No space left on device");
  EXPECT_EQ(SystemMessage(22), "Invalid argument") << "the store's own invalid-argument code";
  EXPECT_EQ(SystemMessage(987654), "error 987654");
}

TEST(DownloadDetailsTest, ProxyAndLocalFileDiagnostics) {
  sarnovel::testing::FakeEnvironment env;
  // Set but empty: the variable still counts as present.
  env.Set("HTTPS_PROXY", "");
  env.Set("NO_PROXY", "localhost");
  EXPECT_EQ(ProxyDiagnostics(env), "proxy_env_http=false proxy_env_https=true proxy_env_all=false proxy_env_no=true");

  platform::testing::TempTree tree;
  const std::string file = tree.Write("db.7z", "12345");
  EXPECT_EQ(LocalFileDiagnostics(W(file)), "local_file_present=true local_bytes=5");
  EXPECT_EQ(LocalFileDiagnostics(W(tree.Path("none.7z"))), "local_file_present=false local_bytes=0 local_size_error=2");
  // A missing parent folder gives 3, where a missing file in an existing folder gives 2.
  EXPECT_EQ(LocalFileDiagnostics(W(tree.Path("no/none.7z"))),
            "local_file_present=false local_bytes=0 local_size_error=3");
  // The tree's root exists but is a folder, hence false without an error number.
  EXPECT_EQ(LocalFileDiagnostics(W(tree.root())), "local_file_present=false local_bytes=0");
}

}  // namespace
}  // namespace sarnovel::virus
