// Listing ahead on several threads changes nothing the visitor sees: the same calls in the same
// order as the one-thread walk, on trees with every kind of odd entry.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/tree_walk.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {

using testing::TempTree;
namespace {

using Events = std::vector<std::string>;

// Every call, with what the entry carried.
struct Log : TreeVisitor {
  explicit Log(size_t strip) : strip(strip) {}
  bool Cancelled() override { return cancel_after != 0 && files >= cancel_after; }
  bool OnFile(const TreeFile& file) override {
    ++files;
    events.push_back("F " + std::string(file.path.substr(strip)) + " " + std::to_string(file.entry.size) + " " +
                     std::to_string(file.entry.inode) + " " + std::to_string(file.text.size()));
    if (on_file) on_file(file);
    return files != stop_after;
  }
  bool OnFolder(const TreeFolder& folder) override {
    const std::string rel(folder.path.substr(strip));
    events.push_back("D " + rel);
    return rel != prune;
  }
  void OnFolderError(const TreeFolder& folder, int err) override {
    events.push_back("E " + std::string(folder.path.substr(strip)) + " " + std::to_string(err));
  }
  size_t strip;
  size_t files = 0;
  size_t cancel_after = 0;
  size_t stop_after = 0;
  std::string prune;
  std::function<void(const TreeFile&)> on_file;
  Events events;
};

struct Mode {
  const char* name;
  TreeWalkOptions options;
};

std::vector<Mode> Modes() {
  TreeWalkOptions plain;
  TreeWalkOptions unique;
  unique.unique_folders = true;
  unique.stat_files = false;
  unique.by_path = FollowRule::kNoComponent;
  return {{"plain", plain}, {"unique folders", unique}};
}

const int kThreadCounts[] = {2, 3, TreeWalk::kMaxThreads};

Events Walk(const std::string& root, TreeWalkOptions options, int threads, Log&& log,
            TreeWalkEnd expected = TreeWalkEnd::kFinished) {
  options.threads = threads;
  TreeWalk walk(options, log);
  EXPECT_EQ(walk.AddRoot(root, u"/r"), TreeRoot::kQueued);
  EXPECT_EQ(walk.Run(), expected);
  return std::move(log.events);
}

// A tree of `folders` folders spread over a few levels, files in most, names sorted in
// different orders by bytes and by text.
void Generate(const TempTree& tree, int folders, unsigned seed) {
  std::vector<std::string> made{""};
  for (int i = 0; i < folders; ++i) {
    seed = seed * 1103515245u + 12345u;
    const std::string& parent = made[(seed >> 8) % made.size()];
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", (seed & 1) ? "Dir" : "d", i);
    const std::string rel = parent.empty() ? name : parent + "/" + name;
    tree.Folder(rel);
    for (unsigned f = 0; f < (seed >> 16) % 12; ++f) tree.Write(rel + "/f" + std::to_string(f), std::string(f, 'x'));
    made.push_back(rel);
  }
}

// Odd entries beside the generated part: a name that is not UTF-8, links, a FIFO, a chain past
// PATH_MAX and a folder only its owner may enter.
void AddOddEntries(const TempTree& tree) {
  tree.Folder("odd");
  tree.Write("odd/bad\xFFname", "abc");
  tree.Write("odd/\xC3\xA9t\xC3\xA9", "e");
  ::symlink("bad\xFFname", tree.Path("odd/link-to-file").c_str());
  ::symlink("..", tree.Path("odd/link-to-folder").c_str());
  ::mkfifo(tree.Path("odd/fifo").c_str(), 0600);
  int fd = ::open(tree.Path("odd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < 24 && fd >= 0; ++i) {
    const std::string name(200, static_cast<char>('a' + i));
    ::mkdirat(fd, name.c_str(), 0755);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd >= 0) ::close(::openat(fd, "bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (fd >= 0) ::close(fd);
  tree.Folder("locked", 0700);
  tree.Write("locked/secret", "s");
  ::chmod(tree.root().c_str(), 0755);
}

TEST(TreeWalkAhead, SameCallsAsOneThreadOnOddAndGeneratedTrees) {
  TempTree tree;
  Generate(tree, 400, 7);
  AddOddEntries(tree);
  const size_t strip = tree.root().size();
  for (const Mode& mode : Modes()) {
    SCOPED_TRACE(mode.name);
    const Events one = Walk(tree.root(), mode.options, 1, Log(strip));
    ASSERT_GT(one.size(), 1000u);
    size_t deep = 0, odd = 0;
    for (const std::string& event : one) {
      EXPECT_EQ(event.find("link-to"), std::string::npos) << event;
      EXPECT_EQ(event.find("fifo"), std::string::npos) << event;
      if (event.find("/bottom ") != std::string::npos && event.size() > 4096) ++deep;
      if (event.rfind("F /odd/bad\xFFname 3", 0) == 0 || event.rfind("F /odd/bad\xFFname 0", 0) == 0) ++odd;
    }
    EXPECT_EQ(deep, 1u);
    EXPECT_EQ(odd, 1u);
    for (const int threads : kThreadCounts) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(Walk(tree.root(), mode.options, threads, Log(strip)), one);
      Log pruned(strip);
      pruned.prune = "/d0";
      const Events expected_pruned = Walk(tree.root(), mode.options, 1, Log(pruned));
      EXPECT_EQ(Walk(tree.root(), mode.options, threads, std::move(pruned)), expected_pruned);
    }
  }
}

// Listings made ahead are packed into blocks of mapped chunks: folders of hundreds of long names
// (a block mapped on its own), tasks whose folders fill several chunks, and more entries than the
// walk lets wait ahead. What the visitor sees stays the one-thread walk's.
TEST(TreeWalkAhead, LargeAndManyListingsAheadSameCallsAsOneThread) {
  TempTree tree;
  const struct {
    const char* prefix;
    int folders;
    int files;
    size_t name_length;
  } kShapes[] = {{"big", 3, 600, 120}, {"mid/m", 40, 60, 40}, {"deep/a/b/c/d", 2, 300, 8}};
  for (const auto& shape : kShapes) {
    for (int folder = 0; folder < shape.folders; ++folder) {
      const std::string rel = shape.prefix + std::to_string(folder);
      tree.Folder(rel);
      for (int file = 0; file < shape.files; ++file) {
        std::string name = std::to_string(file) + "-\xC3\xA9";
        name.resize(std::max(name.size(), shape.name_length), static_cast<char>('a' + file % 26));
        tree.Write(rel + "/" + name, std::string(static_cast<size_t>(file % 3), 'x'));
      }
    }
  }
  const size_t strip = tree.root().size();
  for (const Mode& mode : Modes()) {
    SCOPED_TRACE(mode.name);
    const Events one = Walk(tree.root(), mode.options, 1, Log(strip));
    ASSERT_GT(one.size(), 4800u);
    for (const int threads : kThreadCounts) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(Walk(tree.root(), mode.options, threads, Log(strip)), one);
    }
  }
}

// Large folders (thousands of entries) are listed apart: queued as soon as their parent is
// listed, their lstat calls shared among the threads. Files of odd sizes, names of mixed case and
// a subfolder among the files; the same calls as the one-thread walk, with a prune and a stop in
// the middle of a large folder.
TEST(TreeWalkAhead, LargeFoldersSameCallsAsOneThread) {
  TempTree tree;
  Generate(tree, 60, 11);
  for (const char* large : {"d3/many", "d3/many/inner", "wide"}) {
    for (int i = 0; i < 4500; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%s/%s-file-with-a-longer-name-%05d", large, (i % 3) ? "a" : "B", i);
      tree.Write(name, std::string(static_cast<size_t>(i % 7), 'x'));
    }
  }
  tree.Write("d3/many/sub/f", "abc");
  struct stat st;
  ASSERT_EQ(::stat(tree.Path("wide").c_str(), &st), 0);
  ASSERT_GE(st.st_size, 64 * 1024) << "the folder should look large by its size";
  const size_t strip = tree.root().size();
  for (const Mode& mode : Modes()) {
    SCOPED_TRACE(mode.name);
    const Events one = Walk(tree.root(), mode.options, 1, Log(strip));
    ASSERT_GT(one.size(), 3 * 4500u);
    Log stopped(strip);
    stopped.stop_after = 7000;
    stopped.prune = "/d3/many/sub";
    const Events expected_stopped = Walk(tree.root(), mode.options, 1, Log(stopped), TreeWalkEnd::kStopped);
    for (const int threads : kThreadCounts) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(Walk(tree.root(), mode.options, threads, Log(strip)), one);
      EXPECT_EQ(Walk(tree.root(), mode.options, threads, Log(stopped), TreeWalkEnd::kStopped), expected_stopped);
    }
  }
}

// Threads chosen by the walk (0): the pool may grow while listings wait and shrink back while they
// do not; what the visitor sees stays the one-thread walk's, walk after walk.
TEST(TreeWalkAhead, ThreadsChosenByTheWalkSameCallsAsOneThread) {
  TempTree tree;
  Generate(tree, 400, 7);
  AddOddEntries(tree);
  const size_t strip = tree.root().size();
  for (const Mode& mode : Modes()) {
    SCOPED_TRACE(mode.name);
    const Events one = Walk(tree.root(), mode.options, 1, Log(strip));
    for (int run = 0; run < 3; ++run) EXPECT_EQ(Walk(tree.root(), mode.options, 0, Log(strip)), one);
  }
}

// In a child that runs as uid 65534: the folder it may not enter is reported in the same place.
TEST(TreeWalkAhead, UnreadableFolderAsNobody) {
  TempTree tree;
  Generate(tree, 60, 3);
  AddOddEntries(tree);
  const size_t strip = tree.root().size();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    for (const Mode& mode : Modes()) {
      const Events one = Walk(tree.root(), mode.options, 1, Log(strip));
      if (std::find(one.begin(), one.end(), "E /locked " + std::to_string(EACCES)) == one.end()) ::_exit(3);
      for (const int threads : kThreadCounts) {
        if (Walk(tree.root(), mode.options, threads, Log(strip)) != one) ::_exit(4);
      }
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not drop to 65534, 3: no error for the locked folder, 4: differs";
}

// Folders changed after they were queued (and so, with threads, likely listed ahead): one removed,
// one replaced by another folder under the same name, one whose files changed. The walk reports
// what is there when it reaches them, as the one-thread walk does.
TEST(TreeWalkAhead, FoldersRemovedOrReplacedMidWalk) {
  for (const Mode& mode : Modes()) {
    for (const int threads : {1, 2, TreeWalk::kMaxThreads}) {
      SCOPED_TRACE(std::string(mode.name) + " " + std::to_string(threads));
      TempTree tree;
      for (char c = 'a'; c <= 'z'; ++c) {
        tree.Folder(std::string(1, c));
        tree.Write(std::string(1, c) + "/in-" + c, "x");
      }
      Log log(tree.root().size());
      bool done = false;
      log.on_file = [&](const TreeFile& file) {
        if (file.path.substr(file.path.size() - 4) != "in-d" || std::exchange(done, true)) return;
        // Time for the threads to list a and b ahead: the change must come after that to matter.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        DeleteTree(tree.Path("a"));
        ::rename(tree.Path("b").c_str(), tree.Path("old-b").c_str());
        tree.Folder("b");
        tree.Write("b/new", "yy");
        ::unlink(tree.Path("c/in-c").c_str());
        tree.Write("c/late", "zzz");
      };
      const Events events = Walk(tree.root(), mode.options, threads, std::move(log));
      ASSERT_GE(events.size(), 3u);
      EXPECT_EQ(events[events.size() - 3].substr(0, 9), "F /c/late");
      EXPECT_EQ(events[events.size() - 2].substr(0, 8), "F /b/new");
      EXPECT_EQ(events.back(), "E /a " + std::to_string(ENOENT));
    }
  }
}

// The walk ends at a cancel or a stop with exactly the calls the one-thread walk made before it;
// a cancel set by another thread while the visitor waits is seen at the next check.
TEST(TreeWalkAhead, CancelAndStopEndEveryThreadWhereTheOneThreadWalkEnds) {
  TempTree tree;
  Generate(tree, 300, 11);
  const size_t strip = tree.root().size();
  for (const Mode& mode : Modes()) {
    SCOPED_TRACE(mode.name);
    const Events all = Walk(tree.root(), mode.options, 1, Log(strip));
    size_t files_total = 0;
    for (const std::string& e : all) files_total += e[0] == 'F';
    ASSERT_GT(files_total, 100u);
    for (const int threads : kThreadCounts) {
      for (const size_t at : {size_t{1}, files_total / 2, files_total - 1}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, at " + std::to_string(at));
        Log cancelled(strip);
        cancelled.cancel_after = at;
        const Events c = Walk(tree.root(), mode.options, threads, std::move(cancelled), TreeWalkEnd::kCancelled);
        Log stopped(strip);
        stopped.stop_after = at;
        const Events s = Walk(tree.root(), mode.options, threads, std::move(stopped), TreeWalkEnd::kStopped);
        ASSERT_LE(c.size(), all.size());
        EXPECT_TRUE(std::equal(c.begin(), c.end(), all.begin()));
        EXPECT_EQ(c.back()[0], 'F');
        EXPECT_EQ(s, c);
      }

      // From another thread.
      struct Remote : Log {
        using Log::Log;
        bool Cancelled() override { return flag.load(); }
        std::atomic<bool> flag{false};
      } remote(strip);
      std::mutex m;
      std::condition_variable cv;
      bool reached = false;
      remote.on_file = [&](const TreeFile&) {
        if (remote.files != files_total / 3) return;
        std::unique_lock lock(m);
        reached = true;
        cv.notify_all();
        cv.wait(lock, [&] { return remote.flag.load(); });
      };
      std::thread canceller([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return reached; });
        remote.flag = true;
        cv.notify_all();
      });
      TreeWalkOptions options = mode.options;
      options.threads = threads;
      TreeWalk walk(options, remote);
      ASSERT_EQ(walk.AddRoot(tree.root(), u"/r"), TreeRoot::kQueued);
      EXPECT_EQ(walk.Run(), TreeWalkEnd::kCancelled);
      canceller.join();
      EXPECT_EQ(remote.files, files_total / 3);
      EXPECT_TRUE(std::equal(remote.events.begin(), remote.events.end(), all.begin()));
    }
  }
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

// A folder with thousands of subfolders: the descriptors held stay bounded (the held parents and
// each thread's path into the subtree it lists), and the walk leaves none open.
TEST(TreeWalkAhead, ListingsAheadStayBounded) {
  TempTree tree;
  for (int i = 0; i < 1200; ++i) {
    const std::string name = "s" + std::to_string(i);
    tree.Folder(name);
    tree.Write(name + "/f", "");
  }
  const int before = OpenDescriptors();
  Log log(tree.root().size());
  int most = 0;
  log.on_file = [&](const TreeFile&) {
    if (log.files % 100 == 0) most = std::max(most, OpenDescriptors() - before);
  };
  const Events events = Walk(tree.root(), {}, TreeWalk::kMaxThreads, std::move(log));
  EXPECT_EQ(events.size(), 2400u);
  EXPECT_LE(most, TreeWalk::kMaxHeldFolders + TreeWalk::kMaxThreads * 32);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace sarnovel::platform
