/*
 * Runs translations end to end: language packages are loaded from XML, installed in a translator
 * manager and read back through the application's tr and the font pool. The fixture's tests hand
 * their manager to the application first, because text and font lookups reach it there. An install
 * succeeds only after SetLanguage has set a matching name. The Language tests at the end need no
 * application and question one language object directly, where a missing text is nullopt rather
 * than the source.
 */
#include "kit/translator/translator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/core/kit_string.h"
#include "kit/skin/font_pool.h"
#include "kit/testing/test_app.h"
#include "kit/testing/test_pixels.h"

namespace SOUI {
namespace {

using testing::TestApp;

// Keeps the package documents as members, so that a test can edit the XML and load a language from
// it again.
class Translation : public ::testing::Test {
 protected:
  // Reads the resource into the caller's document and builds a language from its root. Failures
  // are recorded with EXPECT because the ASSERT macros cannot be used in a function that returns a
  // value.
  CAutoRefPtr<ILanguage> Load(ITranslatorMgr* mgr, const char16_t* id, SXmlDoc* doc) {
    EXPECT_TRUE(app.app().LoadXmlDocment(doc, id));
    CAutoRefPtr<ILanguage> lang = mgr->CreateLanguage();
    EXPECT_TRUE(lang->Load(doc->doc().child("language"), LD_XML));
    return lang;
  }
  TestApp app;
  SXmlDoc program_doc, shared_doc;
};

TEST_F(Translation, ProgramPackageInstalledAfterTheSharedOneWins) {
  SComMgr com;
  CAutoRefPtr<ITranslatorMgr> mgr = com.CreateTranslator();
  ASSERT_TRUE(mgr);
  app.app().SetTranslator(mgr.get());
  auto program = Load(mgr.get(), u"LANG:de", &program_doc);
  // The shared package is the English fallback, renamed to the language in use.
  shared_doc.doc().child("language").attribute("name").set_value("de");
  auto shared = Load(mgr.get(), u"LANGGLOBAL:en", &shared_doc);
  // Loading the resource has just filled the document with the package's own attributes, so the
  // rename is made here and the language loaded a second time to take it up. Without this the
  // install below would be refused for its name.
  shared_doc.doc().child("language").attribute("name").set_value("de");
  ASSERT_TRUE(shared->Load(shared_doc.doc().child("language")));
  EXPECT_EQ(program->name(), u"de");
  EXPECT_EQ(shared->name(), u"de");

  EXPECT_FALSE(mgr->InstallLanguage(program.get()));  // no current language yet
  mgr->SetLanguage(u"de");
  EXPECT_EQ(mgr->GetLanguage(), u"de");
  // Shared first, program second: the newest answers first, so for 提示 under text the program's
  // Hinweis hides the shared package's Notice.
  ASSERT_TRUE(mgr->InstallLanguage(shared.get()));
  ASSERT_TRUE(mgr->InstallLanguage(program.get()));
  EXPECT_FALSE(mgr->InstallLanguage(nullptr));

  struct Row {
    const char16_t* source;
    const char16_t* context;
    const char16_t* want;
  };
  const Row rows[] = {
      {u"提示", u"text", u"Hinweis"},  // in both packages: the program's
      {u"提示", u"menu", u"Tipp"},     // one source under another context
      {u"关闭", u"text", u"Close"},    // only in the shared package
      {u"关闭", u"menu", u"关闭"},     // unknown in that context
      {u"取消", u"text", u"取消"},     // an empty translation keeps the source
      {u"未知", u"text", u"未知"},    {u"", u"text", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.source) + "@" + U8(row.context));
    EXPECT_EQ(app.app().tr(row.source, row.context), row.want);
  }
  // Another install of the same package replaces it rather than stacking.
  ASSERT_TRUE(mgr->InstallLanguage(program.get()));
  EXPECT_EQ(mgr->InstalledCount(), 2u);
  EXPECT_TRUE(mgr->UninstallLanguage(u"{de-program}"));
  EXPECT_EQ(app.app().tr(u"提示", u"text"), u"Notice");
}

TEST_F(Translation, NamedFontsTakeTheFaceOfTheInstalledPackage) {
  CAutoRefPtr<ITranslatorMgr> mgr = SComMgr().CreateTranslator();
  app.app().SetTranslator(mgr.get());
  // Fetched before any install to fill the cache, so that the count of 0 further down proves that
  // the install emptied it.
  auto before = SFontPool::Get().GetFont(u"name:sarnovel_report_data,size:14");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->FamilyName(), u"微软雅黑");
  EXPECT_GT(SFontPool::Get().CachedCount(), 0u);

