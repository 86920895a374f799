// A real virus-database run from the main window: the product-resource service on loopback
// HTTPS announces an archive made by 7-Zip, the downloader's worker asks the window for the
// hand-off before it activates the new database, and the content host answers.
#include <fstream>

#include "app/online/http_test_fixture.h"
#include "app/online/resource_codec.h"
#include "app/online/resource_service.h"
#include "app/online/testing/resource_stand_in.h"
#include "app/shell/testing/main_window_fixture.h"
#include "platform/sys/child_process.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::shell {
namespace {

using content::UiPage;
using S = content::UiPageState;
constexpr char kServiceKey[] = "test-key-of-28-printable-chr";

class RealDownloaderTest : public MainWindowTest {
 protected:
  RealDownloaderTest() {
    const async_http_client::TestPki& pki = async_http_client::TestPki::Get();
    server_ = std::make_unique<online_testing::LoopbackServer>(&pki.loopback);
    async_http_client::SetProcessCaFile(pki.ca_file);
    stand_in_ = std::make_unique<online_testing::ResourceStandIn>(*server_, "/svc/", kServiceKey);
    ProductFacts facts;
    facts.machine_code = u"0123456789ABCDEF0123456789ABCDEF";
    facts.version = u"2.0.5";
    facts.resource_base_url = async_http_client::W(stand_in_->BaseUrl());
    facts.resource_service_key = async_http_client::W(kServiceKey);
    downloader_factory_ = [this, facts] {
      return std::make_unique<virus::VirusDbDownloader>(virus::MakeResourceServiceClient(ResourceService::Create(
                                                            [facts] { return std::optional<ProductFacts>(facts); })),
                                                        env_);
    };
  }
  ~RealDownloaderTest() override {
    window_.reset();
    kit::test::RunUntilIdle();
    server_->Stop();
    async_http_client::SetProcessCaFile(std::nullopt);
  }
  // Serves a 7-Zip archive of a "database" folder and announces it.
  void Announce(const std::string& name) {
    const std::string src = archives_.Folder("src-" + name);
    archives_.Folder("src-" + name + "/database");
    std::ofstream(src + "/database/main.cvd") << "signatures of " << name;
    std::ofstream(src + "/database/daily.cld") << "daily of " << name;
    const std::string archive = archives_.Path(name);
    platform::ChildProcess child;
    platform::ChildSpawnOptions options;
    options.argv = {"/bin/sh", "-c",
                    "cd '" + src + "' && exec /usr/bin/7zz a -bd -y '" + archive + "' database >/dev/null"};
    ASSERT_EQ(child.Start(options), 0);
    child.Wait(-1);
    ASSERT_EQ(child.exit_code(), 0);
    const std::string bytes = platform::testing::TempTree::Read(archive);
    const std::string path = "/files/" + name;
    online_testing::Reply reply;
    reply.file = archive;
    reply.ranges = true;
    server_->Static(path, reply);
    stand_in_->SetEntry({server_->Url(path), CngMd5Hex(bytes, false), name, static_cast<int64_t>(bytes.size())});
  }
  content::SarnovelContentHostImpl& host() { return *host_impl_; }
  bool WaitForEnd() {
    return kit::test::RunUntil(
        [&] {
          const int32_t type = host().virus_flow().db_status().type;
          return !window_->downloader()->IsRunning() && (type == virus::kVirusDbReady || type == virus::kVirusDbFailed);
        },
        120000);
  }

  platform::testing::TempTree archives_;
  std::unique_ptr<online_testing::LoopbackServer> server_;
  std::unique_ptr<online_testing::ResourceStandIn> stand_in_;
};

TEST_F(RealDownloaderTest, TheWorkersHandOffIsAcceptedOrRefusedByTheHost) {
  // The first download is held; the runs below start as the host's retries.
  VariableScope probe(env_, "SARNOVEL_UI_PROBE", "1");
  ASSERT_EQ(Open(), 0);
  ASSERT_FALSE(window_->downloader()->IsRunning());
  // While the virus page scans the host keeps its database: the run fails before activation.
  Announce("db1.7z");
  ASSERT_TRUE(host().CommitPageState([] {
    content::UiPageStateMachine m;
    m.current = UiPage::Virus;
    m.states[size_t(UiPage::Virus)] = S::Scanning;
    return m;
  }()));
  host().RequestVirusDatabase(false);
  ASSERT_TRUE(WaitForEnd()) << host().virus_flow().db_status().type;
  EXPECT_EQ(host().virus_flow().db_status().type, virus::kVirusDbFailed);
  EXPECT_FALSE(host().virus_flow().install_in_progress());
  EXPECT_EQ(window_->pending_handoff_count(), 0u);
  EXPECT_EQ(Events("sessions.shutdown"),
            (std::vector<std::string>{"INFO sessions.shutdown_requested", "ERROR sessions.shutdown_failed"}));

  // Otherwise the worker's request is taken and accepted, and the new database goes in.
  ASSERT_TRUE(host().CommitPageState(content::UiPageStateMachine{}));
  Announce("db2.7z");
  host().RequestVirusDatabase(false);
  ASSERT_TRUE(WaitForEnd()) << host().virus_flow().db_status().type;
  EXPECT_EQ(host().virus_flow().db_status().type, virus::kVirusDbReady)
      << platform::Utf16ToUtf8Lossless(host().virus_flow().db_status().message);
  EXPECT_EQ(Events("sessions.shutdown").back(), "INFO sessions.shutdown_completed");
  EXPECT_TRUE(Events("sessions.handoff").empty());
  EXPECT_EQ(window_->pending_handoff_count(), 0u);

  // The host's retry carries its flag: the same announced database counts as current unless
  // forced, and only a forced run asks for the hand-off again.
  const auto requests = [&] {
    const std::vector<std::string> events = Events("sessions.shutdown_requested");
    return events.size();
  };
  for (const auto& [force, more] : {std::pair{false, 0u}, std::pair{true, 1u}}) {
    SCOPED_TRACE(force);
    const size_t before = requests();
    host().RequestVirusDatabase(force);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(host().virus_flow().db_status().type, virus::kVirusDbReady);
    EXPECT_EQ(requests(), before + more);
  }
}

}  // namespace
}  // namespace sarnovel::shell
