/*
 * Exercises object creation, attribute setting and XML loading with small stub classes. The stubs
 * are registered with a local factory manager, created from tags or names, and then inspected
 * through their members. Tests of messages route the kit's log into a LogCapture and compare its
 * text. The log sink and the default attribute source outlive a single test, so whatever a test
 * installs has to be put back.
 */
#include "kit/core/sobject.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kit/core/kit_log.h"
#include "kit/core/object_factory.h"
#include "kit/core/xml_doc.h"

namespace SOUI {
namespace {

// Captures the kit's log for one test.
class LogCapture {
 public:
  // The sink's lambda holds `this`, so the object must stay in place until its destructor restores
  // the earlier sink.
  LogCapture() {
    old_ = SetKitLogSink([this](const std::string& l) { lines.push_back(l); });
  }
  ~LogCapture() { SetKitLogSink(old_); }
  std::string All() const {
    std::string s;
    for (auto& l : lines) s += l + "\n";
    return s;
  }
  std::vector<std::string> lines;

 private:
  KitLogSink old_;
};

// Answers names from its own table and passes unknown ones to SObject, which refuses everything.
class StubWindow : public SObject {
  SOUI_CLASS_NAME_EX(StubWindow, SObject, u"window", Window)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override {
    // A result of E_FAIL also returns here: a known name with a bad value never reaches the base.
    if (auto r = Table().Apply(*this, name, value, loading)) return *r;
    return SObject::SetAttribute(name, value, loading);
  }
  int width = 0;
  bool visible = true;
  SStringW text;
  // Values in the order they were set; only the colorText setter of StubText records here.
  std::vector<std::string> order;

 private:
  static const SAttrTable<StubWindow>& Table() {
    // Built and sorted once, on first use, then shared by all instances. `visible` answers S_FALSE
    // when accepted, which lets a test tell it from S_OK.
    static const SAttrTable<StubWindow> t = SAttrTable<StubWindow>()
                                                .Int(u"width", &StubWindow::width)
                                                .Bool(u"visible", &StubWindow::visible, S_FALSE)
                                                .String(u"text", &StubWindow::text);
    return t;
  }
};

// Adds one attribute to StubWindow. Its class name has a capital, while the factory reports it in
// lower case.
class StubText : public StubWindow {
  SOUI_CLASS_NAME_EX(StubText, StubWindow, u"Text", Window)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override {
    if (auto r = Table().Apply(*this, name, value, loading)) return *r;
    return StubWindow::SetAttribute(name, value, loading);
  }
  SStringW color;

 private:
  static const SAttrTable<StubText>& Table() {
    static const SAttrTable<StubText> t =
        SAttrTable<StubText>().Add(u"colorText", [](StubText& o, std::u16string_view v, bool) {
          o.color = SStringW(v);
          o.order.push_back(U8(v));
          return S_OK;
        });
    return t;
  }
};

// Shares its name with StubText apart from case, so only the object type separates the two.
class StubSkin : public SObject {
  SOUI_CLASS_NAME_EX(StubSkin, SObject, u"text", Skin)
};

class MenuItem2 : public SObject {
  SOUI_CLASS_NAME_EX(MenuItem2, SObject, u"menuItem2", Window)
};

TEST(ObjectFactory, RegistrationKeepsFirstUnlessReplacing) {
  SObjectFactoryMgr mgr;
  EXPECT_TRUE(mgr.TplRegisterFactory<StubWindow>());
  EXPECT_TRUE(mgr.TplRegisterFactory<MenuItem2>());
  // Registered from a temporary: the manager holds a clone.
  { EXPECT_FALSE(mgr.RegisterFactory(TplSObjectFactory<MenuItem2>())); }
  EXPECT_EQ(mgr.FactoryCount(), 2u);
  // Replacing swaps the factory under the same key, so the count stays at 2.
  EXPECT_TRUE(mgr.TplRegisterFactory<MenuItem2>(/*replace=*/true));
  EXPECT_EQ(mgr.FactoryCount(), 2u);
  // The same name as another type is another class.
  EXPECT_TRUE(mgr.TplRegisterFactory<StubText>());
  EXPECT_TRUE(mgr.TplRegisterFactory<StubSkin>());
  EXPECT_EQ(mgr.FactoryCount(), 4u);

  // The hash folds A to Z and the comparison ignores case, so every spelling finds the one entry.
  for (auto tag : {u"menuItem2", u"MENUITEM2", u"menuitem2", u"MenuItem2"}) {
    auto obj = mgr.CreateObject(tag, Window);
    ASSERT_NE(obj, nullptr);
    EXPECT_TRUE(obj->IsClass(u"menuitem2"));
  }
  EXPECT_EQ(mgr.CreateObject(u"menuItem2", Skin), nullptr);
  EXPECT_EQ(mgr.CreateObject(u"text", Skin)->GetObjectType(), Skin);
  EXPECT_EQ(mgr.CreateObject(u"text", Window)->GetObjectType(), Window);

  // Points at the manager's own clone, so it is not used after the factory is unregistered below.
  const IObjectFactory* f = mgr.FindFactory(u"TEXT", Window);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->BaseClassName(), u"window");
  EXPECT_EQ(f->GetObjectInfo().name, u"text");
  EXPECT_EQ(mgr.BaseClassOf(u"text", Window), u"window");
  // Removal has to match "Text" with the lower-case name it was stored under.
  EXPECT_TRUE(mgr.UnregisterFactory({u"Text", Window}));
  EXPECT_EQ(mgr.FindFactory(u"text", Window), nullptr);
}

TEST(ObjectAttributes, TypedSettersAnswerAndChainToTheBase) {
  StubText t;
  struct Row {
    const char16_t* name;
    const char16_t* value;
    HRESULT result;
  };
  // The rows run in order on one object. `width` goes to 12, then -3, and keeps -3 through "12px"
  // and a number too large for a 32-bit int. StubText's table lacks `width`, so those rows also
  // cover the step to the base; "nosuch" falls through to SObject.
  const Row rows[] = {
      {u"width", u"12", S_OK},     {u"WIDTH", u" -3 ", S_OK},    {u"width", u"12px", E_FAIL},
      {u"visible", u"0", S_FALSE}, {u"visible", u"yes", E_FAIL}, {u"colortext", u"#fff", S_OK},
      {u"text", u"", S_OK},        {u"nosuch", u"1", E_FAIL},    {u"width", u"99999999999", E_FAIL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.name) + "=" + U8(row.value));
    EXPECT_EQ(t.SetAttribute(row.name, row.value), row.result);
  }
  // Refused values left the members as the last accepted ones set them.
  EXPECT_EQ(t.width, -3);
  EXPECT_FALSE(t.visible);
  EXPECT_EQ(t.color, u"#fff");
}

