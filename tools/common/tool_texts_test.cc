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
    const char* archives;  // a type name of the large-file report
  } cases[] = {
      {u"en-US", "System cache", "%s, %d files", "Archives"},
      {u"de-DE", "System-Cache", nullptr, "Archive"},
      {u"ja-JP", nullptr, nullptr, "\u5727\u7e2e\u30d5\u30a1\u30a4\u30eb"},
      {u"zh-CN", "\u7cfb\u7edf\u7f13\u5b58", "%s\uff0c%d \u4e2a\u6587\u4ef6", "\u538b\u7f29\u5305"},
      {u"", "System cache", nullptr, "Archives"},       // no locale: English, as the window starts
      {u"xx-YY", "System cache", nullptr, "Archives"},  // a language the program lacks: English
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.archives));
    const ToolTexts texts(c.locale);
    if (c.system_caches) {
      EXPECT_EQ(texts.TrUtf8(u"\u7cfb\u7edf\u7f13\u5b58", kReportContext), c.system_caches);
    }
    if (c.files_format) {
      EXPECT_EQ(texts.TrUtf8(u"%s\uff0c%d \u4e2a\u6587\u4ef6", kReportContext), c.files_format);
    }
    EXPECT_EQ(texts.TrUtf8(u"\u538b\u7f29\u5305", kLargeReportContext), c.archives);
    // A text the catalogue does not hold stays as it is.
    EXPECT_EQ(texts.TrUtf8(u"/not/a/catalogue/text", kReportContext), "/not/a/catalogue/text");
  }
}

}  // namespace
}  // namespace sarnovel::tools
