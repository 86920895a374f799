// The language documents the build compiles: read in one pass, and as their parsed form reads.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/res/res_bundle.h"
#include "kit/translator/package_scan.h"
#include "kit/translator/translator.h"

// Compares two ways of reading each language package in the bundle: LoadDocument on the raw bytes,
// and Load on the parsed XML tree. The parsed tree also supplies the font names and messages to
// ask for, and both language objects must give the same answers.
const KitResourceBundle* brevalo_ui_bundle();

namespace SOUI {
namespace {

TEST(LanguageDocuments, EveryPackageReadsInOnePassAsItsParsedForm) {
  const KitResourceBundle* bundle = brevalo_ui_bundle();
  CAutoRefPtr<ITranslatorMgr> mgr = CreateTranslatorMgr();
  int documents = 0;
  for (uint32_t i = 0; i < bundle->entry_count; ++i) {
    const KitResourceEntry& e = bundle->entries[i];
    // Types are compared exactly, in capitals; other entries are passed over.
    if (std::string_view(e.type) != "LANG" && std::string_view(e.type) != "LANGGLOBAL") continue;
    const std::string where = std::string(e.type) + ":" + e.name;
    SCOPED_TRACE(where);
    const std::string bytes(e.data, e.size);
    PackageScan scan;
    // Does not stop the test, so the comparison below still runs for a package that the scan
    // refuses.
    EXPECT_TRUE(ScanPackage(bytes, &scan)) << "the build writes a form the one pass does not read";
    SXmlDoc doc;
    ASSERT_TRUE(doc.Load(bytes, where));
    const pugi::xml_node root = doc.child("language");
    CAutoRefPtr<ILanguage> want = mgr->CreateLanguage();
    CAutoRefPtr<ILanguage> got = mgr->CreateLanguage();
    ASSERT_TRUE(want->Load(root));
    ASSERT_TRUE(got->LoadDocument(bytes, where));
    EXPECT_EQ(got->name(), want->name());
    EXPECT_EQ(got->guid(), want->guid());
    // Only font names that the document itself lists are compared.
    for (pugi::xml_node font : root.child("fonts").children("font")) {
      const SStringW name = U16(font.attribute("name").value());
      EXPECT_EQ(got->FontFace(name), want->FontFace(name));
    }
    int messages = 0;
    for (pugi::xml_node ctx : root.children("context")) {
      const SStringW context = U16(ctx.attribute("name").value());
      for (pugi::xml_node msg : ctx.children("message")) {
        const SStringW source = U16(msg.child("source").text().get());
        EXPECT_EQ(got->tr(source, context), want->tr(source, context)) << msg.child("source").text().get();
        // Two failed lookups would compare equal above, so the message must also be found.
        EXPECT_TRUE(got->tr(source, context)) << msg.child("source").text().get();
        ++messages;
      }
    }
    EXPECT_GT(messages, 0);
    ++documents;
  }
  // Without this a bundle holding no language packages would pass, as the loop would check
  // nothing.
  EXPECT_GE(documents, 2);
}

}  // namespace
}  // namespace SOUI
