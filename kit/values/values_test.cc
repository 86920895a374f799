/*
 * Checks the text forms of colours, font descriptors and named tables, refusals included. Colours
 * and fonts are pure functions compared with expected values or taken through a round trip. The
 * table tests parse small XML documents, build a table with Init and read it back through Find,
 * Count and entries; their fixture catches the kit log so that a refusal can be checked by its
 * message.
 */
#include <gtest/gtest.h>

#include <string>

#include "kit/core/kit_log.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/values/color.h"
#include "kit/values/font_desc.h"
#include "kit/values/named_value.h"

namespace SOUI {
namespace {

TEST(Color, ParsesTheThreeFormsAndRefusesTheRest) {
  struct Row {
    const char16_t* text;
    std::optional<COLORREF> want;
  };
  const Row rows[] = {
      {u"#33333388", RGBA(0x33, 0x33, 0x33, 0x88)},
      {u"#FFFFFF00", RGBA(0xFF, 0xFF, 0xFF, 0)},
      {u"#1a2B3c", RGBA(0x1A, 0x2B, 0x3C, 0xFF)},
      {u"rgba(1,2,3,4)", RGBA(1, 2, 3, 4)},
      {u" RGBA( 10 , 20 ,30, 255 ) ", RGBA(10, 20, 30, 255)},
      {u"#12345", std::nullopt},
      {u"#1234567", std::nullopt},
      {u"#GG0000", std::nullopt},
      {u"rgba(1,2,3)", std::nullopt},
      {u"rgba(1,2,3,256)", std::nullopt},
      {u"rgba(1,2,3,-1)", std::nullopt},
      {u"rgba(1,2,3,4", std::nullopt},
      {u"rgb(1,2,3)", std::nullopt},
      {u"red", std::nullopt},
      {u"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.text));
    EXPECT_EQ(ParseColor(row.text), row.want);
  }
  // Alpha is read back through GetAValue, which shows that the last hex pair lands in the alpha
  // byte and not in a colour component.
  EXPECT_EQ(GetAValue(*ParseColor(u"#33333388")), 0x88);
  EXPECT_EQ(GetAValue(*ParseColor(u"#FFFFFF00")), 0);
}

TEST(FontDesc, ParsesKeysOverDefaultsAndRefusesBadOnes) {
  FontDesc defaults;
  defaults.face = u"微软雅黑";
  defaults.size = 14;
  auto d = ParseFontDesc(u"face:Microsoft YaHei UI,size:14,bold:1", defaults);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->face, u"Microsoft YaHei UI");
  EXPECT_EQ(d->weight, 700);
  auto named = ParseFontDesc(u"name:sarnovel_report_data, size:12 ,italic:1", defaults);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, u"sarnovel_report_data");
  EXPECT_EQ(named->face, u"微软雅黑");
  EXPECT_EQ(named->size, 12);
  EXPECT_TRUE(named->italic);
  for (auto bad : {u"size:", u"size:0", u"size:x", u"bold:2", u"face", u"colour:red", u"weight:-1"}) {
    SCOPED_TRACE(U8(bad));
    EXPECT_FALSE(ParseFontDesc(bad, defaults));
  }
  FontDesc full = *d;
  full.underline = true;
  // The round trip starts from a plain FontDesc, so every field that differs from it has to be in
  // the text; bold travels as weight:700.
  EXPECT_EQ(ParseFontDesc(FormatFontDesc(full), FontDesc{}), full);
}

class NamedValues : public ::testing::Test {
 protected:
  NamedValues() {
    old_ = SetKitLogSink([this](const std::string& l) { log += l + "\n"; });
  }
  // The sink captures this, so the earlier one is put back before the fixture goes away.
  ~NamedValues() override { SetKitLogSink(old_); }
  std::string log;
  KitLogSink old_;
};

TEST_F(NamedValues, NamesOfFortyNineUnitsKeptLongerRefused) {
  const std::string n49(49, 'a');
  // The 50-unit name differs from its first 49 units only by the final c, so a cut name would be
  // found by the last lookup below.
  const std::string n50 = std::string(49, 'b') + "c";
  SXmlDoc doc;
  ASSERT_TRUE(doc.Load("<string>\n<" + n49 + " value=\"kept\"/>\n<" + n50 + " value=\"gone\"/>\n</string>",
                       "values:sarnovel_string"));
  SNamedString table;
  EXPECT_EQ(table.Init(doc.root()), 1u);
  ASSERT_NE(table.Find(U16(n49)), nullptr);
  EXPECT_EQ(*table.Find(U16(n49)), u"kept");
  EXPECT_EQ(table.Find(U16(n50)), nullptr);
  // Never cut to 49 units either.
  EXPECT_EQ(table.Find(U16(n50.substr(0, 49))), nullptr);
  EXPECT_NE(log.find("values:sarnovel_string line 3"), std::string::npos) << log;
}

TEST_F(NamedValues, SortedByCodeUnitAndSearchedCaseSensitively) {
  SXmlDoc doc;
  ASSERT_TRUE(
      doc.Load("<color><b_x value=\"#000001\"/><B value=\"#000002\"/><_a value=\"#000003\"/>"
               "<bad value=\"#12345\"/><a value=\"rgba(1,2,3,4)\"/></color>",
               "values:color"));
  SNamedColor table;
  // Five children, but #12345 has five digits and is refused, which leaves 4.
  EXPECT_EQ(table.Init(doc.root()), 4u);
  std::vector<SStringW> names;
  for (auto& e : table.entries()) names.push_back(e.name);
  // Upper case before '_' before lower case.
  EXPECT_EQ(names, (std::vector<SStringW>{u"B", u"_a", u"a", u"b_x"}));
  EXPECT_EQ(*table.Find(u"B"), RGBA(0, 0, 2, 255));
  EXPECT_EQ(table.Find(u"b"), nullptr);
  EXPECT_EQ(table.Find(u"bad"), nullptr);
  EXPECT_EQ(*table.Find(u"a"), RGBA(1, 2, 3, 4));
}

TEST_F(NamedValues, MergeAddsOnlyMissingNames) {
  SXmlDoc ui, program;
  ASSERT_TRUE(ui.Load("<string><title value=\"kit\"/><z value=\"1\"/></string>", "ui"));
  ASSERT_TRUE(
      program.Load("<string><title value=\"program\"/><nav_junk value=\"垃圾\"/><a value=\"2\"/>"
                   "<nav_junk value=\"second\"/></string>",
                   "program"));
  SNamedString target, empty, source;
  target.Init(ui.root());
  source.Init(program.root());
  // Source holds title, a and nav_junk twice. Title is already there and the two nav_junk entries
  // count once, so 2 are added; the stable sort keeps 垃圾 in front of second.
  EXPECT_EQ(target.Merge(source), 2u);
  EXPECT_EQ(*target.Find(u"title"), u"kit");
  EXPECT_EQ(*target.Find(u"nav_junk"), u"垃圾");
  EXPECT_EQ(target.Count(), 4u);
  EXPECT_EQ(target.Merge(source), 0u);
  EXPECT_EQ(empty.Merge(source), 2u + 1u);
  for (auto n : {u"a", u"nav_junk", u"title", u"z"}) EXPECT_EQ(target.Find(n) != nullptr, true) << U8(n);
}

}  // namespace
}  // namespace SOUI
