#include "engine/src/hash/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/src/hash/cold_files_for_test.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace sarnovel::hash {
namespace {

using platform::testing::PatternBytes;
using platform::testing::TempTree;

struct Opened {
  bool ok = false;
  int err = 0;
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Opened&) const = default;
};

Opened OpenNow(const std::string& path, const WalkedReach* reach = nullptr) {
  RegularFile file;
  errno = 0;
  Opened opened;
  opened.ok = file.Open(platform::Utf8ToUtf16Lossless(path), /*sequential=*/false, reach);
  if (opened.ok) {
    opened.device = file.info().st_dev;
    opened.inode = file.info().st_ino;
  } else {
    opened.err = errno;
  }
  return opened;
}

std::string Describe(const Opened& o) {
  return o.ok ? "file " + std::to_string(o.inode) : "refused, errno " + std::to_string(o.err);
}

// Reached from the tree's root, a file opens as by path, whatever the order and kind, held or
// not; only a path through a link does not (by path it does).
TEST(FolderHold, FilesReachedFromTheRootOpenAsByPathButNeverThroughALink) {
  TempTree tree;
  tree.Write("a/x", "ax");
  tree.Write("a/y", "ay");
  tree.Write("b/x", "bx");
  tree.Write("x", "x");
  tree.Symlink(tree.Path("a/x"), "a/link");
  tree.Fifo("a/fifo");
  tree.Folder("a/sub");
  tree.Symlink(tree.Path("a"), "c");  // a folder swapped for a link
  const std::vector<std::string> order = {"a/x",    "a/y",   "a/x", "b/x",    "a/y",    "a/link", "a/x",
                                          "a/fifo", "a/sub", "a/y", "a/none", "a/y",    "c/x",    "c/y",
                                          "c/link", "b/x",   "x",   "b/x",    "b/none", "none/x", "a/x"};
  std::vector<Opened> by_path;
  for (const std::string& name : order) by_path.push_back(OpenNow(tree.Path(name)));
  ASSERT_TRUE(by_path[0].ok);
  ASSERT_FALSE(by_path[5].ok) << "a final link is never followed";
  ASSERT_TRUE(by_path[12].ok) << "by path, a link on the way is followed";

  const WalkedReach reach{tree.root().size(), std::nullopt};
  for (const bool held : {false, true}) {
    std::optional<FolderHold> hold;
    if (held) hold.emplace();
    for (std::size_t i = 0; i < order.size(); ++i) {
      SCOPED_TRACE(order[i] + " at " + std::to_string(i) + (held ? ", held" : ""));
      const Opened reached = OpenNow(tree.Path(order[i]), &reach);
      if (order[i].starts_with("c/")) {
        EXPECT_FALSE(reached.ok) << Describe(reached);
      } else {
        EXPECT_EQ(reached, by_path[i]) << Describe(reached) << " vs by path " << Describe(by_path[i]);
      }
    }
  }
  // Without a root, no name from "/" on may be a link.
  const WalkedReach from_slash{0, std::nullopt};
  EXPECT_TRUE(OpenNow(tree.Path("a/x"), &from_slash).ok);
  EXPECT_FALSE(OpenNow(tree.Path("c/x"), &from_slash).ok);
}

TEST(FolderHold, AFolderReplacedUnderTheHoldIsLookedUpAgainAndItsFilesAreNotTheWalks) {
  TempTree tree;
  tree.Write("a/x", "old x");
  tree.Write("a/y", "old y");
  const FolderHold hold;
  const WalkedReach reach{tree.root().size(), std::nullopt};
  const Opened x = OpenNow(tree.Path("a/x"), &reach);
  ASSERT_TRUE(x.ok);
  ASSERT_TRUE(OpenNow(tree.Path("a/y"), &reach).ok);  // the folder is held from here
  ASSERT_EQ(::rename(tree.Path("a").c_str(), tree.Path("moved").c_str()), 0);
  tree.Write("a/z", "new z");
  tree.Write("a/x", "new x");
  const Opened z = OpenNow(tree.Path("a/z"), &reach);
  EXPECT_TRUE(z.ok) << "a name only the new folder holds is found from the root: " << Describe(z);
  EXPECT_EQ(z, OpenNow(tree.Path("a/z")));

  // The walk saw the old x: the new folder's x is refused, held or not.
  const WalkedReach seen{tree.root().size(), duplicate::FileIdentity{x.device, x.inode}};
  const Opened held = OpenNow(tree.Path("a/x"), &seen);
  EXPECT_FALSE(held.ok) << Describe(held);
  EXPECT_EQ(held.err, ESTALE);
  EXPECT_TRUE(OpenNow(tree.Path("moved/x"), &seen).ok) << "the walk's file, where it is now";
}

