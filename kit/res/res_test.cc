/*
 * Checks the generated id tables, the resource generator, both provider kinds, the provider list,
 * style pools and class defaults, mostly against small bundles under KIT_TESTDATA. ProviderLookups
 * runs the same checks over a linked bundle and a folder. The Recorder classes and
 * OneDocProviderImpl let the last test see which attributes an object receives and in what order.
 * SUiDef::Get() is shared by the tests, so one that depends on the current definition sets it
 * first.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/kit_log.h"
#include "kit/core/kit_string.h"
#include "kit/core/object_factory.h"
#include "kit/res/named_id.h"
#include "kit/res/res_provider.h"
#include "kit/res/res_provider_mgr.h"
#include "kit/res/skin_pool.h"
#include "kit/res/ui_def.h"
#include "platform/testing/temp_tree.h"

const KitResourceBundle* kit_test_bundle();
extern char** environ;

namespace SOUI {
namespace {

TEST(ResourceTables, NamedIdsKeepExplicitIdsCountOnAndSortByCodeUnit) {
  const KitResourceBundle* b = kit_test_bundle();
  ASSERT_NE(b, nullptr);
  SNamedIdTable ids;
  // `true` declares the table already sorted, which the is_sorted check below confirms for this
  // bundle. The two-entry table at the end passes false.
  ids.Init(b->named_ids, static_cast<int>(b->named_id_count), true);
  EXPECT_EQ(ids.Name2ID(u"nav_virus"), 1104);
  // Automatic ids count on from this value: page_root gets 65536 and content_title 65537.
  EXPECT_EQ(ids.Name2ID(u"_name_start"), 65535);
  EXPECT_EQ(ids.Name2ID(u"nav_junk"), 1101);
  EXPECT_EQ(ids.Name2ID(u"_under"), 7);
  // Automatic ids follow the order the layouts meet the names; a repeated name keeps its first.
  EXPECT_EQ(ids.Name2ID(u"page_root"), 65536);
  EXPECT_EQ(ids.Name2ID(u"content_title"), 65537);
  EXPECT_EQ(ids.Name2ID(u"main_root"), 65540);
  // Id names are case sensitive, unlike resource types and names, and an unknown name gives 0.
  EXPECT_EQ(ids.Name2ID(u"NAV_VIRUS"), 0);
  EXPECT_EQ(ids.ID2Name(1104), u"nav_virus");
  std::vector<SStringW> names;
  for (uint32_t i = 0; i < b->named_id_count; ++i) names.push_back(b->named_ids[i].name);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names.front(), u"Alpha");  // upper case, then '_', then lower case
  EXPECT_EQ(names[1], u"_name_start");
  EXPECT_EQ(SStringW(b->resource_names[0]), u"UIDEF:XML_INIT");
  // resource_names runs parallel to entries, so index i has to describe the same resource in both.
  for (uint32_t i = 0; i < b->entry_count; ++i)
    EXPECT_EQ(SStringW(b->resource_names[i]), U16(b->entries[i].type) + u":" + U16(b->entries[i].name));

  // A table handed over unsorted is sorted before searching.
  KitNamedId unsorted[] = {{u"b", 2}, {u"a", 1}};
  SNamedIdTable t;
  t.Init(unsorted, 2, false);
  EXPECT_EQ(t.Name2ID(u"a"), 1);
}

// Runs the generator as a child process and returns its exit code, or -1 when it could not be
// started or did not exit normally, for instance when a signal ended it.
int RunGenerator(const std::string& index) {
  const std::string out = ::testing::TempDir() + "/kit_gen_out.cc";
  std::vector<std::string> args = {"python3", KIT_RESOURCE_GENERATOR, "--index", index, "--out",
                                   out,       "--function",           "f"};
  std::vector<char*> argv;
  // The pointers borrow the strings in args, so args must stay unchanged until the spawn call has
  // returned.
  for (auto& a : args) argv.push_back(a.data());
  // posix_spawnp finds the end of the argument list by this null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for python3 and returns an error number directly, with 0 for
  // success.
  if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // WEXITSTATUS means something only when WIFEXITED holds, so the test comes first.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ResourceTables, GeneratorFailsOnANameOverFiftyOneUnitsAndOnAnEscapingPath) {
  // The good index shows that the generator runs at all. Without it, a -1 from a failed start
  // would satisfy the two EXPECT_NE checks as well.
  EXPECT_EQ(RunGenerator(std::string(KIT_TESTDATA) + "/bundle/uires.idx"), 0);
  EXPECT_NE(RunGenerator(std::string(KIT_TESTDATA) + "/longname/uires.idx"), 0);
  EXPECT_NE(RunGenerator(std::string(KIT_TESTDATA) + "/unsafe/uires.idx"), 0);
}

// Every provider kind answers the same lookups.
class ProviderLookups : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string kind = GetParam();
    if (kind == "linked") {
      auto* p = new SResProviderPE();
      ASSERT_TRUE(p->Init(kit_test_bundle()));
      provider_ = p;
    } else {
      auto* p = new SResProviderFiles();
      ASSERT_TRUE(p->Init(std::string(KIT_TESTDATA) + "/bundle"));
      provider_ = p;
    }
  }
  void TearDown() override {
    // Gives up the reference held since `new`. provider_ is still null when an ASSERT ended SetUp
    // early.
    if (provider_) provider_->Release();
  }
  IResProvider* provider_ = nullptr;
};

TEST_P(ProviderLookups, TypeAndNameIgnoreCase) {
  // Each row asks for a listed resource in another spelling, so upper, lower and mixed case must
  // all reach the same entry.
  for (auto [type, name] : std::vector<std::pair<const char16_t*, const char16_t*>>{
           {u"LAYOUT", u"page_junk"}, {u"layout", u"PAGE_JUNK"}, {u"Layout", u"Page_Junk"}, {u"uidef", u"xml_init"}}) {
    SCOPED_TRACE(U8(type) + ":" + U8(name));
    EXPECT_TRUE(provider_->HasResource(type, name));
    std::string bytes;
    ASSERT_TRUE(provider_->GetRawBuffer(type, name, &bytes));
    EXPECT_FALSE(bytes.empty());
  }
  std::string bytes;
  // Three misses: a name that is not listed, a relative path, and a name with its file extension.
  // The last two point at page_junk's file, but lookups compare keys and not paths.
  EXPECT_FALSE(provider_->HasResource(u"LAYOUT", u"page_large"));
  EXPECT_FALSE(provider_->GetRawBuffer(u"LAYOUT", u"../layout/page_junk.xml", &bytes));
  EXPECT_FALSE(provider_->GetRawBuffer(u"layout", u"page_junk.xml", &bytes));
}

// SetUp takes every value other than "linked" as the folder kind, so a further kind needs a branch
// of its own there.
INSTANTIATE_TEST_SUITE_P(Kinds, ProviderLookups, ::testing::Values("linked", "folder"));

TEST(ResourceProviders, ModuleBundleIsFoundThroughItsOneSymbol) {
  // RTLD_LOCAL keeps the module's symbols out of the global scope, so the null-module check below
  // does not come upon this module's bundle.
  void* module = dlopen(KIT_SHARED_BUNDLE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  {
    // The inner scope releases the provider before dlclose, because the bundle it points to lies
    // in the module's memory.
    CAutoRefPtr<SResProviderPE> p = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
    ASSERT_TRUE(p->Init(module));
    EXPECT_TRUE(p->HasResource(u"layout", u"PAGE_JUNK"));
    EXPECT_FALSE(p->HasResource(u"UIDEF", u"XML_INIT"));
  }
  // The test program exports no bundle.
  CAutoRefPtr<SResProviderPE> none = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
  EXPECT_FALSE(none->Init(static_cast<HINSTANCE>(nullptr)));
  // A provider whose Init failed can still be asked and reports every resource as absent.
  EXPECT_FALSE(none->HasResource(u"LAYOUT", u"page_junk"));
  dlclose(module);
}

TEST(ResourceProviders, FolderIndexEntriesLeavingTheFolderAreRefused) {
  std::string log;
  // The sink writes to the local `log` by reference, so the former sink is put back as soon as
  // Init has run.
  auto old = SetKitLogSink([&log](const std::string& l) { log += l + "\n"; });
  CAutoRefPtr<SResProviderFiles> p = CAutoRefPtr<SResProviderFiles>::Adopt(new SResProviderFiles());
  ASSERT_TRUE(p->Init(std::string(KIT_TESTDATA) + "/unsafe"));
  SetKitLogSink(old);
  std::string bytes;
  // The refused entries never entered the index, so they read as absent, while the good entry
  // beside them still loads.
  EXPECT_FALSE(p->GetRawBuffer(u"values", u"escape", &bytes));
  EXPECT_FALSE(p->GetRawBuffer(u"values", u"absolute", &bytes));
  EXPECT_TRUE(p->GetRawBuffer(u"values", u"kept", &bytes));
  EXPECT_NE(log.find("../bundle/values/string.xml"), std::string::npos) << log;
  EXPECT_FALSE(p->Init(std::string(KIT_TESTDATA) + "/no_such_folder"));
}

TEST(ResourceProviders, ManagerAsksNewestFirstAndKeepsTheUiDefinitionOfTheLastThatHadOne) {
  SResProviderMgr mgr;
  CAutoRefPtr<SResProviderPE> program = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
  ASSERT_TRUE(program->Init(kit_test_bundle()));
  CAutoRefPtr<SResProviderFiles> shared = CAutoRefPtr<SResProviderFiles>::Adopt(new SResProviderFiles());
  ASSERT_TRUE(shared->Init(std::string(KIT_TESTDATA) + "/shared"));

  mgr.AddResProvider(program.get());
  // Kept as a plain pointer so that the check after the second provider is added can compare
  // identity and not just content.
  SUiDefInfo* def = SUiDef::Get().GetUiDef();
  EXPECT_EQ(def->DefaultFont().face, u"微软雅黑");
  EXPECT_EQ(def->DefaultFont().size, 14);
  EXPECT_EQ(SUiDef::Get().GetColor(u"@color/text_default"), RGBA(0x33, 0x33, 0x33, 0x88));
  EXPECT_EQ(SUiDef::Get().GetString(u"@string/title"), u"提示");
  // Text without an "@string/" prefix comes back unchanged.
  EXPECT_EQ(SUiDef::Get().GetString(u"plain"), u"plain");

  mgr.AddResProvider(shared.get());
  EXPECT_EQ(SUiDef::Get().GetUiDef(), def);  // the shared one has no XML_INIT
  SXmlDoc doc;
  ASSERT_TRUE(mgr.LoadXmlDocument(&doc, u"LAYOUT:page_junk"));
  // Both providers list page_junk, and the root's name tells them apart: "shared_root" comes from
  // the newer one, "page_root" from the program's bundle.
  EXPECT_STREQ(doc.root().attribute("name").value(), "shared_root");
  // The shared folder has no values:string, so the search goes on to the older provider.
  EXPECT_EQ(mgr.GetMatchResProvider(u"values", u"string"), program.get());
  // Without a colon the id cannot be split, so the call fails before a provider is asked.
  EXPECT_FALSE(mgr.LoadXmlDocument(&doc, u"LAYOUT_page_junk"));
  EXPECT_FALSE(mgr.LoadXmlDocument(&doc, u"LAYOUT:nothing"));

  EXPECT_TRUE(mgr.RemoveResProvider(shared.get()));
  // The first call took out the only entry, so this one finds nothing and must not release a
  // reference again.
  EXPECT_FALSE(mgr.RemoveResProvider(shared.get()));
  ASSERT_TRUE(mgr.LoadXmlDocument(&doc, u"layout:PAGE_JUNK"));
  EXPECT_STREQ(doc.root().attribute("name").value(), "page_root");
}

// A pool given the document its styles stand in keeps that document and hands out its
// elements, so what a style is checked against names the resource and line; copies outlive it.
TEST(StylePools, AnOwnedDocumentIsKeptAndItsElementsNameTheirLine) {
  auto doc = std::make_shared<SXmlDoc>();
  ASSERT_TRUE(
      doc->Load("<style>\n<class name=\"a\" colorText=\"#111111\"/>\n<class colorText=\"#222222\"/>\n"
                "<class name=\"b\"/>\n</style>",
                "STYLE:s"));
  SStylePool owned, copied;
  // Two of the three classes count, since the one on the third line has no name.
  EXPECT_EQ(owned.Init(doc->root(), doc), 2);
  EXPECT_EQ(copied.Init(doc->root()), 2);
  // A weak pointer watches the document without keeping it alive. After the reset below, the pool
  // `owned` holds the only share.
  const std::weak_ptr<SXmlDoc> kept = doc;
  doc.reset();
  ASSERT_FALSE(kept.expired());
  EXPECT_STREQ(owned.GetStyle(u"a").attribute("colorText").value(), "#111111");
  EXPECT_EQ(DescribeXmlNode(owned.GetStyle(u"b")), "STYLE:s line 4");
  owned.RemoveAll();
  EXPECT_TRUE(kept.expired());
  // A miss gives an empty node, which tests false.
  EXPECT_FALSE(owned.GetStyle(u"a"));
  EXPECT_STREQ(copied.GetStyle(u"a").attribute("colorText").value(), "#111111");
}

// The first provider that has a resource answers for it, whether or not it can read it.
TEST(ResourceProviders, AResourceListedButUnreadableIsNotTakenFromAnOlderProvider) {
  SResProviderMgr mgr;
  CAutoRefPtr<SResProviderPE> program = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
  ASSERT_TRUE(program->Init(kit_test_bundle()));
  // The null id leaves the current UI definition alone, as this test is only about bytes.
  mgr.AddResProvider(program.get(), nullptr);
  sarnovel::platform::testing::TempTree tree;
  // The index lists page_junk, but gone.xml is never written. The provider therefore answers true
  // to HasResource and false to GetRawBuffer.
  tree.Write("uires.idx", "<resource><LAYOUT><file name=\"page_junk\" path=\"gone.xml\"/></LAYOUT></resource>");
  CAutoRefPtr<SResProviderFiles> newer = CAutoRefPtr<SResProviderFiles>::Adopt(new SResProviderFiles());
  ASSERT_TRUE(newer->Init(tree.root()));
  std::string bytes;
  // Shows first that the older provider can deliver page_junk, so the failure below is due to the
  // newer one standing in front of it.
  EXPECT_TRUE(mgr.GetRawBuffer(u"layout", u"page_junk", &bytes));
  mgr.AddResProvider(newer.get(), nullptr);
  EXPECT_FALSE(mgr.GetRawBuffer(u"layout", u"page_junk", &bytes));
  SXmlDoc doc;
  EXPECT_FALSE(mgr.LoadXmlDocument(&doc, u"LAYOUT:page_junk"));
  EXPECT_TRUE(mgr.GetRawBuffer(u"values", u"string", &bytes)) << "what the newer does not list comes from the older";
}

// Records the attributes it is given, in order.
class Recorder : public SObject {
  SOUI_CLASS_NAME_EX(Recorder, SObject, u"recorder", Window)
 public:
  // Accepts every name and does not call the base, so `seen` holds the full sequence, including
  // repeats.
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool) override {
    seen.push_back(U8(name) + "=" + U8(value));
    return S_OK;
  }
  std::vector<std::string> seen;
};
// Spelled "recPanel" here, RECPANEL in the definition below and "recpanel" in the replacing class,
// so the test also covers matching without regard to case.
class RecPanel : public Recorder {
  SOUI_CLASS_NAME_EX(RecPanel, Recorder, u"recPanel", Window)
};
class RecBox : public Recorder {
  SOUI_CLASS_NAME_EX(RecBox, Recorder, u"recbox", Window)
};
// The name of RecPanel on another base.
class RecPanelOnBox : public RecBox {
  SOUI_CLASS_NAME_EX(RecPanelOnBox, RecBox, u"recpanel", Window)
};

// A UI definition from one document, given as its only resource.
class OneDocProviderImpl : public IResProvider {
 public:
  explicit OneDocProviderImpl(std::string xml) : xml_(std::move(xml)) {}
  bool HasResource(std::u16string_view type, std::u16string_view name) const override {
    // Compares exactly, unlike the kit's own providers, so callers have to ask in upper case as
    // the test below does.
    return type == u"UIDEF" && name == u"XML_INIT";
  }
  bool GetRawBuffer(std::u16string_view type, std::u16string_view name, std::string* out) const override {
    if (!HasResource(type, name)) return false;
    *out = xml_;
    return true;
  }

 private:
  std::string xml_;
};
using OneDocProvider = TObjRefImpl<OneDocProviderImpl>;

// Class defaults walk a class's bases as the factories register them now and read the current
// definition's defaults, however often a class was made before.
TEST(UiDefinition, ClassDefaultsFollowTheRegisteredBasesAndTheCurrentDefinition) {
  SObjectFactoryMgr mgr;
  mgr.TplRegisterFactory<Recorder>();
  mgr.TplRegisterFactory<RecPanel>();
  mgr.TplRegisterFactory<RecBox>();
  // SUiDef is given a pointer to the local manager, so the last line of the test has to clear it
  // before `mgr` is destroyed.
  SUiDef::Get().SetFactoryMgr(&mgr);
  auto provider = CAutoRefPtr<OneDocProvider>::Adopt(
      new OneDocProvider("<uidef><objattr><recorder r=\"1\"/><RECPANEL p=\"2\"/><recbox b=\"3\"/></objattr></uidef>"));
  auto info = std::make_shared<SUiDefInfo>();
  ASSERT_TRUE(info->Init(*provider, u"UIDEF", u"XML_INIT"));
  SUiDef::Get().SetCurrent(info);
  SXmlDoc layout;
  ASSERT_TRUE(layout.Load("<recPanel own=\"4\"/>", "LAYOUT:t"));
  auto made = [&] {
    std::unique_ptr<SObject> o = mgr.CreateFromXml(layout.root(), Window);
    // The cast holds because every class registered here derives from Recorder. The "not made"
    // entry tells a failed creation from an object that received no attributes.
    return o ? static_cast<Recorder*>(o.get())->seen : std::vector<std::string>{"not made"};
  };
  using Seen = std::vector<std::string>;
  // Defaults run from the outermost base inwards, and the element's own attributes come last:
  // recorder gives r=1, recpanel p=2, the layout own=4.
  EXPECT_EQ(made(), (Seen{"r=1", "p=2", "own=4"}));
  // A second creation must give the same list, with nothing lost or applied twice.
  EXPECT_EQ(made(), (Seen{"r=1", "p=2", "own=4"}));
  ASSERT_TRUE(mgr.TplRegisterFactory<RecPanelOnBox>(/*replace=*/true));
  // The replacing class derives from RecBox, so the chain is now recorder, recbox, recpanel and
  // b=3 appears between the other two defaults.
  EXPECT_EQ(made(), (Seen{"r=1", "b=3", "p=2", "own=4"}));
  ASSERT_TRUE(mgr.UnregisterFactory({u"recbox", Window}));
  // recbox is still named as the base of recpanel, so its b=3 applies. Without its factory its own
  // base is unknown, so r=1 drops out.
  EXPECT_EQ(made(), (Seen{"b=3", "p=2", "own=4"})) << "the walk stops at a base no factory makes";
  // An empty definition has no class defaults, which leaves only the layout's own attribute.
  SUiDef::Get().SetCurrent(std::make_shared<SUiDefInfo>());
  EXPECT_EQ(made(), (Seen{"own=4"}));
  SUiDef::Get().SetFactoryMgr(nullptr);
}

}  // namespace
}  // namespace SOUI
