/*
 * Tests the decoding of escapes, then the swap set against a file made by mkswap in a temporary
 * tree. The fixture makes that file before each test and puts the table path back afterwards. The
 * tests write a table or pass its text, and compare the set with identities read through lstat.
 */
#include "platform/fs/swap_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/fs/swap_file_for_test.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {
namespace {

TEST(DecodeKernelEscapes, OctalEscapesOnly) {
  const struct {
    // Left unchanged are an escape with a digit that is not octal, one cut short, and a lone
    // backslash at the end.
    std::string field, decoded;
  } cases[] = {
      {"/swapfile", "/swapfile"},       {"/swap\\040file", "/swap file"}, {"/a\\011b\\012c\\134d", "/a\tb\nc\\d"},
      {"/no\\08digit", "/no\\08digit"}, {"/short\\04", "/short\\04"},     {"/last\\", "/last\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeKernelEscapes(c.field), c.decoded) << c.field;
}

class SwapFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The blank in the name makes the table carry "\040", so finding the file depends on the
    // decoding.
    swap_ = root_ + "/swap file";
    ASSERT_TRUE(testing::MakeSwapFile(swap_, 64 << 10)) << "mkswap (util-linux) must be installed";
  }
  // The table path is shared by the whole process and would otherwise carry over into later tests.
  void TearDown() override { SetSwapTableForTesting(std::nullopt); }
  static std::pair<uint64_t, uint64_t> IdentityOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {st.st_dev, st.st_ino};
  }
  testing::TempTree tree_;
  // Initialised from `tree_`, so it must stay declared after it.
  const std::string root_ = tree_.root();
  std::string swap_;
};

TEST_F(SwapFilesTest, ListedFilesAreKnownByDeviceAndInode) {
  std::ofstream(root_ + "/other") << "x";
  ASSERT_EQ(::link(swap_.c_str(), (root_ + "/hard link").c_str()), 0);
  testing::WriteSwapTable(root_ + "/swaps", swap_);
  SetSwapTableForTesting(root_ + "/swaps");
  const SwapFiles swaps = SwapFiles::Read();
  ASSERT_FALSE(swaps.empty());
  const auto [device, inode] = IdentityOf(swap_);
  EXPECT_TRUE(swaps.Contains(device, inode));
  const auto [link_device, link_inode] = IdentityOf(root_ + "/hard link");
  EXPECT_TRUE(swaps.Contains(link_device, link_inode));  // the same file under another name
  const auto [other_device, other_inode] = IdentityOf(root_ + "/other");
  EXPECT_FALSE(swaps.Contains(other_device, other_inode));
}

TEST_F(SwapFilesTest, PartitionsDeletedFilesAndMissingTablesGiveNothing) {
  // The swap file exists, but its line decodes to a name ending in " (deleted)", which stat does
  // not find. The partition is no regular file, and the last path does not exist.
  const std::string table =
      "Filename Type Size Used Priority\n"
      "/dev/sda3 partition 8388604 0 -2\n" +
      testing::EscapeForTable(swap_) +
      "\\040(deleted) file 11260 0 -3\n"
      "/nowhere/swapfile file 11260 0 -4\n";
  EXPECT_TRUE(SwapFiles::FromTable(table).empty());
  // Without a line break there is no end of a heading, so no line is read.
  EXPECT_TRUE(SwapFiles::FromTable("").empty());
  SetSwapTableForTesting(root_ + "/no such table");
  EXPECT_TRUE(SwapFiles::Read().empty());
}

}  // namespace
}  // namespace sarnovel::platform