// A file whose pages were handed back by the system, or empty when that cannot be arranged here
// (a file system that keeps everything in memory, or one that does not say what it holds).
TEST(RegularFile, ReadsOfBytesNotInMemoryCountAsDiskWaitsAndGiveTheBytes) {
  TempTree tree;
  const std::string content = PatternBytes(64 * 1024, 7);
  const std::string path = tree.Write("f.bin", content);
  if (!EvictFromMemory(path)) GTEST_SKIP() << "the page cache of " << tree.root() << " cannot be emptied here";

  RegularFile file;
  ASSERT_TRUE(file.Open(platform::Utf8ToUtf16Lossless(path), /*sequential=*/false));
  const uint64_t before = RegularFile::ThreadDiskWaits();
  std::string read(4096, '\0');
  ASSERT_EQ(file.ReadAt(read.data(), read.size(), 0), 4096);
  EXPECT_EQ(read, content.substr(0, 4096));
  EXPECT_EQ(RegularFile::ThreadDiskWaits(), before + 1);

  // Read again, the bytes are in memory: no wait.
  ASSERT_EQ(file.ReadAt(read.data(), read.size(), 0), 4096);
  EXPECT_EQ(read, content.substr(0, 4096));
  EXPECT_EQ(RegularFile::ThreadDiskWaits(), before + 1);

  // Asked for ahead, bytes come into memory without a read waiting for them. The system's own
  // read-ahead for the read above may have brought them in already (its window depends on the
  // device), so the file is made cold again first.
  ASSERT_TRUE(EvictFromMemory(path));
  EXPECT_TRUE(ReadAhead(platform::Utf8ToUtf16Lossless(path), {}, 32 * 1024, 4096)) << "out of memory: asked for";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!InMemory(path, 32 * 1024, 4096) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const uint64_t ahead = RegularFile::ThreadDiskWaits();
  ASSERT_EQ(file.ReadAt(read.data(), read.size(), 32 * 1024), 4096);
  EXPECT_EQ(read, content.substr(32 * 1024, 4096));
  EXPECT_EQ(RegularFile::ThreadDiskWaits(), ahead);
  EXPECT_FALSE(ReadAhead(platform::Utf8ToUtf16Lossless(path), {}, 32 * 1024, 4096)) << "in memory: nothing to ask";

  // A read across the end of the file still stops there.
  std::string tail(8192, '\0');
  ASSERT_TRUE(EvictFromMemory(path));
  EXPECT_EQ(file.ReadAt(tail.data(), tail.size(), content.size() - 100), 100);
  EXPECT_EQ(tail.substr(0, 100), content.substr(content.size() - 100));
}

TEST(RegularFile, ReadAheadPassesOverWhatIsNoRegularFile) {
  TempTree tree;
  tree.Fifo("fifo");
  tree.Folder("folder");
  tree.Write("f", "x");
  tree.Symlink(tree.Path("f"), "link");
  // None of these may block or fail loudly; a FIFO opened to read would wait for a writer.
  for (const char* name : {"fifo", "folder", "link", "missing", "f"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ReadAhead(tree.Path16(name), {}, 0, 4096));
  }
  EXPECT_FALSE(ReadAhead(u"", {}, 0, 4096));
  EXPECT_EQ(TempTree::Read(tree.Path("f")), "x");
}

}  // namespace
}  // namespace sarnovel::hash
