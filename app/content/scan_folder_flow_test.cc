// The scan-folder lists on their own: what they start with, and what the buttons do to them.
#include "app/content/scan_folder_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/content/testing/test_program_folder.h"
#include "app/foundation/testing/fake_environment.h"

namespace sarnovel::content {
namespace {

using Folders = std::vector<std::u16string>;

class ScanFolderFlowTest : public ::testing::Test {
 protected:
  testing::TestProgramFolder program_;
  sarnovel::testing::FakeEnvironment env_;
  ProbeHooks hooks_{env_};
  ScanFolderFlow flow_{hooks_, nullptr};
};

TEST_F(ScanFolderFlowTest, TheScanRootAloneFillsEveryListUnderTheProbeAndTheJunkPageHasNone) {
  env_.Set("SARNOVEL_SCAN_ROOT", "/data/only/");
  // Without the probe the root is ignored: the lists are the user's own folders.
  const Folders own = ScanFolderFlow(ProbeHooks(sarnovel::testing::FakeEnvironment()), nullptr).Folders(UiPage::Large);
  for (UiPage page : {UiPage::Large, UiPage::Duplicate, UiPage::Virus}) {
    EXPECT_EQ(ScanFolderFlow(hooks_, nullptr).Folders(page), own) << int(page);
  }
  env_.Set("SARNOVEL_UI_PROBE", "1");
  for (UiPage page : {UiPage::Large, UiPage::Duplicate, UiPage::Virus}) {
    EXPECT_EQ(flow_.Folders(page), Folders{u"/data/only"}) << int(page);
  }
  EXPECT_TRUE(flow_.Folders(UiPage::Junk).empty());
  EXPECT_EQ(flow_.ListOf(UiPage::Junk), nullptr);
  EXPECT_FALSE(flow_.Add(UiPage::Junk, u"/x"));
  // Built once: a root set later changes nothing.
  env_.Set("SARNOVEL_SCAN_ROOT", "/elsewhere");
  EXPECT_EQ(flow_.Folders(UiPage::Large), Folders{u"/data/only"});
}

TEST_F(ScanFolderFlowTest, EachPageKeepsItsOwnListUpToSixFolders) {
  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_SCAN_ROOT", "/r");
  EXPECT_TRUE(flow_.Add(UiPage::Large, u"/a"));
  EXPECT_FALSE(flow_.Add(UiPage::Large, u"/a/")) << "the same folder";
  EXPECT_EQ(flow_.Folders(UiPage::Large), (Folders{u"/r", u"/a"}));
  EXPECT_EQ(flow_.Folders(UiPage::Duplicate), Folders{u"/r"});
  for (const char16_t* path : {u"/b", u"/c", u"/d", u"/e"}) EXPECT_TRUE(flow_.Add(UiPage::Large, path));
  EXPECT_TRUE(flow_.Full(UiPage::Large));
  EXPECT_FALSE(flow_.Add(UiPage::Large, u"/f"));
  flow_.Remove(UiPage::Large, 2);
  flow_.Remove(UiPage::Large, 0);  // no row 0
  flow_.Remove(UiPage::Large, 9);  // nor row 9
  EXPECT_EQ(flow_.Folders(UiPage::Large), (Folders{u"/r", u"/b", u"/c", u"/d", u"/e"}));
  EXPECT_FALSE(flow_.Full(UiPage::Large));
  flow_.Clear(UiPage::Large);
  EXPECT_TRUE(flow_.Folders(UiPage::Large).empty());
  EXPECT_EQ(flow_.Folders(UiPage::Virus), Folders{u"/r"});
  flow_.ShowRows(UiPage::Large);  // no rows to show them in: nothing happens
}

}  // namespace
}  // namespace sarnovel::content