// Supplies defaults from a small document and takes the base names from the manager, leaving the
// walk to the inherited ClassDefaults. The manager must outlive it, and the returned nodes live
// only as long as `doc_`.
class DefaultsFromTable : public IDefaultAttrSource {
 public:
  explicit DefaultsFromTable(const SObjectFactoryMgr& mgr) : mgr_(mgr) {
    // A fatal ASSERT cannot be used in a constructor, because it returns a value expression.
    EXPECT_TRUE(
        doc_.Load("<objattr><window width=\"5\" visible=\"0\"/><text colorText=\"#111111\" width=\"7\"/>"
                  "</objattr>",
                  "UIDEF:XML_INIT"));
  }
  pugi::xml_node DefaultAttributes(std::u16string_view cls) const override {
    // pugixml matches names exactly; this works because the walk lower-cases each class name
    // before asking.
    return doc_.root().child(U8(cls).c_str());
  }
  SStringW BaseClassOf(std::u16string_view cls, int type) const override { return mgr_.BaseClassOf(cls, type); }

 private:
  const SObjectFactoryMgr& mgr_;
  SXmlDoc doc_;
};

TEST(ObjectAttributes, ClassDefaultsApplyBaseFirstThenTheElement) {
  SObjectFactoryMgr mgr;
  mgr.TplRegisterFactory<StubWindow>();
  mgr.TplRegisterFactory<StubText>();
  DefaultsFromTable defaults(mgr);
  const IDefaultAttrSource* previous = GetDefaultAttrSource();
  SetDefaultAttrSource(&defaults);

  SXmlDoc layout;
  // The second element is written in capitals and must still find the class and its defaults.
  ASSERT_TRUE(layout.Load("<root>\n<text/>\n<TEXT colorText=\"#222222\"/>\n</root>", "LAYOUT:t"));
  auto plain = mgr.CreateFromXml(layout.root().first_child(), Window);
  auto own = mgr.CreateFromXml(layout.root().first_child().next_sibling(), Window);
  // Creation has finished, so the source goes back before `defaults` leaves scope.
  SetDefaultAttrSource(previous);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(own, nullptr);
  auto* p = static_cast<StubText*>(plain.get());
  auto* o = static_cast<StubText*>(own.get());
  // Traced: width starts at 0, becomes 5 from <window>, then 7 from <text>.
  EXPECT_EQ(p->width, 7);    // the class's own default over the base's
  EXPECT_FALSE(p->visible);  // inherited from the base's defaults
  EXPECT_EQ(p->color, u"#111111");
  EXPECT_EQ(o->color, u"#222222");
  // Both values reached the setter: the default was applied and then overwritten, not skipped.
  EXPECT_EQ(o->order, (std::vector<std::string>{"#111111", "#222222"}));
}

