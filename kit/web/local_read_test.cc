/*
 * Builds a fresh folder with ordinary files, a FIFO, a link to a device and a subfolder, then
 * checks which paths ReadLocalFile accepts. Rejected paths in the table must give a reason, and
 * those refused by their text must not move the open counter.
 */
#include "kit/web/local_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace kit_web {
namespace {

class LocalReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/kit_web_local_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    // The temporary stream closes at the end of the statement, so the content is written out
    // before a test reads it.
    std::ofstream(root + "/page.html") << "<p>hi</p>";
    std::ofstream(root + "/big.html") << std::string(2000, 'x');
    ASSERT_EQ(mkfifo((root + "/fifo.png").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (root + "/zero.png").c_str()), 0);
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0700), 0);
  }
  void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
  std::string root;
};

TEST_F(LocalReadTest, OnlyRegularFilesBelowTheRootAreReadAndNothingWaits) {
  const struct {
    std::string path;
    size_t cap;
    bool read;
  } cases[] = {
      {"/page.html", kMaxResourceBytes, true},
      {"/big.html", 1999, false},  // past the cap
      {"/big.html", 2000, true},
      {"/fifo.png", kMaxResourceBytes, false},  // no writer: an open that waited would hang here
      {"/zero.png", kMaxResourceBytes, false},  // a device behind a link
      {"/sub", kMaxResourceBytes, false},
      {"/missing.html", kMaxResourceBytes, false},
      {"/sub/../page.html", kMaxResourceBytes, false},
      {"/./page.html", kMaxResourceBytes, false},
  };
  for (const auto& c : cases) {
    const FetchResult r = ReadLocalFile(root + c.path, root, c.cap);
    EXPECT_EQ(r.status == 200, c.read) << c.path << " " << r.error;
    EXPECT_EQ(r.error.empty(), c.read) << c.path;
  }
  EXPECT_EQ(ReadLocalFile(root + "/page.html", root).body, "<p>hi</p>");
  EXPECT_EQ(ReadLocalFile(root + "/page.html", root + "/").status, 200);

  // Taken after the table, whose accepted files and some refused ones, such as the FIFO, were
  // opened and counted.
  const uint64_t opened = LocalFilesOpened();
  // The last path shares the root's text as a prefix but lies in a sibling folder.
  for (const std::string& outside : {std::string("/etc/passwd"), std::string("/dev/zero"), root + "x/page.html"})
    EXPECT_EQ(ReadLocalFile(outside, root).status, 0) << outside;
  EXPECT_EQ(ReadLocalFile(root + "/page.html", "").status, 0);  // no root: no local files at all
  EXPECT_EQ(ReadLocalFile(root + "/page.html", "relative").status, 0);
  EXPECT_EQ(LocalFilesOpened(), opened);  // refused before anything was opened
}

}  // namespace
}  // namespace kit_web
