/*
 * Feeds scripts through ParseCall and compares the tree as DescribeCall text, so one table row
 * covers both decoding and structure. Refusals must give a null call and a reason, and very deep
 * nesting must end in a refusal too.
 */
#include "kit/web/call_parser.h"

#include <gtest/gtest.h>

#include "kit/web/wke_text.h"

namespace kit_web {
namespace {

std::string Parse(std::string_view text) {
  ParsedScript p = ParseCall(FromUtf8(text));
  return p.call ? DescribeCall(*p.call) : "error: " + p.error;
}

TEST(CallParserTest, DecodesCallsLiteralsAndEscapes) {
  // The raw strings keep their backslashes for the parser. U+1F600 is written once braced and once
  // as a surrogate pair, and both must give the same four UTF-8 bytes.
  const struct {
    const char* script;
    const char* want;
  } cases[] = {
      {"f()", "f()"},
      {"  jsLogMessage ( ) ; ", "jsLogMessage()"},
      {"f(1, -2, 2147483647, -2147483648)", "f(1|-2|2147483647|-2147483648)"},
      {"f(true,false,null)", "f(true|false|null)"},
      {R"(f('a\'b', "c\"d", 'tab\tnl\n'))", "f(\"a'b\"|\"c\"d\"|\"tab\tnl\n\")"},
      {R"(f('\x41\u00e9\u{1F600}\uD83D\uDE00\\'))", "f(\"A\xC3\xA9\xF0\x9F\x98\x80\xF0\x9F\x98\x80\\\")"},
      {R"(outer(inner('x', 3), 'y'))", "outer(inner(\"x\"|3)|\"y\")"},
      {"ns.fn('\xE4\xB8\xAD')", "ns.fn(\"\xE4\xB8\xAD\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.script), c.want) << c.script;
}

TEST(CallParserTest, RefusesWhatIsNotOneCall) {
  const char* bad[] = {
      "",         "f",          "f(",       "f(1,)",    "f(x)",         "f(1.5)",       "f(2147483648)",
      "f('open)", "f('\\u12')", "f('\\1')", "f(); g()", "alert(1) + 2", "f(undefined)", "1(2)"};
  for (const char* text : bad) {
    ParsedScript p = ParseCall(FromUtf8(text));
    EXPECT_EQ(p.call, nullptr) << text;
    EXPECT_FALSE(p.error.empty()) << text;
  }
}

TEST(CallParserTest, DeepNestingIsAnErrorNotACrash) {
  std::string text;
  // Far past the limit of 32 levels: the parser gives up at the 33rd "f(" and does not reach the
  // closing half.
  for (int i = 0; i < 5000; ++i) text += "f(";
  for (int i = 0; i < 5000; ++i) text += ")";
  EXPECT_EQ(ParseCall(FromUtf8(text)).call, nullptr);
}

}  // namespace
}  // namespace kit_web
