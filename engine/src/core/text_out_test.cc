/*
 * Checks the two-call text rule around its capacity limit, in UTF-16 and bytes, including that a
 * refused call still reports the needed length.
 */
#include "engine/src/core/text_out.h"

#include <gtest/gtest.h>

namespace sarnovel::engine {
namespace {

TEST(TextOut, TwoCallRule) {
  const std::u16string_view text = u"abc";
  // Three units plus the NUL need 4, so capacity 3 is refused and 4 is the smallest that fits.
  const struct {
    const char* name;
    bool with_buffer;
    uint64_t capacity;
    sn_status result;
    bool copied;
  } cases[] = {
      {"null buffer", false, 100, SN_BUFFER_TOO_SMALL, false},
      {"zero capacity", true, 0, SN_BUFFER_TOO_SMALL, false},
      {"one below", true, 3, SN_BUFFER_TOO_SMALL, false},
      {"exact", true, 4, SN_OK, true},
      {"larger", true, 9, SN_OK, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char16_t buffer[10];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    uint64_t needed = 0;
    EXPECT_EQ(CopyTextOut(text, c.with_buffer ? buffer : nullptr, c.capacity, &needed), c.result);
    EXPECT_EQ(needed, 4u);
    if (c.copied) {
      // The explicit length 4 brings the NUL into the comparison; a view built from the literal
      // alone would stop before it.
      EXPECT_EQ(std::u16string_view(buffer, 4), std::u16string_view(u"abc\0", 4));
    } else {
      EXPECT_EQ(buffer[0], u'#');  // untouched on failure
    }
  }
}

TEST(TextOut, EmptyTextNeedsOneUnitAndNullLengthIsAllowed) {
  // Starts as '#', so the check below proves the NUL was written.
  char16_t one[1] = {u'#'};
  EXPECT_EQ(CopyTextOut(std::u16string_view(), one, 1, nullptr), SN_OK);
  EXPECT_EQ(one[0], u'\0');
  char bytes[3];
  uint64_t needed = 0;
  EXPECT_EQ(CopyBytesOut("ab", bytes, 3, &needed), SN_OK);
  EXPECT_EQ(needed, 3u);
  EXPECT_STREQ(bytes, "ab");
}

}  // namespace
}  // namespace sarnovel::engine
