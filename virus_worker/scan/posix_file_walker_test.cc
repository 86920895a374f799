/*
 * Builds small trees on the real file system, walks them with PosixFileWalker and compares the
 * paths handed out, in callback order, with an exact list. Most tests go through WalkAll, which
 * gathers files and skip reports into vectors and checks the identity given with a file against a
 * fresh lstat. The cases cover the order of the walk, merging of roots, what is left out silently
 * and what is reported, and early ends. Some of them change state of the whole process, such as
 * the current folder or the swap table, and must put it back; the one that drops its user rights
 * does so in a child process.
 */
#include "virus_worker/scan/posix_file_walker.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fs/directory.h"
#include "platform/fs/swap_file_for_test.h"
#include "platform/fs/swap_files.h"
#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"
#include "platform/text/utf.h"
#include "virus_worker/test/test_database.h"

namespace sarnovel::virus {
namespace {

using testing::WriteFile;
namespace fs = std::filesystem;

using platform::testing::U16;

// Runs a walk and returns the files in callback order (as bytes); what it left out goes to
// *skipped as "path: reason".
std::vector<std::string> WalkAll(const std::vector<std::u16string>& roots, std::string* error = nullptr,
                                 bool* ok = nullptr, std::vector<std::string>* skipped = nullptr) {
  PosixFileWalker walker;
  std::atomic<bool> cancel{false};
  std::vector<std::string> files;
  std::string err;
  const bool result = walker.Walk(
      roots, cancel,
      [&](const std::u16string& p, const FileIdentity& identity) {
        files.push_back(platform::Utf16ToUtf8Lossless(p));
        struct stat st {};
        // Looks the path up again while the walk is still running, so the identity handed over
        // must belong to the file that has this name now.
        EXPECT_EQ(platform::LstatPath(files.back(), &st), 0) << files.back();
        EXPECT_EQ(identity, IdentityOf(st)) << "the identity of the file listed: " << files.back();
        return true;
      },
      [&](const std::u16string& p, const std::string& reason) {
        if (skipped != nullptr) skipped->push_back(platform::Utf16ToUtf8Lossless(p) + ": " + reason);
      },
      err);
  if (error != nullptr) *error = err;
  if (ok != nullptr) *ok = result;
  return files;
}

TEST(PosixFileWalker, DepthFirstNewestFolderFirstInNameOrder) {
  platform::testing::TempTree tree;
  const std::filesystem::path dir{tree.root()};
  const auto root = dir / "root";
  fs::create_directories(root / "sub1" / "inner");
  fs::create_directories(root / "Sub2");
  WriteFile(root / "b.txt", "");
  WriteFile(root / "A.txt", "");
  WriteFile(root / "_u.txt", "");
  WriteFile(root / "sub1" / "x", "");
  WriteFile(root / "sub1" / "inner" / "deep", "");
  WriteFile(root / "Sub2" / "y", "");
  // Expected paths are built from the tree's root as it stands, while Walk hands out resolved
  // ones; they agree only as long as no link lies on the way to the root.
  const std::string r = root.string();
  // Files of a folder come before its subfolders. Names sort as if in upper case: B (0x42) is
  // below _ (0x5F), so b.txt precedes _u.txt. Of the subfolders the last in name order goes first,
  // hence Sub2 before sub1, and inner follows sub1's own file.
  EXPECT_EQ(WalkAll({U16(root)}), (std::vector<std::string>{r + "/A.txt", r + "/b.txt", r + "/_u.txt", r + "/Sub2/y",
                                                            r + "/sub1/x", r + "/sub1/inner/deep"}));
}

// There is no Windows folder here: as when it cannot be obtained, nothing is excluded for it.
TEST(PosixFileWalker, NoFolderIsExcludedAsTheWindowsFolder) {
  platform::testing::TempTree tree;
  const std::filesystem::path dir{tree.root()};
  fs::create_directories(dir / "Windows" / "System32");
  fs::create_directories(dir / "Windows.old");
  WriteFile(dir / "Windows" / "System32" / "a.dll", "");
  WriteFile(dir / "Windows.old" / "b.exe", "");
  const std::string d = dir.string();
  EXPECT_EQ(WalkAll({U16(dir)}), (std::vector<std::string>{d + "/Windows.old/b.exe", d + "/Windows/System32/a.dll"}));
  EXPECT_EQ(WalkAll({U16(dir / "Windows")}), (std::vector<std::string>{d + "/Windows/System32/a.dll"}));
}

// Paging, swap and hibernation files by name in any folder and letter case, and the swap files the
// kernel lists by identity, never reach the callback, also when named as roots.
TEST(PosixFileWalker, SystemFilesNeverReachTheCallback) {
  platform::testing::TempTree tree;
  const std::filesystem::path dir{tree.root()};
  const auto root = dir / "root";
  fs::create_directories(root / "sub" / "deeper");
  WriteFile(root / "sub" / "PageFile.SYS", "");
  WriteFile(root / "sub" / "deeper" / "hiberfil.sys", "");
  WriteFile(root / "SWAPFILE.sys", "");
  // Only a whole name counts, so this one is an ordinary file and must be listed.
  WriteFile(root / "pagefile.sys.bak", "");
  const std::string swap = (root / "swap area").string();
  ASSERT_TRUE(platform::testing::MakeSwapFile(swap, 64 << 10)) << "mkswap (util-linux) must be installed";
  // A second name for the same inode: neither name is on the list of system names, so only device
  // and inode can keep both out.
  fs::create_hard_link(swap, root / "sub" / "same file");
  WriteFile(root / "sub" / "ordinary", "");
  platform::testing::WriteSwapTable((dir / "swaps").string(), swap);
  // Has to come before WalkAll, because a walk reads the swap table once, when its state is built.
  // The checks up to the reset are EXPECTs, which do not leave the test early, so later tests do
  // not inherit this table.
  platform::SetSwapTableForTesting((dir / "swaps").string());
  const std::string r = root.string();
  EXPECT_EQ(WalkAll({U16(root)}), (std::vector<std::string>{r + "/pagefile.sys.bak", r + "/sub/ordinary"}));
  EXPECT_EQ(WalkAll({U16(root / "sub" / "PageFile.SYS"), U16(swap), U16(root / "sub" / "ordinary")}),
            (std::vector<std::string>{r + "/sub/ordinary"}));
  platform::SetSwapTableForTesting(std::nullopt);
  // Without the kernel listing it, the swap area is an ordinary file.
  EXPECT_EQ(WalkAll({U16(root)}), (std::vector<std::string>{r + "/pagefile.sys.bak", r + "/swap area",
                                                            r + "/sub/ordinary", r + "/sub/same file"}));
}

TEST(PosixFileWalker, RootsAreMergedAndFileRootsComeFirst) {
  platform::testing::TempTree tree;
  const std::filesystem::path dir{tree.root()};
  fs::create_directories(dir / "data" / "sub");
  fs::create_directories(dir / "data2");
  WriteFile(dir / "data" / "sub" / "f", "");
  WriteFile(dir / "data2" / "g", "");
  WriteFile(dir / "single", "");
  const std::string d = dir.string();
  // "data/" and "//data/./sub/.." both become data, which also covers data/sub, and the second
  // "single" is a duplicate. data2 stays: it begins with "data", but the next character is "2" and
  // not a slash. The missing root is dropped without failing the walk.
  const std::vector<std::u16string> roots = {U16(dir / "data" / "sub"),  U16(dir / "data"),   U16(d + "/data/"),
                                             U16(d + "//data/./sub/.."), U16(dir / "data2"),  U16(dir / "single"),
                                             U16(dir / "single"),        U16(dir / "missing")};
  std::string error;
  bool ok = false;
  // A file root goes to the callback while the roots are gone through, whereas folders are only
  // queued and listed afterwards, so "single" leads. Of the queued folders the last one added,
  // data2, is walked first.
  EXPECT_EQ(WalkAll(roots, &error, &ok), (std::vector<std::string>{d + "/single", d + "/data2/g", d + "/data/sub/f"}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(error, "");
}

TEST(PosixFileWalker, RootErrors) {
  std::string error;
  bool ok = true;
  EXPECT_TRUE(WalkAll({}, &error, &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "no scan roots");
  EXPECT_TRUE(WalkAll({u"/nonexistent/vw-a", u"relative/vw-missing"}, &error, &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "none of the scan roots exist or are accessible");
}

TEST(PosixFileWalker, OnlyRegularFilesNoLinksNoPseudoFileSystems) {
  platform::testing::TempTree tree;
  const std::filesystem::path dir{tree.root()};
  const auto root = dir / "root";
  fs::create_directories(root / "real");
  WriteFile(root / "real" / "f", "");
  WriteFile(root / "plain", "");
  fs::create_symlink(root / "plain", root / "link-to-file");
  fs::create_directory_symlink(root / "real", root / "link-to-dir");
  fs::create_directory_symlink("/proc", root / "link-to-proc");
  ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock = (root / "sock").string();
  // Strictly less, so that a zero byte of the cleared address remains behind the copied path as
  // its end.
  ASSERT_LT(sock.size(), sizeof(addr.sun_path));
  std::copy(sock.begin(), sock.end(), addr.sun_path);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  close(s);
  // Making a device node needs a privilege the test may not have. The expected list is the same
  // either way, since a device must not show up in it.
  const bool have_device = mknod((root / "null-device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  const std::string r = root.string();
  std::vector<std::string> skipped;
  EXPECT_EQ(WalkAll({U16(root)}, nullptr, nullptr, &skipped), (std::vector<std::string>{r + "/plain", r + "/real/f"}));
  EXPECT_TRUE(skipped.empty()) << "links, FIFOs, sockets and devices inside a walk are passed over silently";
  // A root that is a link is resolved like a linked ancestor; a special root is not walked.
  EXPECT_EQ(WalkAll({U16(root / "link-to-dir"), U16(root / "fifo")}), (std::vector<std::string>{r + "/real/f"}));
  if (!have_device) GTEST_LOG_(INFO) << "mknod not permitted here; device case not exercised";

  EXPECT_TRUE(WalkAll({u"/proc/self"}).empty());
  // lstat calls this a regular file, so the file type alone would let it through; the check of the
  // file system it lies on keeps it out.
  EXPECT_TRUE(WalkAll({u"/proc/self/status"}).empty()) << "a pseudo file named as a root";
  EXPECT_TRUE(WalkAll({u"/sys/kernel"}).empty());
}

TEST(PosixFileWalker, RelativeRootsAndOddNames) {
  platform::testing::TempTree tree;
  const std::filesystem::path dir{tree.root()};
  WriteFile(dir / "odd\xFF", "");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // The lone surrogate 0xDCFF stands for the byte 0xFF, which is not valid UTF-8, and must turn
  // back into that byte on the way to the file system.
  const auto files = WalkAll({u"./odd\xDCFF"});
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(files, (std::vector<std::string>{dir.string() + "/odd\xFF"}));
  // "." and the doubled slash vanish, ".." takes "c" away, and the last slash is dropped. In the
  // next case ".." at the top stays at the top.
  EXPECT_EQ(PosixFileWalker::MakeAbsolute("/a//b/./c/../d/"), "/a/b/d");
  EXPECT_EQ(PosixFileWalker::MakeAbsolute("/../.."), "/");
}

TEST(PosixFileWalker, CancelAndCallbackStopTheWalk) {
  platform::testing::TempTree tree;
  const std::filesystem::path dir{tree.root()};
  for (const char* n : {"a", "b", "c"}) WriteFile(dir / n, "");
  PosixFileWalker walker;
  std::string error;
  {
    std::atomic<bool> cancel{false};
    int calls = 0;
    EXPECT_TRUE(walker.Walk(
        {U16(dir)}, cancel,
        [&](const std::u16string&, const FileIdentity&) {
          ++calls;
          // The callback still answers true, so only the cancel flag can end the walk before the
          // second of the three files.
          cancel.store(true);
          return true;
        },
        {}, error));
    EXPECT_EQ(calls, 1);
  }
  {
    std::atomic<bool> cancel{false};
    int calls = 0;
    // The first call yields 1 > 5, which is false, and must end the walk; if the answer were
    // ignored there would be 3 calls. Stopping early still counts as success, and the empty skip
    // callback is allowed because it is tested before use.
    EXPECT_TRUE(walker.Walk(
        {U16(dir)}, cancel, [&](const std::u16string&, const FileIdentity&) { return ++calls > 5; }, {}, error));
    EXPECT_EQ(calls, 1);
  }
}

// Root passes every permission check, so the unreadable folders are walked by a child as nobody:
// each is reported once, by name, and the walk goes on.
TEST(PosixFileWalker, UnreadableFolderIsReportedOnceAndPassedOver) {
  platform::testing::TempTree tree;
  const std::filesystem::path dir{tree.root()};
  const auto root = dir / "root";
  fs::create_directories(root / "closed");
  fs::create_directories(root / "shut" / "inner");
  WriteFile(root / "closed" / "hidden", "");
  WriteFile(root / "shut" / "inner" / "hidden", "");
  WriteFile(root / "open", "");
  chmod(dir.c_str(), 0755);
  chmod(root.c_str(), 0755);
  chmod((root / "closed").c_str(), 0700);  // owned by root: no entry for nobody
  chmod((root / "shut").c_str(), 0000);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, since after setuid the process may no longer change it. Exit code 3
    // tells the parent that the rights could not be dropped.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    std::vector<std::string> skipped;
    const auto files = WalkAll({U16(root)}, nullptr, nullptr, &skipped);
    std::string joined;
    for (const auto& f : files) joined += f + "\n";
    for (const auto& s : skipped) joined += "skipped " + s + "\n";
    (void)!write(fds[1], joined.data(), joined.size());
    // Ends the child on the spot: no destructor runs, so its copy of `tree` cannot clean up the
    // folders the parent still uses.
    _exit(0);
  }
  // The parent's copy of the write end must be closed, or the read below would never reach the end
  // of the pipe. Reading before waitpid keeps the child from blocking on a full pipe.
  close(fds[1]);
  const std::string got = testing::ReadToEnd(fds[0]);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(got, (root / "open").string() + "\nskipped " + (root / "closed").string() +
                     ": FindFirstFileW failed: 5\nskipped " + (root / "shut").string() +
                     ": FindFirstFileW failed: 5\n");
}

// Roots the walk cannot scan are reported; the same kinds met inside a walk stay silent.
TEST(PosixFileWalker, SpecialAndPseudoFileSystemRootsAreReported) {
  platform::testing::TempTree tree;
  const std::filesystem::path dir{tree.root()};
  const auto root = dir / "root";
  fs::create_directories(root);
  ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0644), 0);
  const std::string fifo = (root / "fifo").string();
  // The roots take different branches of Walk. The FIFO and /dev/null fail on their type before
  // any look at the file system, /proc/version passes as regular and is stopped by the file system
  // check, and /sys/kernel is refused when it is added as a folder.
  const struct {
    const char* name;
    std::vector<std::u16string> roots;
    std::vector<std::string> files;
    std::vector<std::string> skipped;
  } cases[] = {
      {"a FIFO root", {U16(fifo)}, {}, {fifo + ": not a regular file or folder"}},
      {"a device root", {u"/dev/null"}, {}, {"/dev/null: not a regular file or folder"}},
      {"a /proc file root", {u"/proc/version"}, {}, {"/proc/version: on a pseudo file system"}},
      {"a /sys folder root", {u"/sys/kernel"}, {}, {"/sys/kernel: on a pseudo file system"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> skipped;
    bool ok = false;
    EXPECT_EQ(WalkAll(c.roots, nullptr, &ok, &skipped), c.files);
    // A root that exists but cannot be scanned is only reported; the walk fails just when no root
    // can be found.
    EXPECT_TRUE(ok);
    EXPECT_EQ(skipped, c.skipped);
  }
}

}  // namespace
}  // namespace sarnovel::virus
