// The tools' texts in the user's language, from the program's own language packages.
#include "tools/common/tool_texts.h"

#include <gtest/gtest.h>

namespace sarnovel::tools {
namespace {

TEST(ToolTexts, CategoryNamesFollowTheLocale) {
  const struct {
    const char16_t* locale;
    const char* system_caches;
    const char* files_format;
  } cases[] = {
      {u"en-US", "System cache", "%s, %d files"},
      {u"de-DE", "System-Cache", nullptr},
      {u"zh-CN", "\u7cfb\u7edf\u7f13\u5b58", "%s\uff0c%d \u4e2a\u6587\u4ef6"},
      {u"", "System cache", nullptr},       // no locale: English, as the window starts
      {u"xx-YY", "System cache", nullptr},  // a language the program lacks: English
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.system_caches));
    const ToolTexts texts(c.locale);
    EXPECT_EQ(texts.TrUtf8(u"\u7cfb\u7edf\u7f13\u5b58"), c.system_caches);
    if (c.files_format) {
      EXPECT_EQ(texts.TrUtf8(u"%s\uff0c%d \u4e2a\u6587\u4ef6"), c.files_format);
    }
    // A text the catalogue does not hold stays as it is.
    EXPECT_EQ(texts.TrUtf8(u"/not/a/catalogue/text"), "/not/a/catalogue/text");
  }
}

}  // namespace
}  // namespace sarnovel::tools
