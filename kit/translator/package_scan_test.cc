// A package document read from its bytes answers exactly as its parsed "language" root does,
// whether the one pass takes it or it is parsed whole.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/translator/package_scan.h"
#include "kit/translator/translator.h"

namespace SOUI {
namespace {

// Documents written out by hand are loaded by two routes and the answers are compared. One route
// hands the bytes to LoadDocument, which tries ScanPackage and falls back to the parser; the other
// parses with SXmlDoc and passes the "language" root to Load. Expected answers are mostly not
// spelled out: the parsed language supplies them, so a case lists only a document, whether it
// loads, and extra lookups. A separate check tells which route took the document, since a silent
// fallback would give the same answers. The last test reuses one language object over several
// loads to pin down what a failed or repeated load does to its state.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Every (source, context) the parsed document holds, with the fonts it names.
struct Parsed {
  // Source first, then context, the order in which tr takes them.
  std::vector<std::pair<std::string, std::string>> texts;
  // May hold duplicates and empty names; an empty one is still asked, and both languages have to
  // miss it.
  std::vector<std::string> fonts;
};

// Visits each "fonts" element although Load reads only the first. A name found only in a second
// one, such as "late", is thus still asked, and both languages must answer that they have no face
// for it.
Parsed Walk(pugi::xml_node language) {
  Parsed p;
  for (pugi::xml_node fonts : language.children("fonts"))
    for (pugi::xml_node font : fonts.children("font")) p.fonts.emplace_back(font.attribute("name").value());
  // Repeated and empty sources are kept. A source holding an element gives only its first text, so
  // a<b/>c is listed as "a"; the probes of that case add "ac".
  for (pugi::xml_node ctx : language.children("context"))
    for (pugi::xml_node msg : ctx.children("message"))
      p.texts.emplace_back(msg.child("source").text().get(), ctx.attribute("name").value());
  return p;
}

// Loads `document` both ways and compares every answer; `probes` adds (source, context) pairs
// the document may hold in another spelling (a reference left undecoded, say).
void ExpectReadsAsParsed(const std::string& document, bool loads,
                         const std::vector<std::pair<std::string, std::string>>& probes = {}) {
  CAutoRefPtr<ITranslatorMgr> mgr = CreateTranslatorMgr();
  SXmlDoc doc;
  // Needs both a successful parse and a "language" root: the <resource> case is well-formed yet
  // counts as not loading.
  const bool parsed = doc.Load(document, "parsed") && doc.child("language");
  // Stays unloaded when the parse fails; the early return below keeps it from being compared then.
  CAutoRefPtr<ILanguage> want = mgr->CreateLanguage();
  if (parsed) {
    // A fatal failure leaves only this helper, so the caller's loop still runs the remaining
    // cases.
    ASSERT_TRUE(want->Load(doc.child("language")));
  }
  CAutoRefPtr<ILanguage> got = mgr->CreateLanguage();
  // Takes its string by value, so the case's document stays whole. Fatal on a mismatch, because
  // the comparisons below make sense only when both languages loaded or neither did.
  ASSERT_EQ(got->LoadDocument(document, "read"), parsed);
  // Agreement between the routes is not enough, as both could wrongly refuse a document; the
  // case's own verdict settles it.
  EXPECT_EQ(parsed, loads);
  if (!parsed) return;
  EXPECT_EQ(got->name(), want->name());
  EXPECT_EQ(got->guid(), want->guid());
  Parsed p = Walk(doc.child("language"));
  // Asked even when the document names no font, so that a missing face is compared too.
  p.fonts.push_back("default");
  for (const std::string& font : p.fonts) EXPECT_EQ(got->FontFace(U16(font)), want->FontFace(U16(font))) << font;
  // A probe may be a deliberate miss. With the source written as &lt;b&gt;, asking for the
  // undecoded spelling must fail in both languages, while "<b>" in the same place must be found.
  p.texts.insert(p.texts.end(), probes.begin(), probes.end());
  for (const auto& [source, context] : p.texts) {
    // Both sides are optionals, so a miss matches only a miss and never an empty translation.
    EXPECT_EQ(got->tr(U16(source), U16(context)), want->tr(U16(source), U16(context))) << source << "@" << context;
  }
}

TEST(PackageDocument, ReadsAsTheParsedDocument) {
  struct Case {
    const char* name;
    // A std::string rather than a C string, since one case carries a NUL byte in its middle that
    // would otherwise cut it short.
    std::string document;
    // Whether the document loads by either route, not whether the one pass accepts it: the lone
    // ampersand is declined by the pass and still loads.
    bool loads;
    std::vector<std::pair<std::string, std::string>> probes;
  };
  // Also the base for the damaged cases. Dropping its last 4 bytes, "ge>" and the newline, leaves
  // the end tag as "</langua"; cutting 2 bytes into "Clean" ends the document at "Cl", inside a
  // translation.
  const std::string build_form = std::string(kDeclaration) +
                                 "<language name=\"en\" guid=\"{e1}\">\n"
                                 "  <fonts><font name=\"default\" face=\"Segoe UI\" charset=\"1\"/></fonts>\n"
                                 "  <context name=\"\">\n"
                                 "    <message><source>下载</source><translation>Downloads</translation></message>\n"
                                 "  </context>\n"
                                 "  <context name=\"trCtx\">\n"
                                 "    <message><source>清理</source><translation>Clean</translation></message>\n"
                                 "    <message><source>%s，%d 个</source><translation>%s, %d</translation></message>\n"
                                 "  </context>\n"
                                 "</language>\n";
  // Forms the one pass reads.
  const Case one_pass[] = {
      {"the build's form", build_form, true, {{"下载", "trCtx"}, {"清理", ""}, {"未知", "trCtx"}}},
      {"a byte-order mark first", "\xEF\xBB\xBF" + build_form, true, {}},
      {"no declaration, one line",
       "<language name='de' guid='{d}'><context name='a'><message><source>x</source>"
       "<translation>y</translation></message></context></language>",
       true,
       {}},
      {"named references in texts, names and faces",
       "<language name=\"a&amp;b\" guid=\"&lt;g&gt;\"><fonts><font name=\"f&quot;\" face=\"F &apos;1&apos;\"/></fonts>"
       "<context name=\"c&amp;d\"><message><source>&lt;b&gt; &amp; &quot;q&quot; &apos;</source>"
       "<translation>T &amp;amp;</translation></message></context></language>",
       true,
       {{"&lt;b&gt; &amp; &quot;q&quot; &apos;", "c&amp;d"}, {"<b> & \"q\" '", "c&amp;d"}}},
      {"the other quote inside a value",
       "<language name='say \"hi\"' guid=\"it's\"><context name='\"'><message><source>s</source>"
       "<translation>t</translation></message></context></language>",
       true,
       {}},
      {"blank and empty texts, a source twice",
       "<language name=\"ja\"><context name=\"t\">\n"
       "<message><source>  \n\t</source><translation>Blank</translation></message>\n"
       "<message><source></source><translation>Empty</translation></message>\n"
       "<message><source> a </source><translation> </translation></message>\n"
       "<message><source>b</source><translation>First</translation></message>\n"
       "<message><source>b</source><translation>Second</translation></message>\n"
       "</context><context name=\"t\"><message><source>b</source><translation>Third</translation></message>"
       "</context></language>",
       true,
       {{"", "t"}, {"a", "t"}, {" a ", "t"}}},
      {"no messages at all", "<language name=\"x\" guid=\"{x}\"></language>", true, {}},
  };
  // Forms the one pass leaves to the parser, and documents that do not load.
  const Case parsed_whole[] = {
      {"two fonts elements: the first counts",
       "<language name=\"x\"><fonts><font name=\"default\" face=\"One\"/><font name=\"default\" face=\"Two\"/>"
       "<font face=\"Nameless\"/></fonts><fonts><font name=\"default\" face=\"Three\"/><font name=\"late\" "
       "face=\"Late\"/></fonts></language>",
       true,
       {}},
      {"an empty language element", "<language name=\"x\"/>", true, {}},
      {"a comment",
       "<language name=\"x\"><!-- note --><context name=\"c\"><message><source>s</source>"
       "<translation>t</translation></message></context></language>",
       true,
       {}},
      {"CDATA and character references",
       "<language name=\"x\"><context name=\"c\"><message><source><![CDATA[<s>]]></source>"
       "<translation>t</translation></message><message><source>&#20320;&#x597D;</source>"
       "<translation>&#65;</translation></message></context></language>",
       true,
       {{"<s>", "c"}, {"你好", "c"}}},
      {"carriage returns and blanks in values",
       "<language name=\"x\r\ny\"\tguid=\"a\tb\"><context name=\"c\"><message><source>a\r\nb\rc</source>"
       "<translation>t\r\n</translation></message></context></language>",
       true,
       {{"a\nb\nc", "c"}, {"a\r\nb\rc", "c"}}},
      {"other spacing in tags",
       "<language  name = \"x\" ><context name=\"c\" ><message ><source>s</source ><translation>t</translation>"
       "</message></context></language >",
       true,
       {}},
      {"translation first, unknown elements, an element in a text",
       "<language name=\"x\"><context name=\"c\"><message><translation>t</translation><source>s</source>"
       "</message><message><note/><source>n</source><translation>u</translation></message>"
       "<message><source>a<b/>c</source><translation>v</translation></message></context>"
       "<other><context name=\"c\"/></other></language>",
       true,
       {{"a", "c"}, {"ac", "c"}}},
      {"an unknown reference stays text",
       "<language name=\"x\"><context name=\"c\"><message><source>&nbsp;x</source>"
       "<translation>t</translation></message></context></language>",
       true,
       {{"&nbsp;x", "c"}}},
      {"a comment after the root", build_form + "<!-- end -->\n", true, {}},
      {"another root", "<resource name=\"x\"><context name=\"c\"/></resource>", false, {}},
      {"unclosed", build_form.substr(0, build_form.size() - 4), false, {}},
      {"cut inside a text", build_form.substr(0, build_form.find("Clean") + 2), false, {}},
      {"mismatched end tag",
       "<language name=\"x\"><context name=\"c\"><message><source>s</translation></message></context></language>",
       false,
       {}},
      {"unquoted attribute", "<language name=x></language>", false, {}},
      {"a lone ampersand", "<language name=\"a & b\"></language>", true, {}},
      {"text after the root is skipped", build_form + "junk", true, {}},
      {"a NUL inside a text",
       std::string("<language name=\"x\"><context name=\"c\"><message><source>a") + '\0' +
           "b</source><translation>t</translation></message></context></language>",
       false,
       {}},
      {"empty", "", false, {}},
  };
  using Group = std::pair<std::span<const Case>, bool>;  // the cases and whether the pass reads them
  // The two arrays differ in length, so spans let one loop run over both.
  for (const auto& [cases, scanned] : {Group(one_pass, true), Group(parsed_whole, false)}) {
    for (const Case& c : cases) {
      // Adds the case's name to failures reported inside the helper, where the line alone would
      // not tell which document failed.
      SCOPED_TRACE(c.name);
      PackageScan scan;
      // Only the verdict is checked here. If the pass began declining a form it should read, the
      // parser would take over and the comparisons below would still succeed.
      EXPECT_EQ(ScanPackage(c.document, &scan), scanned);
      ExpectReadsAsParsed(c.document, c.loads, c.probes);
    }
  }
}

TEST(PackageDocument, LoadingAgainReplacesOrKeepsTheTexts) {
  // The manager is a temporary that is gone after this statement; the language does not refer back
  // to it.
  CAutoRefPtr<ILanguage> lang = CreateTranslatorMgr()->CreateLanguage();
  ASSERT_TRUE(
      lang->LoadDocument("<language name=\"ja\" guid=\"{1}\"><context name=\"t\"><message><source>旧</source>"
                         "<translation>Old</translation></message></context></language>",
                         "first"));
  // A document that does not load leaves the language as it was.
  EXPECT_FALSE(lang->LoadDocument("<language name=\"de\"><context>", "broken"));
  // This one parses, and fails only for want of a "language" root, which LoadDocument tests before
  // Load can overwrite anything.
  EXPECT_FALSE(lang->LoadDocument("<resource name=\"de\"/>", "no root"));
  EXPECT_EQ(lang->name(), u"ja");
  EXPECT_EQ(lang->tr(u"旧", u"t"), u"Old");
  // Same name, but no guid and a different source, so leftovers from the first load would show in
  // the checks that follow.
  ASSERT_TRUE(lang->LoadDocument(
      "<language name=\"ja\"><context name=\"t\"><message><source>新</source><translation>New</translation>"
      "</message></context></language>",
      "second"));
  EXPECT_EQ(lang->tr(u"新", u"t"), u"New");
  // Empty rather than the source text: falling back to the source is the manager's part, not the
  // language's.
  EXPECT_EQ(lang->tr(u"旧", u"t"), std::nullopt);
  // An absent guid clears the earlier "{1}" instead of keeping it.
  EXPECT_EQ(lang->guid(), u"");
  // 0xFF can't occur in UTF-8. The name is expected to keep it as the lone surrogate 0xDC00 + 0xFF
  // = 0xDCFF, not to drop or reject it.
  lang->SetName("de\xFF");
  EXPECT_EQ(lang->name(), u"de\xDCFF");
}

}  // namespace
}  // namespace SOUI
