/*
 * Exercises the application object through a test application built on fixture resources. The
 * cases cover its lifetime and global pointer, the quit code through plain and nested message
 * loops, images and icons loaded by reference, absent components, named ids and system resources.
 * The last one creates widgets from XML and checks that the defaults of the UI definition reach
 * them. Each test builds its own application, while the missing-module marks are shared by the
 * process and must be undone.
 */
#include "kit/app/application.h"

#include <gtest/gtest.h>

#include "kit/res/ui_def.h"
#include "kit/skin/font_pool.h"
#include "kit/testing/test_app.h"
#include "kit/testing/test_pixels.h"
#include "platform/win/message_loop.h"
#include "platform/win/test_window.h"

namespace SOUI {
namespace {

using sarnovel::platform::MessageLoop;
using sarnovel::platform::PostMessageW;
using sarnovel::platform::PostQuitMessage;
using sarnovel::platform::WM_APP;
using sarnovel::platform::WM_QUIT;
using sarnovel::platform::testing::TestWindow;
using testing::PixelOf;
using testing::TestApp;

TEST(Application, IsFoundOnlyWhileItExists) {
  EXPECT_EQ(SApplication::getSingletonPtr(), nullptr);
  {
    // The inner block ends the application's life before the last check, which needs the pointer
    // to be null again.
    TestApp t;
    EXPECT_EQ(SApplication::getSingletonPtr(), &t.app());
    EXPECT_EQ(t.app().GetHostClassName(), u"KitTestHost");
  }
  EXPECT_EQ(SApplication::getSingletonPtr(), nullptr);
}

TEST(Application, RunReturnsTheQuitCodePostedToTheMainWindow) {
  TestApp t;
  TestWindow main;
  // The quit is posted as an ordinary window message carrying 7, before the loop starts. The
  // second half uses the thread's quit instead and shows that the same application can run again.
  ASSERT_TRUE(PostMessageW(main.hwnd(), WM_QUIT, 7, 0));
  EXPECT_EQ(t.app().Run(main.hwnd()), 7);
  PostQuitMessage(3);
  EXPECT_EQ(t.app().Run(main.hwnd()), 3);
}

// Run dispatches WM_APP + 1 to the handler, which posts WM_QUIT with 7 and starts a loop of its
// own. The nested loop takes the quit and returns 7, and the outer Run must then end with 7 too,
// although the message was posted once.
TEST(Application, QuitInsideANestedLoopEndsItFirstThenRun) {
  TestApp t;
  TestWindow main;
  // -1 is no value the loop is asked to return, so the 7 checked below shows that the nested loop
  // really finished.
  int nested_result = -1;
  bool main_seen_during_run = false;
  main.SetHandler([&](auto hwnd, UINT msg, auto, auto) -> std::optional<LRESULT> {
    if (msg != WM_APP + 1) return std::nullopt;
    // Recorded inside the handler because GetMainWnd() is set only while Run is active; after the
    // run it must be null, as checked at the end.
    main_seen_during_run = t.app().GetMainWnd() == hwnd;
    MessageLoop nested;
    PostMessageW(hwnd, WM_QUIT, 7, 0);
    nested_result = nested.Run();
    return 0;
  });
  PostMessageW(main.hwnd(), WM_APP + 1, 0, 0);
  EXPECT_EQ(t.app().Run(main.hwnd()), 7);
  EXPECT_EQ(nested_result, 7);
  EXPECT_TRUE(main_seen_during_run);
  EXPECT_EQ(t.app().GetMainWnd(), nullptr);
}

TEST(Application, LoadsImagesAndIconsByReference) {
  TestApp t;
  // The type and name are spelled in another case than in the other tests, so this also covers
  // lookup that ignores case.
  auto img = t.app().LoadImage2(u"png:BTN4");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->Width(), 8);
  EXPECT_FALSE(t.app().LoadImage2(u"PNG:broken"));  // bytes that are no image
  EXPECT_FALSE(t.app().LoadImage2(u"PNG:missing"));
  // Without a colon the reference cannot be split into type and name.
  EXPECT_FALSE(t.app().LoadImage2(u"PNGbtn4"));

