/*
 * Checks the reader on small documents: which syntax it accepts, what tree it builds and where it
 * stops nesting. The tests go through one helper that converts UTF-8 and calls ReadDocument. The
 * accept and nesting tests look only at the result, while the structure test inspects the tree.
 */
#include "engine/src/rules/rules_xml_reader.h"

#include <gtest/gtest.h>

#include "platform/text/utf.h"

namespace sarnovel::engine {
namespace {

bool Reads(const std::string& utf8, RuleElement* root) {
  const std::u16string text = platform::Utf8ToUtf16Lossless(utf8);
  // The reader keeps only a view, so the converted text has to stay in a variable that outlives
  // it.
  RulesXmlReader reader(text);
  return reader.ReadDocument(root);
}

TEST(RulesXmlReader, AcceptsTheSubsetAndRefusesTheRest) {
  const struct {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"declaration, comment, empty root", "<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- c --><Root/>", true},
      {"end tag differs in case", "<Root></root>", false},
      {"white space before end '>'", "<Root></Root  >", true},
      {"single quotes, spaces around =, line break in value", "<Root a = 'x\ny'/>", true},
      {"attribute without value", "<Root a/>", false},
      {"unquoted value", "<Root a=x/>", false},
      {"unclosed value", "<Root a=\"x/>", false},
      {"doctype", "<!DOCTYPE Root><Root/>", false},
      {"cdata", "<Root><![CDATA[x]]></Root>", false},
      {"processing instruction inside", "<Root><?pi x?></Root>", false},
      {"text around children and a comment", "<Root> a <C/> b <!-- c --> d <C></C> e </Root>", true},
      {"second top-level element", "<Root/><Root/>", false},
      {"text after root", "<Root/> x", false},
      {"comments and pi after root", "<Root/> <!-- x --> <?y?> \n", true},
      {"unclosed comment", "<!-- x <Root/>", false},
      {"unclosed pi", "<?x <Root/>", false},
      {"white space after '<'", "< Root/>", false},
      {"missing end tag", "<Root><C/>", false},
      {"truncated start tag", "<Root", false},
      {"empty text", "", false},
      {"name characters", "<a-b.c:d_1 x.y='1'/>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh root for each case, because parsing appends attributes and children without clearing
    // what is there.
    RuleElement root;
    EXPECT_EQ(Reads(c.text, &root), c.ok);
  }
}

TEST(RulesXmlReader, KeepsStructureAndDecodesEntitiesOnce) {
  RuleElement root;
  ASSERT_TRUE(
      Reads("<Root k='1' k='2'><A v=\"a &amp;lt; b &#65; &quot;x&quot; &apos;\"/>text<B><C/></B></Root>", &root));
  EXPECT_EQ(root.name, u"Root");
  ASSERT_EQ(root.attributes.size(), 2u);
  // Both k attributes are kept, but the lookup returns the first one.
  EXPECT_EQ(*root.Attribute(u"k"), u"1");
  ASSERT_EQ(root.children.size(), 2u);
  // "&amp;lt;" is decoded once, to "&lt;", and the numeric reference passes through unchanged.
  EXPECT_EQ(*root.children[0].Attribute(u"v"), u"a &lt; b &#65; \"x\" '");
  EXPECT_EQ(root.children[1].name, u"B");
  ASSERT_EQ(root.children[1].children.size(), 1u);
  EXPECT_EQ(root.children[1].children[0].name, u"C");
  EXPECT_EQ(root.children[0].Attribute(u"missing"), nullptr);
}

// Two levels give "<C><C></C></C>", so the argument equals the depth of the innermost element.
std::string Nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "<C>";
  for (int i = 0; i < levels; ++i) text += "</C>";
  return text;
}

// Pins the limit from both sides: 64 levels are read and 65 refused. With 200,000 levels the
// parser gives up at level 65, so the recursion never grows with the input.
TEST(RulesXmlReader, NestingIsBounded) {
  RuleElement root;
  EXPECT_TRUE(Reads(Nested(kMaxRuleNesting), &root));
  EXPECT_FALSE(Reads(Nested(kMaxRuleNesting + 1), &root));
  // Far deeper than any stack could take if each level recursed.
  std::string deep(2'000'000, '<');
  EXPECT_FALSE(Reads(Nested(200'000), &root));
  // A run of '<' fails at once, as no name follows the first one.
  EXPECT_FALSE(Reads(deep, &root));
}

}  // namespace
}  // namespace sarnovel::engine
