// A text printed inside a line: control characters escaped, other bytes as they are.
#include "tools/common/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace sarnovel::tools {
namespace {

TEST(Printable, ControlCharactersAreEscapedAndTheRestKept) {
  const struct {
    std::u16string text;
    std::string printed;
  } cases[] = {
      {u"/srv/a b/plain.txt", "/srv/a b/plain.txt"},
      {u"/srv/two\nlines.txt", "/srv/two\\x0Alines.txt"},
      {u"a\tb\rc\x1f", "a\\x09b\\x0Dc\\x1F"},
      {u"\u00e9t\u00e9 \u6587\u4ef6", "\xc3\xa9t\xc3\xa9 \xe6\x96\x87\xe4\xbb\xb6"},
      {u"bad\xdcff\xdc80.txt", "bad\xff\x80.txt"},  // a name that is not UTF-8 gets its bytes back
      {u"\x7f~", "\x7f~"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.text), c.printed);
}

}  // namespace
}  // namespace sarnovel::tools
