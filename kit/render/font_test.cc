/*
 * Checks that a font reports the face it was asked for while resolving to the aliased family, and
 * that coverage is judged by that family alone. The results depend on the alias file beside the
 * program and on the installed fonts. The last test swaps the process-wide alias table and has to
 * load the default one back.
 */
#include "kit/render/render_impl.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include "kit/core/kit_string.h"
#include "kit/render/font_alias.h"

namespace SOUI {
namespace {

TEST(Fonts, ReportTheFaceAsWrittenAndResolveThroughTheAlias) {
  auto factory = CreateRenderFactory();
  auto font = factory->CreateFont(u"face:Microsoft YaHei UI,size:14,bold:1");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->FamilyName(), u"Microsoft YaHei UI");
  EXPECT_EQ(font->Weight(), 700);
  EXPECT_EQ(font->TextSize(), 14);
  EXPECT_EQ(font->ResolvedFamily(), "Noto Sans CJK SC");

  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* ctx = pango_font_map_create_context(map);
  // Loads the font for real: pango silently substitutes another family when one is not installed,
  // which the description alone would not reveal.
  PangoFont* loaded = pango_font_map_load_font(map, ctx, static_cast<SFontImpl*>(font.get())->Pango());
  ASSERT_NE(loaded, nullptr);
  PangoFontDescription* got = pango_font_describe(loaded);
  EXPECT_STREQ(pango_font_description_get_family(got), "Noto Sans CJK SC");
  EXPECT_GE(pango_font_description_get_weight(got), 700);
  pango_font_description_free(got);
  g_object_unref(loaded);
  g_object_unref(ctx);

  EXPECT_FALSE(factory->CreateFont(u"face:x,size:abc"));
}

TEST(Fonts, FaceCoversTextSeesTheAliasNeverAFallback) {
  struct Row {
    const char16_t* face;
    const char16_t* text;
    bool covers;
  };
  // "Segoe UI" is expected to fail on Thai although "Leelawadee UI" covers it on the same machine,
  // so an answer from a fallback font would show up here.
  const Row rows[] = {
      {u"DejaVu Sans", u"English", true},
      {u"DejaVu Sans", u"日本語", false},
      {u"Microsoft YaHei UI", u"简体中文", true},
      {u"微软雅黑", u"简体中文", true},
      {u"Leelawadee UI", u"ไทย", true},
      {u"Nirmala UI", u"हिन्दी", true},
      {u"Malgun Gothic", u"한국어", true},
      {u"Segoe UI", u"Español", true},
      {u"Segoe UI", u"ไทย", false},
      {u"Brevalo No Such Face", u"English", false},
      {u"", u"English", false},
      {u"Segoe UI", u"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.face) + " / " + U8(row.text));
    EXPECT_EQ(FaceCoversText(row.face, row.text), row.covers);
  }
}

TEST(Fonts, FacesAreCutToThirtyOneUnits) {
  FontAliases& aliases = FontAliases::Get();
  ASSERT_TRUE(aliases.Load(std::string(KIT_TESTDATA) + "/fonts/fixture-fonts.conf"));
  // The face is exactly 31 units long, so the longer spelling is cut to the same key. "Thirty-On"
  // has 30, is not cut and matches nothing. The lower-case spelling ending in "!" has 32 and loses
  // just that mark.
  EXPECT_TRUE(FaceCoversText(u"Brevalo Fixture Face Thirty-One", u"English"));
  EXPECT_TRUE(FaceCoversText(u"Brevalo Fixture Face Thirty-One and then some", u"English"));
  EXPECT_FALSE(FaceCoversText(u"Brevalo Fixture Face Thirty-On", u"English"));
  EXPECT_EQ(aliases.Resolve(u"brevalo fixture face thirty-one!"), "DejaVu Sans");
  // Load replaces the table, so this also removes the fixture's alias, as the next line confirms.
  // Tests that run later share the table.
  ASSERT_TRUE(aliases.Load(DefaultFontAliasFile()));
  EXPECT_FALSE(FaceCoversText(u"Brevalo Fixture Face Thirty-One", u"English"));
}

}  // namespace
}  // namespace SOUI
