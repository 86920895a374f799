// Junk scans end to end through the product-scan interface, on fixture homes.
#include "engine/src/rules/junk_scan.h"

#include <gtest/gtest.h>

#include "engine/src/scan/scan_harness.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::engine {
namespace {

using platform::testing::TempTree;
using testing::RowView;

// Must match the initial folder_group of JunkRun. Ids from here up belong to nested categories and
// rule folders, while top-level categories are numbered from 1.
constexpr uint64_t kFirstFolderGroup = uint64_t{1} << 60;
constexpr uint64_t kHeader = SN_HEADER_ROW_ID;

std::string Rules(const std::string& body) { return "<?xml version=\"1.0\"?><Root>" + body + "</Root>"; }

// The key and body are inserted unescaped, which is what allows a body to hold further elements,
// including another Category.
std::string Category(const std::string& key, const std::string& body) {
  return "<Category DisplayName=\"" + key + "\">" + body + "</Category>";
}

// A compact view of a row: "H group parent text1 | text3" for headers, "F group parent name | text3 | sel".
std::string Describe(const RowView& row, const std::string& home) {
  // rfind with position 0 can match only at the start, so this is a prefix test. The append
  // overload taking a string and a position copies from that position on, so home + "/kids"
  // becomes "~/kids".
  auto strip = [&](std::string s) { return s.rfind(home, 0) == 0 ? std::string("~").append(s, home.size()) : s; };
  // Folder groups print relative to the first one, so 2^60 + 1 becomes "F1", while a category's
  // group 2 stays "2" and the two ranges can't be confused in a listing.
  const auto group = [](uint64_t g) {
    return g >= kFirstFolderGroup ? std::string("F").append(std::to_string(g - kFirstFolderGroup)) : std::to_string(g);
  };
  if (row.info.kind == SN_ROW_GROUP_HEADER) {
    return "H " + group(row.info.group_id) + " " + group(row.parent) + " " + strip(row.text1) + " | " + row.text3;
  }
  // text4 is printed only where it differs from text3, so an expected file row without " / " also
  // asserts that the two are equal.
  return "F " + group(row.info.group_id) + " " + group(row.parent) + " " + strip(row.text1) + " | " + row.text3 +
         (row.text3 == row.text4 ? "" : " / " + row.text4) + (row.info.default_selected ? " sel" : "");
}

std::vector<std::string> Describe(const std::vector<RowView>& rows, const std::string& home) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(Describe(row, home));
  return out;
}

// Gives each test a fresh home with known files and a helper that scans it with a given rules
// body. The rules file goes into a tree of its own, so that a sweep of the home can't meet it.
class JunkScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.File("tmp/a.tmp", 10);
    home_.File("tmp/sub/b.tmp", 20);
    home_.File("profiles/abc.default/cache2/e1", 5);
    home_.File("profiles/abc.default/cache2/sub/e2", 5);
    home_.File("profiles/xyz.dev/cache2/e3", 5);
    // This profile has no cache2 folder, so a FolderList ending in cache2 must pass over it
    // without spending a folder id.
    home_.Folder("profiles/nocache.default");
    home_.File("kids/A/a1", 1);
    home_.File("kids/B/b1", 1);
    // A loose file beside the two subfolders shows that a ChildrenList reports such files too,
    // under the category's own group and key instead of a folder header.
    home_.File("kids/f.txt", 1);
    home_.File("Downloads/setup.iso", 100);
  }
  sn_status Scan(const std::string& body, std::vector<RowView>* rows) {
    return testing::RunJunkScan(home_.root(), testing::WriteRulesFile(rules_.root(), Rules(body)), rows);
  }
  std::vector<std::string> ScanDescribed(const std::string& body, sn_status expected = SN_OK) {
    std::vector<RowView> rows;
    // A status mismatch is recorded without stopping, so the caller still compares the rows and a
    // failure shows both.
    EXPECT_EQ(Scan(body, &rows), expected);
    return Describe(rows, home_.root());
  }
  TempTree home_;
  TempTree rules_;
};

using Listing = std::vector<std::string>;

