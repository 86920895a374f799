/*
 * Exercises the folder list through its public functions on plain vectors, checking both the
 * returned flags and the list left behind.
 */
#include "app/sessions/scan_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sarnovel::sessions {
namespace {

// Each case starts from an empty list and pairs every add with its expected result, so a wrong
// refusal is reported at its own position.
TEST(ScanFoldersTest, AddKeepsSixTrimmedDistinctFolders) {
  struct Case {
    const char* name;
    std::vector<std::u16string> adds;
    std::vector<bool> results;
    std::vector<std::u16string> list;
  };
  const Case cases[] = {
      {"trailing separators", {u"C:\\data\\\\", u"/srv/data//"}, {true, true}, {u"C:\\data", u"/srv/data"}},
      {"roots keep their separator",
       {u"C:\\", u"D:", u"/", u"\\"},
       {true, true, true, true},
       {u"C:\\", u"D:", u"/", u"\\"}},
      {"Windows twins by case and slash",
       {u"C:\\Data", u"c:/data", u"C:\\DATA\\"},
       {true, false, false},
       {u"C:\\Data"}},
      {"POSIX twins are exact",
       {u"/srv/Data", u"/srv/data", u"/srv/data/", u"/srv\\data"},
       {true, true, false, true},
       {u"/srv/Data", u"/srv/data", u"/srv\\data"}},
      {"empty refused", {u""}, {false}, {}},
      {"seventh refused",
       {u"/1", u"/2", u"/3", u"/4", u"/5", u"/6", u"/7"},
       {true, true, true, true, true, true, false},
       {u"/1", u"/2", u"/3", u"/4", u"/5", u"/6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::u16string> list;
    for (size_t i = 0; i < c.adds.size(); ++i) EXPECT_EQ(AddScanFolder(list, c.adds[i]), c.results[i]) << i;
    EXPECT_EQ(list, c.list);
  }
}

TEST(ScanFoldersTest, RemoveClearAndBuild) {
  // Eight inputs, but "/2/" and "/2" are twins, leaving seven distinct folders; the first six fill
  // the list and "/7" is dropped.
  std::vector<std::u16string> input = {u"/1", u"/2/", u"/2", u"/3", u"/4", u"/5", u"/6", u"/7"};
  std::vector<std::u16string> list = BuildScanFolderList(std::move(input));
  EXPECT_TRUE(input.empty());
  EXPECT_EQ(list, (std::vector<std::u16string>{u"/1", u"/2", u"/3", u"/4", u"/5", u"/6"}));
  // Index 6 is one past the end of a six-folder list.
  EXPECT_FALSE(RemoveScanFolder(list, 6));
  // The list is still full, so a new folder is refused; the same add succeeds below once a removal
  // has freed a place, and goes to the end.
  EXPECT_FALSE(AddScanFolder(list, u"/new"));
  EXPECT_TRUE(RemoveScanFolder(list, 0));
  EXPECT_EQ(list.front(), u"/2");
  EXPECT_TRUE(AddScanFolder(list, u"/new"));
  EXPECT_EQ(list.back(), u"/new");
  ClearScanFolders(list);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace sarnovel::sessions
