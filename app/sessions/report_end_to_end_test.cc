// Scans of fixture trees through a session, rows turned into records and built into reports.
#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "app/sessions/duplicate_report.h"
#include "app/sessions/junk_report.h"
#include "app/sessions/large_report.h"
#include "app/sessions/local_now_ticks.h"
#include "app/sessions/scan_session.h"
#include "app/sessions/testing/session_test_support.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"

namespace sarnovel::sessions {
namespace {

using testing::U16;
using testing::U8;

// Gives each test its own temporary tree, with a home folder to scan and the data folder set to a
// path inside the same tree. Scan runs a request to its end and returns records, which the tests
// pass to a report builder and compare as text.
class ReportEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::FolderInputs in;
    in.xdg_data_home = tree_.root() + "/data";
    folders_.emplace(in);
    home_ = tree_.Folder("home");
  }

  // Waits for the terminal update, joins the session and flushes the UI queue before it reads the
  // rows, so the rows belong to a finished run. The checks are EXPECT because gtest's ASSERT
  // macros need a function returning void; after a failed check the function carries on.
  std::vector<ReportRecord> Scan(NativeScanRequest request) {
    NativeScanSession session(ui_.Poster(), ui_.Wake());
    testing::Recorder<NativeScanUpdate> recorder;
    EXPECT_TRUE(session.StartProductScan(std::move(request), recorder.Callback()));
    EXPECT_TRUE(recorder.WaitForTerminal());
    session.Join();
    ui_.Flush();
    EXPECT_EQ(recorder.updates().back().state, SN_STATE_COMPLETED);
    return ToReportRecords(session.ReadReportRows());
  }
  // Paths below the home are shown relative to it.
  std::string Rel(const std::u16string& path) {
    // rfind with position 0 can match only at the start, which makes it a prefix test. With a home
    // of /t/home, /t/home/a.txt becomes ~/a.txt, and a path elsewhere stays whole. This keeps the
    // random part of the temporary path out of the expected text.
    const std::string p = U8(path);
    return p.rfind(home_, 0) == 0 ? "~" + p.substr(home_.size()) : p;
  }
  // Prints a group, then its items, then its sub-groups, each level two spaces further in. The
  // order of lines therefore shows both the nesting and the order within each vector.
  void DumpGroups(const std::vector<ReportGroup>& groups, int depth, std::string& out) {
    for (const ReportGroup& g : groups) {
      out += std::string(depth * 2, ' ') + U8(g.name) + " icon=" + std::to_string(g.icon_id) + " [" + Rel(g.detail) +
             "] " + U8(g.size_text) + "\n";
      for (const ReportItem& i : g.items) {
        out += std::string(depth * 2 + 2, ' ') + Rel(i.path) + " " + U8(i.detail) + " " + U8(i.size_text) +
               (i.checked ? " [x]" : " [ ]") + "\n";
      }
      DumpGroups(g.children, depth + 1, out);
    }
  }

  platform::testing::TempTree tree_;
  // Optional because its inputs need the tree's root, known only in SetUp. Declared after `tree_`,
  // it is destroyed first, while the tree still exists.
  std::optional<platform::testing::ScopedFolders> folders_;
  std::string home_;
  testing::UiHarness ui_;
};

TEST_F(ReportEndToEndTest, JunkScanBuildsTheCategoryTree) {
  // The sizes make truncation visible: 2048 + 1 bytes show as 2 KB, 3000 as 2 KB and 5000 as 4 KB.
  testing::WriteFileWithFolders(home_ + "/.cache/thumbnails/large/t1.png", std::string(2048, 't'));
  testing::WriteFileWithFolders(home_ + "/.cache/thumbnails/t0.png", "t");
  testing::WriteFileWithFolders(home_ + "/.cache/pip/wheel.whl", std::string(3000, 'w'));
  testing::WriteFileWithFolders(home_ + "/Downloads/setup.zip", std::string(5000, 'z'));
  // Lies in the home but under none of the rules' folders, so it must not appear in the report.
  testing::WriteFileWithFolders(home_ + "/kept.txt", "k");
  // The rules cover three shapes: a folder directly in a category, a category nested in another,
  // and a folder without a DisplayName, whose group takes the folder's own name. Pip_Key has no
  // display text, so the key itself is shown.
  const std::string xml =
      "<?xml version=\"1.0\"?><Root>"
      "<Category DisplayName=\"Page_JunkFiles_Report_Category_SystemCaches\">"
      "<Folder Path=\"{UserHome}/.cache/thumbnails\" DisplayName=\"Page_JunkFiles_Report_Cache\"/></Category>"
      "<Category DisplayName=\"Page_JunkFiles_Report_Category_ApplicationCaches\">"
      "<Category DisplayName=\"Pip_Key\">"
      "<Folder Path=\"{UserHome}/.cache/pip\" DisplayName=\"Page_JunkFiles_Report_ApplicationCache\"/></Category>"
      "</Category>"
      "<Category DisplayName=\"Page_JunkFiles_Report_Category_Downloads\">"
      "<Folder Path=\"{UserHome}/Downloads\"/></Category></Root>";
  testing::WriteFileWithFolders(tree_.root() + "/rules.xml", xml);
  std::string dump;
  DumpGroups(BuildJunkReportGroups(Scan(testing::JunkScanRequest(home_, tree_.root() + "/rules.xml"))), 0, dump);
  EXPECT_EQ(dump,
            // Categories, then each rule's folder group named by the rule's own key; files in the
            // engine's walk order; the downloads rule (named by its folder) starts unchecked.
            "系统缓存 icon=3 [] 2 KB\n"
            "  缓存 icon=1 [~/.cache/thumbnails] 2 KB\n"
            "    ~/.cache/thumbnails/t0.png 缓存 1 B [x]\n"
            "    ~/.cache/thumbnails/large/t1.png 缓存 2 KB [x]\n"
            "应用程序缓存 icon=4 [] 2 KB\n"
            "  Pip_Key icon=1 [] 2 KB\n"
            "    应用程序缓存 icon=1 [~/.cache/pip] 2 KB\n"
            "      ~/.cache/pip/wheel.whl 应用程序缓存 2 KB [x]\n"
            "下载 icon=8 [] 4 KB\n"
            "  Downloads icon=1 [~/Downloads] 4 KB\n"
            "    ~/Downloads/setup.zip Downloads 4 KB [ ]\n");
}

