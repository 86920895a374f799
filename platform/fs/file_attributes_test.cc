/*
 * Builds real files, a folder and a link in a temporary tree, then checks the attribute mask each
 * path gives and the last error left by failed lookups.
 */
#include "platform/fs/file_attributes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/os/win_error.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {
namespace {

TEST(FileAttributes, FromLstat) {
  testing::TempTree tree;
  const std::string root = tree.root();
  std::ofstream(root + "/plain") << "x";
  std::ofstream(root + "/.hidden") << "x";
  // The temporary stream closes at the end of the statement, so the file exists before its mode is
  // changed.
  std::ofstream(root + "/ro") << "x";
  ::chmod((root + "/ro").c_str(), 0444);
  std::filesystem::create_directory(root + "/dir");
  ::symlink("dir", (root + "/link").c_str());
  // The link points at a folder, so a lookup that followed it would give the directory bit instead
  // of the reparse point.
  const struct {
    std::string name;
    HiddenRule hidden;
    uint32_t attributes;
  } cases[] = {{"plain", HiddenRule::kDotName, kFileAttributeNormal},
               {".hidden", HiddenRule::kNever, kFileAttributeNormal},
               {".hidden", HiddenRule::kDotName, kFileAttributeHidden},
               {"ro", HiddenRule::kNever, kFileAttributeReadOnly},
               {"dir/", HiddenRule::kNever, kFileAttributeDirectory},
               {"link", HiddenRule::kNever, kFileAttributeReparsePoint}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetFileAttributesOf(root + "/" + c.name, c.hidden), c.attributes);
  }
  // A missing last name and a missing parent folder give different errors, each read before the
  // next call can replace it.
  EXPECT_EQ(GetFileAttributesOf(root + "/missing"), kInvalidFileAttributes);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  EXPECT_EQ(GetFileAttributesOf(root + "/none/missing"), kInvalidFileAttributes);
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
}

}  // namespace
}  // namespace sarnovel::platform
