// The terminal progress line: cut to the terminal's width by columns, cleared before each redraw,
// and silent off a terminal.
#include "tools/common/progress_line.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace sarnovel::tools {
namespace {

TEST(ProgressLine, FitCutsByColumnsAndKeepsWholeCharacters) {
  const struct {
    const char* text;
    size_t columns;
    const char* want;
  } cases[] = {
      {"short", 10, "short"},
      {"exactly10!", 10, "exactly10!"},
      {"a longer line", 8, "a longe\u2026"},
      {"", 5, ""},
      {"abc", 0, ""},
      // Wide characters take two columns: never half of one.
      {"\u7cfb\u7edf\u7f13\u5b58abc", 6, "\u7cfb\u7edf\u2026"},
      {"\u7cfb\u7edf\u7f13\u5b58", 8, "\u7cfb\u7edf\u7f13\u5b58"},
      // A two-byte character is never split.
      {"Gr\u00f6\u00dfe kleinste", 5, "Gr\u00f6\u00df\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ProgressLine::Fit(c.text, c.columns), c.want);
  }
}

// What a terminal receives: a shorter line after a longer one is drawn over a cleared line, and
// the line is cleared before the tool writes what follows.
TEST(ProgressLine, RedrawsOverAClearedLineOnATerminal) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = 40;
  size.ws_row = 10;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  std::FILE* out = ::fdopen(slave, "w");
  ASSERT_NE(out, nullptr);
  {
    ProgressLine line(out);
    ASSERT_TRUE(line.active());
    line.Show("files 100 /a/long/folder/name");
    line.Show("files 2\nx");
    line.Show(
        "a\xc2\x9b"
        "2J\x9b\x7f\\");
    line.Show(std::string(60, 'z'));
  }
  std::fclose(out);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(master);
  const std::string clear = "\r\033[K";
  EXPECT_EQ(got, clear + "files 100 /a/long/folder/name" + clear + "files 2\\x0Ax" + clear +
                     "a\\xC2\\x9B2J\\x9B\\x7F\\\\" + clear + std::string(38, 'z') + "\u2026" + clear);
}

TEST(ProgressLine, WritesNothingOffATerminal) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    ProgressLine line(out);
    EXPECT_FALSE(line.active());
    line.Show("files 1");
  }
  EXPECT_EQ(std::ftell(out), 0);
  std::fclose(out);
}

}  // namespace
}  // namespace sarnovel::tools