  struct Row {
    const char16_t* id;
    int size;
    int green;  // the 32-px entry is green, the 16-px one red
  };
  // 16 has an exact entry, the red one. 26 takes the next larger, the green 32-px entry, scaled
  // down. 64 is above both, so the largest is scaled up, again green.
  for (Row row : {Row{u"ICON_LOGO:16", 16, 0}, Row{u"ICON_LOGO:26", 26, 255}, Row{u"icon_logo:64", 64, 255}}) {
    auto icon = t.app().LoadIcon2(row.id);
    ASSERT_TRUE(icon) << row.size;
    EXPECT_EQ(icon->Width(), row.size);
    // The centre pixel tells which entry was used, as the two differ in their green channel.
    EXPECT_EQ(testing::GreenOf(PixelOf(icon.get(), row.size / 2, row.size / 2)), row.green);
  }
  // Three refusals: no size part, a size of 0, and a name that is not in the resources.
  EXPECT_FALSE(t.app().LoadIcon2(u"ICON_LOGO"));
  EXPECT_FALSE(t.app().LoadIcon2(u"ICON_LOGO:0"));
  EXPECT_FALSE(t.app().LoadIcon2(u"NO_ICON:16"));
}

TEST(Application, MissingImageDecoderGivesNullImages) {
  // The mark applies to the whole process, so it is lifted below before the test ends; otherwise
  // later tests would get no decoder.
  SComMgr::SetModuleMissingForTesting(u"imgdecoder-gdip.dll", true);
  SComMgr com;
  EXPECT_FALSE(com.CreateImgDecoder());
  // The upper-case spelling must meet the same mark.
  EXPECT_FALSE(com.CreateInstance(u"IMGDECODER-GDIP.DLL"));
  EXPECT_TRUE(com.CreateInstance(u"render-skia.dll"));
  SComMgr::SetModuleMissingForTesting(u"imgdecoder-gdip.dll", false);
  EXPECT_TRUE(com.CreateImgDecoder());
  EXPECT_FALSE(com.CreateInstance(u"unknown.dll"));

  // These references load in the test above, so here only the absent decoder can make them null.
  TestApp t(/*with_decoder=*/false);
  EXPECT_FALSE(t.app().LoadImage2(u"PNG:btn4"));
  EXPECT_FALSE(t.app().LoadIcon2(u"ICON_LOGO:16"));
}

TEST(Application, NamedIdsAndSystemResources) {
  TestApp t;
  const KitResourceBundle* b = kit_test_bundle();
  // A positive count does not make up for a null table.
  EXPECT_FALSE(t.app().InitXmlNamedID(nullptr, 3, true));
  ASSERT_TRUE(t.app().InitXmlNamedID(b->named_ids, static_cast<int>(b->named_id_count), true));
  EXPECT_EQ(t.app().Name2ID(u"nav_virus"), 1104);
  EXPECT_EQ(t.app().Name2ID(u"_name_start"), 65535);
  EXPECT_EQ(t.app().ID2Name(1101), u"nav_junk");

  CAutoRefPtr<SResProviderPE> p = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
  ASSERT_TRUE(p->Init(b));
  EXPECT_EQ(t.app().LoadSystemNamedResource(p.get()), 2);  // SYS_XML_SKIN and SYS_XML_MSGBOX are in the fixture
  EXPECT_EQ(t.app().LoadSystemNamedResource(nullptr), 0);
  ASSERT_NE(t.app().GetSkin(u"_sys_focus"), nullptr);
  EXPECT_EQ(t.app().GetSkin(u"_sys_focus")->GetStates(), 4);
  EXPECT_EQ(t.app().GetSkin(u"no_such_skin"), nullptr);

  SXmlDoc doc;
  EXPECT_TRUE(t.app().LoadXmlDocment(&doc, u"LAYOUT:page_junk"));
  EXPECT_FALSE(t.app().LoadXmlDocment(&doc, u"LAYOUT:page_large"));
}

// A stand-in text widget: a colour and a font, as the widget tree's text will have.
class DefaultsText : public SObject {
  SOUI_CLASS_NAME_EX(DefaultsText, SObject, u"text", Window)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override {
    if (EqualsNoCase(name, u"colorText")) {
      auto c = SUiDef::Get().GetColor(value);
      // An unknown colour or font is reported as a failure; other names go on to the base class.
      if (!c) return E_FAIL;
      color = *c;
      return S_OK;
    }
    if (EqualsNoCase(name, u"font")) {
      font = SFontPool::Get().GetFont(value);
      return font ? S_OK : E_FAIL;
    }
    return SObject::SetAttribute(name, value, loading);
  }
  // Starts invalid, so a colour seen by the test must have come through SetAttribute.
  COLORREF color = CR_INVALID;
  CAutoRefPtr<IFont> font;
};

TEST(Application, UiDefaultsGiveTextItsColourAndFont) {
  TestApp t;
  // replace lets this class take the name "text" even if one is already registered under it.
  t.app().TplRegisterFactory<DefaultsText>(/*replace=*/true);
  SXmlDoc layout;
  // The first element has no attributes and shows the bare defaults; the second overrides the
  // colour.
  ASSERT_TRUE(layout.Load("<root><text/><text colorText=\"#102030\"/></root>", "LAYOUT:probe"));

  // Runs once before and once after a second provider is added. A failed ASSERT leaves only this
  // lambda, so the second round still runs.
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    auto plain = t.app().CreateFromXml(layout.root().first_child(), Window);
    auto own = t.app().CreateFromXml(layout.root().last_child(), Window);
    ASSERT_TRUE(plain && own);
    auto* p = static_cast<DefaultsText*>(plain.get());
    EXPECT_EQ(p->color, RGBA(0x33, 0x33, 0x33, 0x88));
    // #102030 has no alpha digits and comes out opaque, with alpha 0xFF.
    EXPECT_EQ(static_cast<DefaultsText*>(own.get())->color, RGBA(0x10, 0x20, 0x30, 0xFF));
    ASSERT_TRUE(p->font);
    EXPECT_EQ(p->font->FamilyName(), u"微软雅黑");
    EXPECT_EQ(p->font->TextSize(), 14);
    // The font keeps the family name it was asked for, while the face actually used is reported
    // separately.
    EXPECT_EQ(p->font->ResolvedFamily(), "Noto Sans CJK SC");
  };
  check("program provider");

  CAutoRefPtr<SResProviderFiles> shared = CAutoRefPtr<SResProviderFiles>::Adopt(new SResProviderFiles());
  ASSERT_TRUE(shared->Init(std::string(KIT_TESTDATA) + "/shared"));
  // The added provider is searched first but has no XML_INIT, so the defaults already in force
  // must stay.
  t.app().AddResProvider(shared.get());
  check("after a provider without XML_INIT");
}

}  // namespace
}  // namespace SOUI