// Compares the full listing, order included, for each kind of rule element. Every case scans on a
// new handle, so ids start again at 1 and F0. A Folder takes its id even if nothing matches: in
// the "*.log" case the empty rule uses F0 and the next folder is F1. A nested category draws from
// the same counter, so N is F0 and its folder is F1 with parent F0. A top-level category gets its
// header even when it is empty, but a folder gets one only with a file to report.
TEST_F(JunkScanTest, RuleKinds) {
  const struct {
    const char* name;
    std::string body;
    Listing rows;
  } cases[] = {
      {"folder without display name",
       Category("K", "<Folder Path=\"{UserHome}/tmp\"/>"),
       {"H 1 0  | K", "H F0 1 ~/tmp | tmp", "F F0 1 ~/tmp/a.tmp | tmp sel", "F F0 1 ~/tmp/sub/b.tmp | tmp sel"}},
      {"pattern without match still takes an id",
       Category(
           "K",
           "<Folder Path=\"{UserHome}/tmp\" Pattern=\"*.log\"/><Folder Path=\"{UserHome}/kids/A\" DisplayName=\"D\"/>"),
       {"H 1 0  | K", "H F1 1 ~/kids/A | D", "F F1 1 ~/kids/A/a1 | D sel"}},
      {"folder list with end path",
       Category("K", "<FolderList StartPath=\"{UserHome}/profiles\" EndPath=\"cache2\"/>"),
       {"H 1 0  | K", "H F0 1 ~/profiles/abc.default/cache2 | cache2",
        "F F0 1 ~/profiles/abc.default/cache2/e1 | cache2 sel",
        "F F0 1 ~/profiles/abc.default/cache2/sub/e2 | cache2 sel", "H F1 1 ~/profiles/xyz.dev/cache2 | cache2",
        "F F1 1 ~/profiles/xyz.dev/cache2/e3 | cache2 sel"}},
      {"folder list with contains",
       Category("K",
                "<FolderList StartPath=\"{UserHome}/profiles\" EndPath=\"cache2\" ContainsPath=\".default\" "
                "DisplayName=\"C\"/>"),
       {"H 1 0  | K", "H F0 1 ~/profiles/abc.default/cache2 | C", "F F0 1 ~/profiles/abc.default/cache2/e1 | C sel",
        "F F0 1 ~/profiles/abc.default/cache2/sub/e2 | C sel"}},
      {"children list",
       Category("K", "<ChildrenList StartPath=\"{UserHome}/kids\"/>"),
       {"H 1 0  | K", "H F0 1 ~/kids/A | A", "F F0 1 ~/kids/A/a1 | A sel", "H F1 1 ~/kids/B | B",
        "F F1 1 ~/kids/B/b1 | B sel", "F 1 0 ~/kids/f.txt | K sel"}},
      {"nested category",
       Category("K", Category("N", "<Folder Path=\"{UserHome}/kids/B\"/>")),
       {"H 1 0  | K", "H F0 1  | N", "H F1 F0 ~/kids/B | B", "F F1 F0 ~/kids/B/b1 | B sel"}},
      {"downloads are not selected",
       Category("Page_JunkFiles_Report_Category_Downloads", "<Folder Path=\"{UserHome}/Downloads\"/>"),
       {"H 1 0  | Page_JunkFiles_Report_Category_Downloads", "H F0 1 ~/Downloads | Downloads",
        "F F0 1 ~/Downloads/setup.iso | Downloads"}},
      {"ignored elements",
       Category("K",
                "<Folder Path=\"{UserHome}/kids/A\"><Category DisplayName=\"X\"/></Folder><folder "
                "Path=\"{UserHome}/tmp\"/><Other/>") +
           "<NotCategory/>",
       {"H 1 0  | K", "H F0 1 ~/kids/A | A", "F F0 1 ~/kids/A/a1 | A sel"}},
      {"missing folders add nothing",
       Category("K",
                "<Folder Path=\"{UserHome}/none\"/><FolderList StartPath=\"{UserHome}/none\" EndPath=\"x\"/>"
                "<ChildrenList StartPath=\"{UserHome}/none\"/>") +
           Category("L", ""),
       {"H 1 0  | K", "H 2 0  | L"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScanDescribed(c.body), c.rows);
  }
}

// Checks the fields that Describe leaves out. The four rows are the category header, the folder
// header, a.tmp and b.tmp.
TEST_F(JunkScanTest, RowFieldsOfAFileAndItsHeader) {
  std::vector<RowView> rows;
  ASSERT_EQ(Scan(Category("K", "<Folder Path=\"{UserHome}/tmp\"/>"), &rows), SN_OK);
  // Asserted rather than expected, because the lines below index up to rows[3].
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].text1, home_.Path("tmp"));
  // A folder header carries its path in text4 as well as text1, and Describe doesn't print a
  // header's text4.
  EXPECT_EQ(rows[1].text4, home_.Path("tmp"));
  EXPECT_EQ(rows[1].info.row_id, kHeader);
  EXPECT_EQ(rows[1].info.cleanable, 0u);
  EXPECT_EQ(rows[2].text2, "a.tmp");
  // File ids count from 0 and skip headers, so the file at index 2 has id 0 and the one at index 3
  // has id 1.
  EXPECT_EQ(rows[2].info.row_id, 0u);
  EXPECT_EQ(rows[2].info.size, 10);
  EXPECT_EQ(rows[2].info.cleanable, 1u);
  EXPECT_EQ(rows[2].info.file_type, uint32_t{SN_TYPE_OTHER});
  EXPECT_GT(rows[2].info.modified, 0u);
  EXPECT_EQ(rows[3].info.row_id, 1u);
}

