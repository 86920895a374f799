// A text printed inside a line: whatever a terminal may act on escaped, other characters as they are.
#include "tools/common/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace sarnovel::tools {
namespace {

TEST(Printable, WhatATerminalMayActOnIsEscapedAndTheRestKept) {
  const struct {
    std::u16string text;
    std::string printed;
  } cases[] = {
      {u"/srv/a b/plain.txt", "/srv/a b/plain.txt"},
      {u"/srv/two\nlines.txt", "/srv/two\\x0Alines.txt"},
      {u"a\tb\rc\x1f", "a\\x09b\\x0Dc\\x1F"},
      {u"\u00e9t\u00e9 \u6587\u4ef6 \u00a0\U0001F600",
       "\xc3\xa9t\xc3\xa9 \xe6\x96\x87\xe4\xbb\xb6 \xc2\xa0\xf0\x9f\x98\x80"},
      {u"\x7f~", "\\x7F~"},
      // C1 controls: U+009B is CSI to an 8-bit terminal ("a CSI 2J" clears the screen).
      {u"a\u009b2J", "a\\xC2\\x9B2J"},
      {u"\u0080\u009f\u00a0", "\\xC2\\x80\\xC2\\x9F\xc2\xa0"},
      // A name that is not UTF-8: each foreign byte escaped, apart from the character U+009B.
      {u"bad\xdcff\xdc80.txt", "bad\\xFF\\x80.txt"},
      {u"a\xdc9b"
       u"2J",
       "a\\x9B2J"},
      {u"\xdcc2\xdc9b", "\\xC2\\x9B"},  // raw bytes that make a C1 control read as one: still escaped
      // The backslash is escaped, so a newline and the four characters \x0A stay apart.
      {u"a\\x0A", "a\\\\x0A"},
      {u"a\n", "a\\x0A"},
      {u"\\", "\\\\"},
      {u"\xd800x", "\\xED\\xA0\\x80x"},  // a lone surrogate outside the name bytes' range
      // Bidi controls and the line and paragraph separators: "bidi_<U+202E>txt.exe" would show as
      // "bidi_exe.txt".
      {u"bidi_\u202etxt.exe", "bidi_\\xE2\\x80\\xAEtxt.exe"},
      {u"\u061c\u200e\u200f", "\\xD8\\x9C\\xE2\\x80\\x8E\\xE2\\x80\\x8F"},
      {u"\u202a\u202b\u202c\u202d", "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD"},
      {u"\u2066\u2067\u2068\u2069", "\\xE2\\x81\\xA6\\xE2\\x81\\xA7\\xE2\\x81\\xA8\\xE2\\x81\\xA9"},
      {u"line\u2028para\u2029", "line\\xE2\\x80\\xA8para\\xE2\\x80\\xA9"},
      // Their neighbours, right-to-left letters, and the joiners of an emoji sequence stay.
      {u"\u061b\u061d\u200d\u2027\u202f\u2065\u206a",
       "\xd8\x9b\xd8\x9d\xe2\x80\x8d\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      {u"\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627.txt",
       "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7.txt"},
      {u"\U0001F468\u200d\U0001F469\u200d\U0001F467",
       "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.text), c.printed) << c.printed;
}

TEST(Printable, BytesAsTheToolsHoldPaths) {
  const struct {
    std::string bytes;
    std::string printed;
  } cases[] = {
      {"/tmp/plain", "/tmp/plain"},
      {"/tmp/bad\xff.exe", "/tmp/bad\\xFF.exe"},
      {"/tmp/a\xc2\x9b"
       "2J",
       "/tmp/a\\xC2\\x9B2J"},
      {"/tmp/a\x9b"
       "2J\x1b]0;title\x07",
       "/tmp/a\\x9B2J\\x1B]0;title\\x07"},
      {"/tmp/cut\xe6\x96", "/tmp/cut\\xE6\\x96"},  // a sequence cut short
      {"/tmp/\xe6\x96\x87", "/tmp/\xe6\x96\x87"},
      {"/tmp/over\xc0\xaf", "/tmp/over\\xC0\\xAF"},  // an overlong '/'
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.bytes), c.printed) << c.printed;
}

}  // namespace
}  // namespace sarnovel::tools