  auto program = Load(mgr.get(), u"LANG:de", &program_doc);
  mgr->SetLanguage(u"DE");
  ASSERT_TRUE(mgr->InstallLanguage(program.get()));
  EXPECT_EQ(SFontPool::Get().CachedCount(), 0u);  // rebuilt after the install
  auto after = SFontPool::Get().GetFont(u"name:sarnovel_report_data,size:14");
  EXPECT_EQ(after->FamilyName(), u"Segoe UI");
  EXPECT_EQ(after->ResolvedFamily(), "Noto Sans");
  EXPECT_EQ(SFontPool::Get().GetFont(u"size:14")->FamilyName(), u"微软雅黑");
  // The second argument is a scale in percent: 14 * 150 / 100 = 21 pixels.
  EXPECT_EQ(SFontPool::Get().GetFont(u"size:14", 150)->TextSize(), 21);
  EXPECT_FALSE(SFontPool::Get().GetFont(u"size:fourteen"));
}

TEST_F(Translation, UnnamedFontsTakeThePackagesDefaultFace) {
  CAutoRefPtr<ITranslatorMgr> mgr = SComMgr().CreateTranslator();
  app.app().SetTranslator(mgr.get());
  ASSERT_TRUE(program_doc.doc().load_string(
      R"(<language name="ja"><fonts><font name="default" face="Yu Gothic UI" charset="1"/></fonts></language>)"));
  CAutoRefPtr<ILanguage> ja = mgr->CreateLanguage();
  ASSERT_TRUE(ja->Load(program_doc.doc().child("language"), LD_XML));
  mgr->SetLanguage(u"ja");
  ASSERT_TRUE(mgr->InstallLanguage(ja.get()));

  // Neither name nor face is given, so the package's default entry supplies the face.
  auto font = SFontPool::Get().GetFont(u"size:40");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->FamilyName(), u"Yu Gothic UI");
  EXPECT_EQ(font->ResolvedFamily(), "Noto Sans CJK JP");
  EXPECT_EQ(SFontPool::Get().GetFont(u"face:宋体,size:40")->FamilyName(), u"宋体");  // its own face stays

  // Japanese sets the full-width question mark in the middle of its box; the Simplified Chinese
  // form sits in the left half.
  CAutoRefPtr<IRenderTarget> rt = app.app().GetRenderFactory()->CreateRenderTarget(80, 80);
  rt->SelectFont(font.get());
  rt->SetTextColor(RGBA(0, 0, 0, 255));
  RECT box{0, 0, 80, 80};
  // DT_CALCRECT only measures: it fits the box to the glyph and draws nothing, so the ink comes
  // from the second call.
  rt->DrawText(u"？", &box, DT_CALCRECT | DT_SINGLELINE);
  const int advance = box.right - box.left;
  ASSERT_GE(advance, 38);
  rt->DrawText(u"？", &box, DT_SINGLELINE | DT_NOCLIP);
  // The start values are inverted: with no ink, left stays at advance and right at -1, and the
  // check after the loop fails.
  int left = advance, right = -1;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < advance; ++x)
      if (testing::Inked(rt.get(), x, y)) left = std::min(left, x), right = std::max(right, x);
  ASSERT_GT(right, left);
  // Ink centred in the box has edges that add up to about the advance: 12 and 27 in 40 give 39,
  // within 4. Ink in the left half, say 4 to 16, gives 20 and fails.
  EXPECT_NEAR(left + right, advance, 4) << "ink " << left << ".." << right << " in " << advance;
}