// Shows which status each kind of broken rules file yields and that rows reported before the
// failure stay. A wrong root, a missing or empty DisplayName and bad syntax give SN_FAILURE, while
// a rule lacking a required path attribute gives SN_INVALID_ARGUMENT. In the later-category case K
// has already produced its header, the folder header and a1, hence 3 rows; a bad element directly
// inside K leaves only K's header, hence 1.
TEST_F(JunkScanTest, FailuresOfTheRulesEndTheScan) {
  const struct {
    const char* name;
    std::string xml;
    sn_status status;
    // Rows left after the failure, headers included.
    size_t rows;
  } cases[] = {
      {"root not named Root", "<Rules/>", SN_FAILURE, 0},
      {"category without display name", "<Root><Category/></Root>", SN_FAILURE, 0},
      {"later category without display name",
       Rules(Category("K", "<Folder Path=\"{UserHome}/kids/A\"/>") + "<Category DisplayName=\"\"/>"), SN_FAILURE, 3},
      {"nested category without display name", Rules(Category("K", "<Category/>")), SN_FAILURE, 1},
      {"folder without path", Rules(Category("K", "<Folder/>")), SN_INVALID_ARGUMENT, 1},
      {"folder list without end path", Rules(Category("K", "<FolderList StartPath=\"/x\"/>")), SN_INVALID_ARGUMENT, 1},
      {"children list without start path", Rules(Category("K", "<ChildrenList/>")), SN_INVALID_ARGUMENT, 1},
      {"malformed", "<Root><Category>", SN_FAILURE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RowView> rows;
    EXPECT_EQ(testing::RunJunkScan(home_.root(), testing::WriteRulesFile(rules_.root(), c.xml), &rows), c.status);
    EXPECT_EQ(rows.size(), c.rows);
  }
  std::vector<RowView> rows;
  // A rules file that doesn't exist has a status of its own, distinct from one that can't be
  // parsed.
  EXPECT_EQ(testing::RunJunkScan(home_.root(), rules_.Path("missing.xml"), &rows), SN_INDEX_OUT_OF_RANGE);
  // With both the home empty and the rules file missing, the result is that of the empty home, so
  // the home is checked first.
  EXPECT_EQ(testing::RunJunkScan("", rules_.Path("missing.xml"), &rows), SN_INVALID_ARGUMENT);
}

// The ChildrenList reaches kids/A after the first rule has reported its only file. That folder
// still takes F1 but gets no header, since it has nothing new to show, and so kids/B appears as
// F2.
TEST_F(JunkScanTest, AFileTwoRulesReachIsReportedOnceByTheFirst) {
  EXPECT_EQ(ScanDescribed(Category("K", "<Folder Path=\"{UserHome}/kids/A\" DisplayName=\"first\"/>") +
                          Category("L", "<ChildrenList StartPath=\"{UserHome}/kids\"/>")),
            (Listing{"H 1 0  | K", "H F0 1 ~/kids/A | first", "F F0 1 ~/kids/A/a1 | first sel", "H 2 0  | L",
                     "H F2 2 ~/kids/B | B", "F F2 2 ~/kids/B/b1 | B sel", "F 2 0 ~/kids/f.txt | L sel"}));
  // This part needs its own handle, because the progress is polled after the scan and RunJunkScan
  // would have destroyed the scan by then.
  sn_product_scan* scan = nullptr;
  ASSERT_EQ(sn_product_scan_create(&scan), SN_OK);
  std::vector<RowView> rows;
  const std::string rules = testing::WriteRulesFile(
      rules_.root(), Rules(Category("K", "<Folder Path=\"{UserHome}/tmp\"/><Folder Path=\"{UserHome}/tmp/sub\"/>")));
  ASSERT_EQ(testing::RunJunkScanOn(scan, home_.root(), rules, &rows), SN_OK);
  sn_product_scan_progress progress{};
  sn_product_scan_poll(scan, &progress);
  // Only the two files count here, not the headers, and the second rule's repeat visit to tmp/sub
  // adds nothing: 10 + 20 = 30 bytes.
  EXPECT_EQ(progress.reported_rows, 2u);
  EXPECT_EQ(progress.reported_bytes, 30u);
  sn_product_scan_destroy(scan);
}

// Puts a rule that must be refused ahead of a harmless one in the same category. The listing must
// hold the harmless rule's rows alone, and the folder number in them tells how many ids the
// refused rule used up. For "cache2/.." that is 2, as one of the three profiles has no cache2; for
// the children of the home it is 4, for tmp, profiles, kids and Downloads.
TEST_F(JunkScanTest, UnsafeRuleFoldersContributeNothingButKeepTheirIds) {
  const std::string safe = "<Folder Path=\"{UserHome}/kids/A\"/>";
  // The safe rule's rows, its group being the first folder group plus the ids the refused rule took.
  const auto only_safe = [](int ids) {
    const std::string f = "F" + std::to_string(ids);
    return Listing{"H 1 0  | K", "H " + f + " 1 ~/kids/A | A", "F " + f + " 1 ~/kids/A/a1 | A sel"};
  };
  // Cuts the home path at its last slash, giving the folder that directly holds it.
  const std::string parent_of_home = home_.root().substr(0, home_.root().rfind('/'));
  constexpr int kUnknown = -1;  // the shared temporary folder's subfolders come and go
  const struct {
    const char* name;
    std::string rule;
    int ids;  // a "Folder" takes one; a list one per subfolder whose folder exists
  } cases[] = {
      {"the home", "<Folder Path=\"{UserHome}\"/>", 1},
      {"the home with a slash", "<Folder Path=\"{UserHome}/\"/>", 1},
      {"the system root", "<Folder Path=\"{Root}\"/>", 1},
      {"a folder holding the home", "<Folder Path=\"" + parent_of_home + "\"/>", 1},
      {"dot-dot", "<Folder Path=\"{UserHome}/kids/..\"/>", 1},
      {"dot", "<Folder Path=\"{UserHome}/./tmp\"/>", 1},
      {"relative", "<Folder Path=\"tmp\"/>", 1},
      {"pattern with separator", "<Folder Path=\"{UserHome}/kids\" Pattern=\"../*\"/>", 1},
      {"end path climbing", "<FolderList StartPath=\"{UserHome}/profiles\" EndPath=\"../..\"/>", 3},
      {"end path rooted at the home", "<FolderList StartPath=\"{UserHome}/profiles\" EndPath=\"{UserHome}\"/>", 3},
      {"end path missing in one", "<FolderList StartPath=\"{UserHome}/profiles\" EndPath=\"cache2/..\"/>", 2},
      {"children of the home's parent", "<ChildrenList StartPath=\"" + parent_of_home + "\"/>", kUnknown},
      {"children of the home", "<ChildrenList StartPath=\"{UserHome}\"/>", 4},
      // Reached through a symbolic link: the listing would be of another tree than the name.
      {"a link", "<Folder Path=\"{UserHome}/via\"/>", 1},
      {"a folder under a linked parent", "<Folder Path=\"{UserHome}/via/cache\"/>", 1},
      {"children under a linked parent", "<ChildrenList StartPath=\"{UserHome}/via/cache\"/>", 0},
      {"a list under a linked parent", "<FolderList StartPath=\"{UserHome}/via/cache\" EndPath=\"cache2\"/>", 0},
      {"a list whose end path is a link", "<FolderList StartPath=\"{UserHome}/profiles\" EndPath=\"out/cache2\"/>", 1},
      // The system's own folders, as the protect flag lists them.
      {"/etc", "<Folder Path=\"/etc\"/>", 1},
      {"/usr/share", "<Folder Path=\"/usr/share/doc\"/>", 1},
      {"/var/lib", "<Folder Path=\"/var/lib/dpkg\"/>", 1},
  };
  // The linked tree holds a real file, so if a scan followed either link, an extra row would give
  // it away.
  TempTree outside;
  outside.File("cache/sub/cache2/f", 1);
  // With the link at via, the path via/cache names a real folder whose parent is the link, which
  // tests more than the last component.
  home_.Symlink(outside.root(), "via");
  // Only abc.default has this link, so the list ending in out/cache2 finds one existing folder and
  // takes one id.
  home_.Symlink(outside.Path("cache/sub"), "profiles/abc.default/out");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string rule = c.rule;
    // "{UserHome}" inside an EndPath is not expanded: use the real path there.
    if (rule.find("EndPath=\"{UserHome}\"") != std::string::npos) {
      // 20 is the length of the replaced text: 8 for EndPath=, 10 for {UserHome} and 2 for the
      // quotes.
      rule.replace(rule.find("EndPath=\"{UserHome}\""), 20, "EndPath=\"" + home_.root() + "\"");
    }
    Listing got = ScanDescribed(Category("K", rule + safe));
    if (c.ids == kUnknown) {
      // Three rows mean that the refused rule added none, whatever the temporary folder holds; the
      // assertion also guards the use of got[1] below.
      ASSERT_EQ(got.size(), 3u);
      // Reads the id out of the folder header: in "H F7 1 ~/kids/A | A" the search finds index 1,
      // so f is 3 and the text up to the next space is "7". The whole listing is then compared
      // using that number.
      const size_t f = got[1].find(" F") + 2;
      const std::string ids = got[1].substr(f, got[1].find(' ', f) - f);
      EXPECT_EQ(got, only_safe(std::stoi(ids)));
    } else {
      EXPECT_EQ(got, only_safe(c.ids));
    }
  }
}