TEST(ObjectAttributes, UnknownTagsAndAttributesNameResourceAndLine) {
  SObjectFactoryMgr mgr;
  mgr.TplRegisterFactory<StubWindow>();
  LogCapture log;
  SXmlDoc layout;
  ASSERT_TRUE(layout.Load("<root>\n  <window width=\"4\"\n    bogus=\"1\"/>\n  <widget/>\n</root>", "LAYOUT:page"));
  auto w = mgr.CreateFromXml(layout.root().child("window"), Window);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(static_cast<StubWindow*>(w.get())->width, 4);
  EXPECT_EQ(mgr.CreateFromXml(layout.root().child("widget"), Window), nullptr);
  EXPECT_NE(log.All().find("bogus"), std::string::npos) << log.All();
  EXPECT_NE(log.All().find("LAYOUT:page line 2"), std::string::npos) << log.All();
  EXPECT_NE(log.All().find("<widget> in LAYOUT:page line 4"), std::string::npos) << log.All();

  SXmlDoc broken;
  EXPECT_FALSE(broken.Load("<a>\n<b>\n</a>", "LAYOUT:broken"));
  EXPECT_NE(log.All().find("LAYOUT:broken line 3"), std::string::npos) << log.All();
}

// Attribute texts reach the setters whole: short and long, ASCII or not.
TEST(ObjectAttributes, TextsReachTheSetterWholeWhateverTheirLengthAndScript) {
  SObjectFactoryMgr mgr;
  mgr.TplRegisterFactory<StubWindow>();
  // The sizes traced are bytes: the last value has 6 + 119 = 125 of them but 121 UTF-16 units.
  // `width` follows `text` to show that the next attribute still arrives.
  for (const std::string& value : {std::string(), std::string("提示 ok"), std::string(120, 'x'), std::string(121, 'y'),
                                   std::string(300, 'z') + "提示", "提示" + std::string(119, 'w')}) {
    SCOPED_TRACE(value.size());
    SXmlDoc doc;
    ASSERT_TRUE(doc.Load("<window text=\"" + value + "\" width=\"3\"/>", "LAYOUT:t"));
    auto w = mgr.CreateFromXml(doc.root(), Window);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(static_cast<StubWindow*>(w.get())->text, U16(value));
    EXPECT_EQ(static_cast<StubWindow*>(w.get())->width, 3);
  }
}

// `levels` elements nested in each other, one per line, the innermost holding a comment.
std::string Nested(int levels) {
  // One opening tag per line puts the element of level n on line n, which the expected messages
  // rely on.
  std::string text;
  for (int i = 0; i < levels; ++i) text += "<e>\n";
  text += "<!-- inside -->";
  for (int i = 0; i < levels; ++i) text += "</e>";
  return text;
}

TEST(XmlDoc, NestingIsBoundedAndTheRefusalNamesResourceAndLine) {
  LogCapture log;
  SXmlDoc doc;
  // The innermost comment lies one level below the 256th element. It must not count, since only
  // elements are limited.
  EXPECT_TRUE(doc.Load(Nested(kMaxXmlNesting), "LAYOUT:deepest"));
  EXPECT_EQ(log.All(), "");
  // Siblings after a deep branch are walked at their own depth.
  EXPECT_TRUE(doc.Load("<a>" + Nested(kMaxXmlNesting - 1) + "<b/></a>", "LAYOUT:branch"));
  EXPECT_EQ(log.All(), "");
  struct Case {
    int levels;
    std::string line;
  } cases[] = {{kMaxXmlNesting + 1, "XML error in LAYOUT:deep line 257: elements nested deeper than 256"},
               {5000, "XML error in LAYOUT:deep line 257: elements nested deeper than 256"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    log.lines.clear();
    EXPECT_FALSE(doc.Load(Nested(c.levels), "LAYOUT:deep"));
    // Comparing the whole list also proves that a refusal logs just one line.
    EXPECT_EQ(log.lines, std::vector<std::string>{c.line});
    // A refused load leaves the document empty, even though the same object held a good one
    // before.
    EXPECT_FALSE(doc.root());
  }
}

TEST(XmlDoc, ReadsUtf16WithByteOrderMark) {
  const std::u16string text = u"<a t=\"提示\"/>";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    // Low byte first, as the FF FE mark announces: U+63D0 becomes D0 63.
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  SXmlDoc doc;
  ASSERT_TRUE(doc.Load(bytes, "x"));
  EXPECT_EQ(U16(doc.root().attribute("t").value()), u"提示");
}

}  // namespace
}  // namespace SOUI