TEST_F(Translation, WithoutTheTranslatorModuleTextsStayTheirSource) {
  // The module counts as missing only while the manager is created; the switch is static, so it is
  // reset at once and other tests find the module again.
  SComMgr::SetModuleMissingForTesting(u"translator.dll", true);
  CAutoRefPtr<ITranslatorMgr> mgr = SComMgr().CreateTranslator();
  SComMgr::SetModuleMissingForTesting(u"translator.dll", false);
  EXPECT_FALSE(mgr);
  app.app().SetTranslator(mgr.get());
  EXPECT_EQ(app.app().GetTranslator(), nullptr);
  EXPECT_EQ(app.app().tr(u"提示", u"text"), u"提示");
}

TEST(Language, LoadsOnlyALanguageElement) {
  CAutoRefPtr<ITranslatorMgr> mgr = CreateTranslatorMgr();
  CAutoRefPtr<ILanguage> lang = mgr->CreateLanguage();
  EXPECT_FALSE(lang->Load(pugi::xml_node(), LD_XML));
  SXmlDoc doc;
  ASSERT_TRUE(doc.Load("<language name=\"ja\"/>", "x"));
  EXPECT_FALSE(lang->Load(doc.root(), 2));
  EXPECT_TRUE(lang->Load(doc.root(), LD_XML));
  EXPECT_EQ(lang->name(), u"ja");
}

// A package answers only the texts it holds: the first translation of a source in a context,
// matched unit for unit (lone surrogates that spell a source's bytes are another text).
TEST(Language, AnswersTheFirstTranslationOfExactlyTheTextsItHolds) {
  SXmlDoc doc;
  ASSERT_TRUE(
      doc.Load("<language name=\"ja\" guid=\"{ja}\"><context name=\"text\">"
               "<message><source>提示</source><translation>First</translation></message>"
               "<message><source>提示</source><translation>Second</translation></message>"
               "<message><source>é</source><translation>E acute</translation></message>"
               "<message><source>\xFF</source><translation>Byte</translation></message>"
               "<message><source>空</source><translation/></message>"
               "</context><context name=\"\">"
               "<message><source>提示</source><translation>No context</translation></message>"
               "</context></language>",
               "x"));
  // The manager is a temporary and releases its reference here; the language has to go on
  // answering without it.
  CAutoRefPtr<ILanguage> lang = CreateTranslatorMgr()->CreateLanguage();
  ASSERT_TRUE(lang->Load(doc.root(), LD_XML));
  struct Row {
    std::u16string source, context;
    std::optional<SStringW> want;
  };
  // A byte that is not valid UTF-8 reads as the unit 0xDC00 plus the byte, so 0xFF becomes 0xDCFF.
  // é is C3 A9 in UTF-8, hence DCC3 DCA9 as surrogates, which must not match it.
  const Row rows[] = {
      {u"提示", u"text", u"First"},
      {u"提示", u"", u"No context"},
      {u"提示", u"Text", std::nullopt},
      {u"é", u"text", u"E acute"},
      {u"\xDCC3\xDCA9", u"text", std::nullopt},  // the bytes of "é" as lone surrogates
      {u"\xDCFF", u"text", u"Byte"},             // a byte outside UTF-8, as it reads
      {u"空", u"text", std::nullopt},
      {u"", u"text", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.source) + "@" + U8(row.context));
    EXPECT_EQ(lang->tr(row.source, row.context), row.want);
  }
  // Loading again replaces the texts.
  SXmlDoc other;
  ASSERT_TRUE(
      other.Load("<language name=\"ja\"><context name=\"text\"><message><source>新</source>"
                 "<translation>New</translation></message></context></language>",
                 "y"));
  ASSERT_TRUE(lang->Load(other.root(), LD_XML));
  EXPECT_EQ(lang->tr(u"新", u"text"), u"New");
  EXPECT_EQ(lang->tr(u"提示", u"text"), std::nullopt);
}

}  // namespace
}  // namespace SOUI