// A home given as a link is accepted and its rows carry the real path, unlike a link below the
// home, which makes a rule contribute nothing.
TEST_F(JunkScanTest, LinkedHomeIsResolvedOnce) {
  TempTree elsewhere;
  elsewhere.Symlink(home_.root(), "home-link");
  std::vector<RowView> rows;
  ASSERT_EQ(
      testing::RunJunkScan(
          elsewhere.Path("home-link"),
          testing::WriteRulesFile(rules_.root(), Rules(Category("K", "<Folder Path=\"{UserHome}/kids/A\"/>"))), &rows),
      SN_OK);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].text1, home_.Path("kids/A/a1"));
}

// Runs the real rules file on a home that mixes files to be found with ones to be left alone.
// prefs.js, Preferences, the current Xorg.0.log and the Go module archive must not appear in the
// result.
TEST(ShippedRules, LoadsAndSweepsOnlyCachesOfAFixtureHome) {
  TempTree home;
  home.File(".cache/thumbnails/normal/a.png", 100);
  home.File(".cache/mozilla/firefox/p.default/cache2/entries/E1", 200);
  home.File(".cache/mozilla/firefox/p.default/prefs.js", 7);
  home.File(".config/google-chrome/Default/Preferences", 7);
  home.File(".local/share/xorg/Xorg.0.log", 5);
  home.File(".local/share/xorg/Xorg.0.log.old", 5);
  home.File("go/pkg/mod/cache/download/x.zip", 5);
  home.File("Downloads/setup.iso", 600);
  std::vector<RowView> rows;
  ASSERT_EQ(testing::RunJunkScan(home.root(), BREVALO_SHIPPED_RULES, &rows), SN_OK);
  std::vector<std::string> files;
  for (const auto& row : rows) {
    // Headers are skipped, so the expected list doesn't depend on the categories' names or on
    // group ids.
    if (row.info.kind != SN_ROW_JUNK_FILE) continue;
    // The extra 1 drops the slash after the home, leaving a relative path.
    files.push_back(row.text1.substr(home.root().size() + 1) + (row.info.default_selected ? " sel" : ""));
  }
  // The comparison covers order and selection too: the download is listed but must not be selected
  // by default.
  EXPECT_EQ(files, (std::vector<std::string>{".cache/thumbnails/normal/a.png sel",
                                             ".cache/mozilla/firefox/p.default/cache2/entries/E1 sel",
                                             ".local/share/xorg/Xorg.0.log.old sel", "Downloads/setup.iso"}));
}

}  // namespace
}  // namespace sarnovel::engine