// The sets have two and three members: 2 * 100 bytes give 200 B, and 3 * 4096 = 12288 bytes give
// 12 KB. Every member starts unchecked, so nothing is chosen for removal by default.
TEST_F(ReportEndToEndTest, DuplicateScanBuildsOneGroupPerSet) {
  testing::WriteFileWithFolders(home_ + "/a/photo.jpg", std::string(4096, 'p'));
  // The same content under another name: sets are formed by content, and the file name plays no
  // part.
  testing::WriteFileWithFolders(home_ + "/b/photo copy.jpg", std::string(4096, 'p'));
  testing::WriteFileWithFolders(home_ + "/c/photo.jpg", std::string(4096, 'p'));
  testing::WriteFileWithFolders(home_ + "/a/notes.txt", std::string(100, 'n'));
  testing::WriteFileWithFolders(home_ + "/b/notes.txt", std::string(100, 'n'));
  // As long as the two notes files but with other content, so equal size alone must not put it in
  // their set.
  testing::WriteFileWithFolders(home_ + "/b/unique.txt", std::string(100, 'u'));
  std::string dump;
  for (const DuplicateReportGroup& g :
       BuildDuplicateReportGroups(Scan(testing::RootScanRequest(SN_MODE_DUPLICATE, home_, home_)))) {
    dump += U8(g.name) + " " + U8(g.detail) + " icon=" + Rel(g.path) + "\n";
    for (const ReportItem& i : g.items) dump += "  " + Rel(i.path) + (i.checked ? " [x]" : " [ ]") + "\n";
  }
  EXPECT_EQ(dump,
            // Members in the engine's order; the group's name and icon come from its first row.
            "notes.txt 200 B，2 个文件 icon=~/b/notes.txt\n"
            "  ~/b/notes.txt [ ]\n"
            "  ~/a/notes.txt [ ]\n"
            "photo.jpg 12 KB，3 个文件 icon=~/c/photo.jpg\n"
            "  ~/c/photo.jpg [ ]\n"
            "  ~/b/photo copy.jpg [ ]\n"
            "  ~/a/photo.jpg [ ]\n");
}

TEST_F(ReportEndToEndTest, LargeScanFeedsTheModel) {
  // Sparse files have the full length without the data being written, which keeps a 700 MB case
  // cheap. 700u << 20 is 734003200 and fits in 32 bits.
  testing::WriteSparseFile(home_ + "/big/movie.mkv", 700u << 20);
  testing::WriteSparseFile(home_ + "/big/backup.tar.gz", 20u << 20);
  testing::WriteSparseFile(home_ + "/big/手册.pdf", 12u << 20);
  testing::WriteSparseFile(home_ + "/big/disk.img", 12u << 20);
  // A single byte is too small for a large-file scan, so this name must be missing from the list
  // below.
  testing::WriteFileWithFolders(home_ + "/big/small.txt", "s");
  LargeReportModel model(BuildLargeReportEntries(Scan(testing::RootScanRequest(SN_MODE_LARGE, home_, home_ + "/big"))));
  // Read once after the scan and passed to each call, so the list and the summary judge file ages
  // against the same moment.
  const uint64_t now = LocalNowTicks();
  std::string dump;
  for (const auto& e : model.FilteredSorted(now)) {
    dump += U8(e.item.name) + " " + U8(e.type_text) + " " + U8(e.item.size_text) + "\n";
  }
  EXPECT_EQ(dump,
            "movie.mkv 媒体文件 700 MB\n"
            "backup.tar.gz 压缩包 20 MB\n"
            "disk.img 其他 12 MB\n"  // equal sizes keep the engine's (walk) order
            "手册.pdf 文档 12 MB\n");
  model.filter = 12;  // written just now: within a month
  EXPECT_EQ(model.FilteredSorted(now).size(), 4u);
  // The four files split by size: movie.mkv alone makes the 700 MB, and the other three make 20 +
  // 12 + 12 = 44 MB.
  const LargeReportSummary s = model.Summarize(now);
  EXPECT_EQ(s[5], uint64_t{700} << 20);
  EXPECT_EQ(s[8], uint64_t{700} << 20);  // "Medium"
  EXPECT_EQ(s[9], uint64_t{44} << 20);
}

}  // namespace
}  // namespace sarnovel::sessions
