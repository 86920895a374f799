/*
 * Checks the ini text model through its public calls, comparing whole serialised texts so that a
 * stray change anywhere would show. One table covers look-ups, another refused entries; the tests
 * between them run edits in sequence, each expectation building on the steps before it. Mixed,
 * missing and unusual line breaks are written out in the literals because keeping them is part of
 * what is tested.
 */
#include "platform/sys/profile_text.h"

#include <gtest/gtest.h>

namespace sarnovel::platform {
namespace {

TEST(ProfileText, LookupTable) {
  const std::u16string text =
      u"; comment\r\n"
      u"orphan=before any section\r\n"
      u"[App]\r\n"
      u"  Lang = zh_CN \r\n"
      u"lang=second\r\n"
      u"quoted=\"a b\"\r\n"
      u"single='x'\r\n"
      u"half=\"x\r\n"
      u"empty=\r\n"
      u"novalue\r\n"
      u"[ПРОФИЛЬ]\r\n"
      u"Ключ=значение\r\n"
      u"[app]\r\n"
      u"other=from second app\r\n";
  const ProfileText p = ProfileText::Parse(text);
  // The optional tells a missing entry (nullopt) from one that is present but empty, as the
  // "empty" and "novalue" rows need.
  struct Row {
    const char16_t* section;
    const char16_t* key;
    std::optional<std::u16string> want;
  };
  const Row rows[] = {
      {u"App", u"lang", u"zh_CN"},  // trimmed, first match wins
      {u"APP", u"LANG", u"zh_CN"},  // names fold case
      {u"App", u"quoted", u"a b"},  // one pair of quotes dropped
      {u"App", u"single", u"x"},           {u"App", u"half", u"\"x"},          {u"App", u"empty", u""},
      {u"App", u"novalue", std::nullopt},                                       // no '=': not an entry
      {u"App", u"other", std::nullopt},                                         // only the first [app] counts
      {u"App", u"orphan", std::nullopt},   {u"профиль", u"КЛЮЧ", u"значение"},  // Cyrillic folds too
      {u"Missing", u"lang", std::nullopt},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(::testing::Message() << "row " << i);
    EXPECT_EQ(p.Get(r.section, r.key), r.want);
  }
}

TEST(ProfileText, EditsTouchOnlyTheirLine) {
  const std::u16string text = u"# keep me\n[A]\nx = 1\n\n[B]\ny=2\n";
  ProfileText p = ProfileText::Parse(text);
  // Asked for as "X" in "a", yet the file's own spelling "x" and "[A]" must remain.
  ASSERT_TRUE(p.Set(u"a", u"X", u"10"));
  EXPECT_EQ(p.Serialize(), u"# keep me\n[A]\nx=10\n\n[B]\ny=2\n");
  // The new key must land before the blank line that separates [A] from [B].
  ASSERT_TRUE(p.Set(u"A", u"z", u"3"));
  EXPECT_EQ(p.Serialize(), u"# keep me\n[A]\nx=10\nz=3\n\n[B]\ny=2\n");
  ASSERT_TRUE(p.Set(u"C", u"k", u"v"));
  EXPECT_EQ(p.Serialize(), u"# keep me\n[A]\nx=10\nz=3\n\n[B]\ny=2\n[C]\nk=v\n");
  ASSERT_TRUE(p.RemoveKey(u"a", u"x"));
  // The second removal finds nothing, as the section held a single x.
  EXPECT_FALSE(p.RemoveKey(u"a", u"x"));
  // The blank line above [B] belongs to [A], so it stays when [B] goes.
  ASSERT_TRUE(p.RemoveSection(u"b"));
  EXPECT_EQ(p.Serialize(), u"# keep me\n[A]\nz=3\n\n[C]\nk=v\n");
}

TEST(ProfileText, EmptyAndUnterminatedTexts) {
  ProfileText p = ProfileText::Parse(u"");
  // With no break to copy, the added lines use the default CR LF, and none is put before the
  // header.
  ASSERT_TRUE(p.Set(u"S", u"k", u"v"));
  EXPECT_EQ(p.Serialize(), u"[S]\r\nk=v\r\n");
  ProfileText q = ProfileText::Parse(u"[S]\r\na=1");
  EXPECT_EQ(q.Serialize(), u"[S]\r\na=1");
  ASSERT_TRUE(q.Set(u"T", u"b", u"2"));
  EXPECT_EQ(q.Serialize(), u"[S]\r\na=1\r\n[T]\r\nb=2\r\n");
  ProfileText r = ProfileText::Parse(u"[S]");  // a key joins a section whose header ends the text
  ASSERT_TRUE(r.Set(u"S", u"k", u"v"));
  EXPECT_EQ(r.Serialize(), u"[S]\r\nk=v\r\n");
  // The insertion point stays right behind the header, so the three parts come out as header, key,
  // then the old blank lines.
  ProfileText t = ProfileText::Parse(u"[S]\n\n\n[T]\nx=1");  // only blank lines: right after the header
  ASSERT_TRUE(t.Set(u"S", u"k", u"v"));
  // x=1 is the last line and has no break; erasing it leaves the break of the [T] line in place.
  ASSERT_TRUE(t.RemoveKey(u"T", u"x"));
  EXPECT_EQ(t.Serialize(), u"[S]\nk=v\n\n\n[T]\n");
}

TEST(ProfileText, MixedLineBreaksSurviveAnEdit) {
  // The lone CR ends a line too, so k and x are separate entries and setting k must leave x alone.
  ProfileText p = ProfileText::Parse(u"; a\r\n[S]\nk=1\rx=2\r\n[T]\ny=3");
  EXPECT_EQ(p.Serialize(), u"; a\r\n[S]\nk=1\rx=2\r\n[T]\ny=3");
  ASSERT_TRUE(p.Set(u"S", u"k", u"9"));
  EXPECT_EQ(p.Serialize(), u"; a\r\n[S]\nk=9\rx=2\r\n[T]\ny=3");
  ASSERT_TRUE(p.Set(u"T", u"z", u"4"));  // the first break seen (CR LF) is the style for new lines
  EXPECT_EQ(p.Serialize(), u"; a\r\n[S]\nk=9\rx=2\r\n[T]\ny=3\r\nz=4\r\n");
}

TEST(ProfileText, RefusesEntriesThatWouldNotReadBack) {
  struct Row {
    const char* name;
    std::u16string section, key, value;
  };
  const Row rows[] = {
      {"line feed in value", u"S", u"k", u"a\n[Other]\nk=evil"},
      {"carriage return in key", u"S", u"k\r", u"v"},
      {"equals in key", u"S", u"a=b", u"v"},
      {"bracket in section", u"S]x", u"k", u"v"},
      {"key opening a section", u"S", u"[k", u"v"},
      {"comment key", u"S", u";k", u"v"},
      {"blank key", u"S", u"  ", u"v"},
      {"nul in value", u"S", u"k", std::u16string(u"a\0b", 3)},
      {"blank before the value", u"S", u"k", u" v"},
      {"tab after the value", u"S", u"k", u"v\t"},
      {"value in double quotes", u"S", u"k", u"\"v\""},
      {"value in single quotes", u"S", u"k", u"'v'"},
      {"only a pair of quotes", u"S", u"k", u"\"\""},
  };
  // Each row starts from a fresh model, and the unchanged text afterwards shows that the refusal
  // comes before any edit.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ProfileText p = ProfileText::Parse(u"[S]\nk=1\n");
    EXPECT_FALSE(p.Set(r.section, r.key, r.value));
    EXPECT_EQ(p.Serialize(), u"[S]\nk=1\n");
  }
}

}  // namespace
}  // namespace sarnovel::platform
