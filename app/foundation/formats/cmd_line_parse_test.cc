/*
 * Checks switch parsing against the raw map first, where values keep their quotes, and then
 * through Get, which strips and trims them. Further tests cover failed parses, building text that
 * parses back to the same values, and the argv constructor, which needs a separate Parse call
 * before Get finds anything.
 */
#include "app/foundation/formats/cmd_line_parse.h"

#include <gtest/gtest.h>

namespace sarnovel {
namespace {

using Switches = std::map<std::u16string, std::u16string>;

TEST(CmdLineParseTest, ParseTable) {
  struct Case {
    std::u16string text;
    Switches switches;
  };
  // In "/a = b" the value group starts right at the blank after "=", so it matches nothing and b
  // is skipped. In "/a=b=c" the greedy key runs up to the last "=". Three quotes in a row match as
  // a quoted run whose single inner character is a quote.
  const Case cases[] = {
      {u"/A=1 /b=\"x y\" /a=2", {{u"/a", u"2"}, {u"/b", u"\"x y\""}}},
      {u"/a = b", {{u"/a", u""}}},
      {u"/a=b=c", {{u"/a=b", u"c"}}},
      {u"prog.exe /Force=1\t/msgHandle=\"\"\" /x=", {{u"/force", u"1"}, {u"/msghandle", u"\"\"\""}, {u"/x", u""}}},
      {u"/path=\"C:\\Program Files\\x\" /n=5", {{u"/path", u"\"C:\\Program Files\\x\""}, {u"/n", u"5"}}},
      {u"/ÄÖ=中", {{u"/äö", u"中"}}},
  };
  for (const Case& c : cases) {
    CCmdLineParse p;
    EXPECT_TRUE(p.Parse(c.text.c_str())) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(p.switches(), c.switches);
  }
}

TEST(CmdLineParseTest, TextsWithoutSwitchesFail) {
  for (const std::u16string text : {u"", u"no switches here", u"a=b"}) {
    CCmdLineParse p;
    // A switch set beforehand shows that Parse empties the map even when it fails.
    p.Set(u"/old", u"1");
    EXPECT_FALSE(p.Parse(text.c_str()));
    EXPECT_TRUE(p.switches().empty());
    EXPECT_EQ(std::u16string(p.GetErrorText()), u"Err:无法解析命令行参数\r\n" + text);
  }
}

TEST(CmdLineParseTest, GetUnquotesAndTrims) {
  CCmdLineParse p;
  ASSERT_TRUE(p.Parse(u"/A=1 /b=\"x y\" /c=\" x \" /d=\"\" /e=1"));
  struct Case {
    const char16_t* key;
    bool found;
    std::u16string value;
  };
  const Case cases[] = {
      {u"/B", true, u"x y"}, {u"/a", true, u"1"},  {u"/c", true, u"x"}, {u"/d", true, u""},
      {u"/e", true, u"1"},   {u"/z", false, u"?"}, {u"", false, u"?"},
  };
  for (const Case& c : cases) {
    // The "?" must survive a failed lookup, since Get writes the output only once the key is
    // found.
    std::u16string value = u"?";
    EXPECT_EQ(p.Get(c.key, value), c.found) << std::string(c.key, c.key + 2);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_EQ(p.Get(std::u16string(u"/b")), u"x y");
  EXPECT_EQ(p.Get(std::u16string(u"/missing")), u"");
  // A quoted value runs to the next quote, wherever it stands.
  ASSERT_TRUE(p.Parse(u"/d=\"\" /e=\"1\" /f=\"\"a\"\""));
  // A quoted run needs at least one character inside, so the second quote of /d becomes content
  // and the run ends at the quote that opens the value of /e. Stripping and trimming that value
  // leaves "/e=".
  EXPECT_EQ(p.switches(), (Switches{{u"/d", u"\"\" /e=\""}, {u"/f", u"\"\"a\""}}));
  EXPECT_EQ(p.Get(std::u16string(u"/d")), u"/e=");
  EXPECT_EQ(p.Get(std::u16string(u"/f")), u"a");
}

TEST(CmdLineParseTest, BuildInKeyOrderAndReadBack) {
  CCmdLineParse p;
  EXPECT_EQ(p.Build(), u"");
  p.Set(u"/b", u"2");
  p.Set(u"/a", u"1");
  p.Set(u"/inipath", u"\"/home/u/my config.ini\"");
  EXPECT_EQ(p.Build(), u"/a=\"1\" /b=\"2\" /inipath=\"/home/u/my config.ini\"");
  p.Set(u"/Upper", u"v");
  std::u16string value;
  EXPECT_FALSE(p.Get(u"/Upper", value));  // Set keeps capitals; Get looks for lower case
  std::u16string built;
  p.Build(built);
  // The map orders keys by code unit, so the capital U sorts before the small a.
  EXPECT_EQ(built, u"/Upper=\"v\" /a=\"1\" /b=\"2\" /inipath=\"/home/u/my config.ini\"");
  CCmdLineParse back;
  ASSERT_TRUE(back.Parse(built.c_str()));
  EXPECT_EQ(back.Get(std::u16string(u"/inipath")), u"/home/u/my config.ini");
  // Parsing lower-cased the key, so the switch that Get could not find before is found now.
  EXPECT_EQ(back.Get(std::u16string(u"/upper")), u"v");
}

TEST(CmdLineParseTest, ArgvConstructor) {
  const char16_t* argv[] = {u"prog", u"/a=1", u"/b=2"};
  CCmdLineParse p(3, argv);
  EXPECT_EQ(p.command_line(), u"/a=1 /b=2");
  ASSERT_TRUE(p.Parse());
  EXPECT_EQ(p.Get(std::u16string(u"/b")), u"2");
  CCmdLineParse only_prog(1, argv);
  EXPECT_EQ(only_prog.command_line(), u"");
  EXPECT_FALSE(only_prog.Parse());
}

}  // namespace
}  // namespace sarnovel
