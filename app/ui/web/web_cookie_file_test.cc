// The cookie file on a real temporary tree.
#include "app/ui/web/web_cookie_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "platform/testing/temp_tree.h"

namespace sarnovel::ui {
namespace {

using platform::testing::TempTree;

const std::string kCookie = "example.test\tFALSE\t/\tTRUE\t0\tid\t1";
const std::string kHttpOnly = "#HttpOnly_example.test\tFALSE\t/\tFALSE\t2000000000\ts\t2";

// Only cookie lines are handed on: the client takes some bare words as commands ("ALL" forgets
// every cookie, "FLUSH" writes them out).
TEST(CookieFile, ReadsOnlyCookieLinesOfARegularFile) {
  TempTree tree;
  const std::string text = "# Netscape HTTP Cookie File\n\nALL\nFLUSH\r\n" + kCookie + "\r\n" + kHttpOnly;
  const std::string file = tree.Write("cookie.dat", text);
  EXPECT_EQ(ReadCookieFile(file), (std::vector<std::string>{kCookie, kHttpOnly}));

  ASSERT_EQ(::symlink(file.c_str(), tree.Path("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(tree.Path("fifo").c_str(), 0600), 0);
  for (const char* refused : {"missing", "link", "fifo", ""})
    EXPECT_TRUE(ReadCookieFile(tree.Path(refused)).empty()) << refused;  // the FIFO never waits
}

TEST(CookieFile, AWriteReplacesTheFileOrALinkInItsPlace) {
  TempTree tree;
  const std::string theirs = tree.Write("theirs.txt", "their own words\n");
  const std::string jar = tree.Path("cookie.dat");
  ASSERT_EQ(::symlink(theirs.c_str(), jar.c_str()), 0);
  ASSERT_TRUE(WriteCookieFile(jar, {kCookie, "ALL", "a\tb\nFLUSH", kHttpOnly}));
  EXPECT_EQ(TempTree::Read(theirs), "their own words\n");
  struct stat st {};
  ASSERT_EQ(::lstat(jar.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadCookieFile(jar), (std::vector<std::string>{kCookie, kHttpOnly}));

  EXPECT_FALSE(WriteCookieFile(tree.Path("gone/cookie.dat"), {kCookie}));
}

// A cookie file past the cap is not read (1 GiB cost 2 GB of memory and half a minute before
// a page could load); for the rest of the run no cookie file is read or written, and that one
// stays as it was. In a child: the run's state is the process's.
TEST(CookieFile, AFileLargerThanTheCapIsLeftAloneForTheRun) {
  TempTree tree;
  std::string full(kMaxCookieFileBytes - kCookie.size() - 1, '#');
  full += "\n" + kCookie;
  const std::string at_cap = tree.Write("at_cap.dat", full);
  const std::string small = tree.Write("small.dat", kCookie + "\n");
  const std::string huge = tree.Path("huge.dat");
  const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, int64_t{1} << 30), 0);  // sparse: nothing written
  ::close(fd);
  EXPECT_EXIT(
      {
        bool ok = ReadCookieFile(at_cap) == std::vector<std::string>{kCookie};
        ok = ok && ReadCookieFile(huge).empty();
        ok = ok && !WriteCookieFile(small, {kHttpOnly}) && ReadCookieFile(small).empty();
        struct stat st {};
        ok = ok && ::stat(huge.c_str(), &st) == 0 && st.st_size == int64_t{1} << 30;
        std::_Exit(ok && TempTree::Read(small) == kCookie + "\n" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace sarnovel::ui
