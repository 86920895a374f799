// The order large-file and duplicate cleans remove their files in: the caller's, read back from
// inotify, whose queue holds the deletions of every watched folder in the order they happened.
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/src/scan/scan_harness.h"
#include "platform/testing/temp_tree.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {
namespace {

using platform::testing::TempTree;

class DeletionOrder {
 public:
  DeletionOrder() : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {}
  ~DeletionOrder() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Watch(const std::string& folder) {
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), IN_DELETE);
    if (wd < 0) return false;
    folders_[wd] = folder;
    return true;
  }
  // Every deletion queued so far, as "<folder>/<name>".
  std::vector<std::string> Read() {
    std::vector<std::string> paths;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) return paths;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_DELETE) != 0) paths.push_back(folders_[event->wd] + "/" + event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
  std::map<int, std::string> folders_;
};

TEST(CleanOrder, LargeFilesAndDuplicatesGoInTheCallersOrder) {
  const struct {
    uint32_t mode;
    // Files with the group they share (empty: a large file of its own), and the ones to remove,
    // in the order given: neither the folders' order nor the names' within a folder.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> removed;
  } cases[] = {
      {SN_MODE_LARGE,
       {{"a/x.bin", ""}, {"a/b.bin", ""}, {"m/f.bin", ""}, {"z/f.bin", ""}},
       {"z/f.bin", "a/x.bin", "m/f.bin", "a/b.bin"}},
      {SN_MODE_DUPLICATE,
       {{"a/p1.bin", "1"},
        {"z/p1.bin", "1"},
        {"a/p2.bin", "2"},
        {"m/p2.bin", "2"},
        {"m/p3.bin", "3"},
        {"z/p3.bin", "3"}},
       {"z/p1.bin", "m/p3.bin", "a/p2.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempTree tree;
    tree.Folder("home");
    for (const auto& [name, group] : c.files) {
      const std::string path = tree.Path("data/" + name);
      tree.Folder("data/" + name.substr(0, name.find('/')));
      if (group.empty()) {
        // Over the large-file limit; sparse, so nothing is written.
        std::ofstream(path).close();
        ASSERT_EQ(::truncate(path.c_str(), 11 << 20), 0);
      } else {
        std::ofstream(path, std::ios::binary) << std::string(4096, group[0]);
      }
    }
    sn_product_scan* scan = nullptr;
    ASSERT_EQ(sn_product_scan_create(&scan), SN_OK);
    testing::ScanRequestTexts request;
    request.mode = c.mode;
    request.roots = {tree.Path16("data")};
    request.user_home = tree.Path16("home");
    ASSERT_EQ(testing::StartScan(scan, request), SN_OK);
    std::map<std::string, uint64_t> id_of;
    for (const testing::RowView& row : testing::ReadRows(scan)) id_of[row.text1] = row.info.row_id;

    std::vector<uint64_t> ids;
    std::vector<std::string> expected;
    DeletionOrder order;
    for (const char* folder : {"a", "m", "z"}) ASSERT_TRUE(order.Watch(tree.Path(std::string("data/") + folder)));
    for (const std::string& name : c.removed) {
      ASSERT_EQ(id_of.count(tree.Path("data/" + name)), 1u) << name;
      ids.push_back(id_of.at(tree.Path("data/" + name)));
      expected.push_back(tree.Path("data/" + name));
    }
    EXPECT_EQ(sn_product_scan_start_clean(scan, ids.data(), ids.size()), SN_OK);
    EXPECT_EQ(order.Read(), expected);
    EXPECT_EQ(sn_product_scan_destroy(scan), SN_OK);
  }
}

}  // namespace
}  // namespace sarnovel::engine
