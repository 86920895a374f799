// A name as the window draws it: what acts on the text unseen becomes a mark, the rest stays.
#include "platform/text/visible_form.h"

#include <gtest/gtest.h>

namespace sarnovel::platform {
namespace {

// Rows with nothing to mark leave VisibleForm by its early copy; the others go through its loop.
// In "CR CR LF" the first CR is followed by another CR and draws its own mark, while the second is
// skipped because the LF after it draws one, so two marks stand for three units.
TEST(VisibleForm, WhatActsOnTheTextBecomesAMarkAndTheRestStays) {
  const struct {
    const char* name;
    // A view made from a bare literal ends at the first NUL, so the "NUL" row gives its length, 3,
    // to keep the NUL and the 'b' after it.
    std::u16string_view text;
    // The marks are spelled out as U+21B5 and U+2B1A instead of using the header's constants, so a
    // change to either constant fails here.
    std::u16string_view shown;
  } cases[] = {
      {"plain", u"/srv/a b/plain.txt", u"/srv/a b/plain.txt"},
      {"empty", u"", u""},
      // "bidi_<U+202E>txt.exe" would read "bidi_exe.txt".
      {"right-to-left override", u"/tmp/bidi_\u202etxt.exe", u"/tmp/bidi_\u2b1atxt.exe"},
      {"arabic letter mark and the marks", u"a\u061cb\u200ec\u200fd", u"a\u2b1ab\u2b1ac\u2b1ad"},
      {"embeddings and overrides", u"\u202a\u202b\u202c\u202d\u202e", u"\u2b1a\u2b1a\u2b1a\u2b1a\u2b1a"},
      {"isolates", u"\u2066\u2067\u2068\u2069", u"\u2b1a\u2b1a\u2b1a\u2b1a"},
      {"line breaks, CR LF as one", u"/tmp/evil\n.exe\r\nx\u2028y\rz\u2029",
       u"/tmp/evil\u21b5.exe\u21b5x\u21b5y\u21b5z\u21b5"},
      {"CR CR LF", u"a\r\r\nb", u"a\u21b5\u21b5b"},
      {"CR at the end", u"a\r", u"a\u21b5"},
      {"C0 controls, DEL", u"\x1b]0;t\x07\tx\x7f", u"\u2b1a]0;t\u2b1a\u2b1ax\u2b1a"},
      {"NUL", std::u16string_view(u"a\0b", 3), u"a\u2b1ab"},
      {"C1 controls, next line among them", u"\u0080a\u0085b\u009b2J\u009f", u"\u2b1aa\u2b1ab\u2b1a2J\u2b1a"},
      // Their neighbours, right-to-left letters, joiners, and a name that is not UTF-8 stay.
      {"neighbours", u"\u00a0\u061b\u061d\u200b\u200c\u200d\u2027\u202f\u2065\u206a\ufeff",
       u"\u00a0\u061b\u061d\u200b\u200c\u200d\u2027\u202f\u2065\u206a\ufeff"},
      {"right-to-left letters", u"\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627.txt",
       u"\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627.txt"},
      {"emoji sequence", u"\U0001F468\u200d\U0001F469\u200d\U0001F467", u"\U0001F468\u200d\U0001F469\u200d\U0001F467"},
      {"bytes that are not UTF-8", u"bad\xdcff\xdc9b.txt", u"bad\xdcff\xdc9b.txt"},
      {"marks themselves", u"\u21b5\u2b1a", u"\u21b5\u2b1a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VisibleForm(c.text), c.shown);
  }
}

}  // namespace
}  // namespace sarnovel::platform
