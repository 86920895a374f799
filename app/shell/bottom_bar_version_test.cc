/*
 * Checks IsNewerVersion against the program's own version code with a table of digit strings and
 * other texts.
 */
#include "app/shell/bottom_bar_version.h"

#include <gtest/gtest.h>

#include "app/online/config_root.h"

namespace sarnovel::shell {
namespace {

// The rows hold only while PRODUCT_VERSION_CODE is 205: "206" must be newer and "0205" must not,
// so a new code needs new rows.
TEST(BottomBarVersion, UpdateOfferedOnlyForANewerVersion) {
  struct Case {
    const char16_t* newest;
    bool newer;
  } cases[] = {
      {u"", false},
      {u"205", false},
      {u"206", true},
      {u"21", false},
      {u"1000", true},
      {u"2050", true},
      {u"200", false},
      {u"0206", true},
      {u"0205", false},
      {u"000", false},
      // Not both digit strings: compared as text.
      {u"2.0.6", false},
      {u"3a", true},
      {u"205 ", true},
      {u"-1000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.newest, c.newest + std::char_traits<char16_t>::length(c.newest)));
    EXPECT_EQ(IsNewerVersion(c.newest, PRODUCT_VERSION_CODE), c.newer);
  }
}

}  // namespace
}  // namespace sarnovel::shell
