// A display path (U+FFFD for each byte of a name that is not UTF-8) leads to the entries whose
// display form it is, folders and files, never through a link: every look-alike of one name, and a
// bounded number where several folders' look-alikes multiply.
#include "platform/fs/display_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {
namespace {

using testing::TempTree;

#define FFFD "\xEF\xBF\xBD"

TEST(DisplayPath, NamesMatchByTheirDisplayForm) {
  EXPECT_TRUE(MatchesDisplayName("bad\xFF.exe", "bad" FFFD ".exe"));
  EXPECT_TRUE(MatchesDisplayName("bad" FFFD ".exe", "bad" FFFD ".exe"));  // the character itself
  EXPECT_TRUE(MatchesDisplayName("a\xFF\xFE", "a" FFFD FFFD));
  EXPECT_FALSE(MatchesDisplayName("a\xFF\xFE", "a" FFFD));
  EXPECT_FALSE(MatchesDisplayName("bad\xFF.exf", "bad" FFFD ".exe"));
  EXPECT_FALSE(MatchesDisplayName("bad.exe", "bad" FFFD ".exe"));
}

// Each row: a display path below the tree and the real paths (below the tree) visited, in order,
// when every visit declines.
TEST(DisplayPath, EachLookAlikeIsVisitedInTurn) {
  TempTree tree;
  tree.Write("a/bad\xFF.exe", "t");
  tree.Write("a/bad" FFFD ".exe", "c");
  tree.Write("a/bad\xFE.exe", "c");
  tree.Write("a/bad\xFF\xFE.exe", "c");
  tree.Folder("a/bad\xFD.exe");  // a folder is not a file's candidate
  tree.Write("d\xFE/t.bin", "t");
  tree.Write("d\xFD/t.bin", "c");
  tree.Write("d" FFFD "/t.bin", "c");
  tree.Write("d\xFC", "a file, not a folder");
  tree.Symlink(tree.Path("d\xFE"), "d\xFB");  // a link to a look-alike folder
  tree.Symlink(tree.Path("a"), "via");
  tree.Symlink(tree.Path("a/bad\xFF.exe"), "a/bad\xFA.exe");
  std::vector<std::string> many_files, many_folders;
  for (int i = 0; i < 20; ++i) {
    many_files.push_back(std::string("many/m") + static_cast<char>(0x80 + i));
    many_folders.push_back(std::string("many/n") + static_cast<char>(0x80 + i) + "/t");
    tree.Write(many_files.back(), "c");
    tree.Write(many_folders.back(), "c");
  }
  const struct {
    const char* name;
    std::string path;
    std::vector<std::string> visited;
  } cases[] = {
      {"the file's name", "a/bad" FFFD ".exe", {"a/bad\xFE.exe", "a/bad\xFF.exe", "a/bad" FFFD ".exe"}},
      {"two foreign bytes", "a/bad" FFFD FFFD ".exe", {"a/bad\xFF\xFE.exe"}},
      {"a folder's name", "d" FFFD "/t.bin", {"d\xFD/t.bin", "d\xFE/t.bin", "d" FFFD "/t.bin"}},
      {"a plain name is taken as it is, there or not", "a/plain.txt", {"a/plain.txt"}},
      {"never through a linked folder", "via/bad" FFFD ".exe", {}},
      {"a name that leaves the folder", "d" FFFD "/../a/bad" FFFD ".exe", {}},
      {"every look-alike of the file's name", "many/m" FFFD, many_files},
      {"every look-alike folder of one level", "many/n" FFFD "/t", many_folders},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> visited;
    EXPECT_EQ(ForEachDisplayPathMatch(tree.Path(c.path),
                                      [&](const DisplayPathMatch& m) {
                                        visited.emplace_back(m.path.substr(tree.root().size() + 1));
                                        EXPECT_EQ(m.path.substr(m.path.rfind('/') + 1), m.name);
                                        return false;
                                      }),
              DisplayPathSearch::kNotFound);
    EXPECT_EQ(visited, c.visited);
  }
}

// The visit decides by the open folder: the first it takes ends the walk.
TEST(DisplayPath, TheFileTakenEndsTheWalk) {
  TempTree tree;
  tree.Write("d\xFD/t\xFF", "c");
  tree.Write("d\xFE/t\xFF", "threat");
  tree.Write("d\xFF/t\xFF", "c");
  std::vector<std::string> visited;
  EXPECT_EQ(ForEachDisplayPathMatch(tree.Path("d" FFFD "/t" FFFD),
                                    [&](const DisplayPathMatch& m) {
                                      visited.emplace_back(m.path);
                                      return TempTree::Read(std::string(m.path)) == "threat";
                                    }),
            DisplayPathSearch::kTaken);
  EXPECT_EQ(visited, (std::vector<std::string>{tree.Path("d\xFD/t\xFF"), tree.Path("d\xFE/t\xFF")}));
}

// Where two levels of look-alike folders multiply, the folders entered are bounded: a chain of 4 by
// 4 is searched whole, one of 10 by 10 is cut off, and the walk says so.
TEST(DisplayPath, AChainOfLookAlikesIsBoundedAndSaysSo) {
  TempTree tree;
  for (const int width : {4, 10}) {
    for (int i = 0; i < width; ++i) {
      for (int k = 0; k < width; ++k) {
        tree.Write(
            std::to_string(width) + "/t" + static_cast<char>(0x80 + i) + "/u" + static_cast<char>(0x80 + k) + "/x\xFF",
            "c");
      }
    }
  }
  const struct {
    int width;
    DisplayPathSearch end;
  } cases[] = {{4, DisplayPathSearch::kNotFound}, {10, DisplayPathSearch::kCutOff}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    size_t visited = 0;
    EXPECT_EQ(ForEachDisplayPathMatch(tree.Path(std::to_string(c.width) + "/t" FFFD "/u" FFFD "/x" FFFD),
                                      [&](const DisplayPathMatch&) {
                                        ++visited;
                                        return false;
                                      }),
              c.end);
    if (c.end == DisplayPathSearch::kNotFound) {
      EXPECT_EQ(visited, 16u) << "every file of the chain";
    } else {
      EXPECT_GT(visited, 0u);
      EXPECT_LT(visited, kDisplayPathTries) << "the 100 look-alike files were all tried";
    }
  }
}

#undef FFFD

}  // namespace
}  // namespace sarnovel::platform
