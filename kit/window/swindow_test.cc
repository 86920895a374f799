/*
 * Checks widget behaviour through small XML layouts: lookup, geometry, text, messages, events,
 * styles and painted pixels. Most tests let the fixture's Root helper build a tree, give it a
 * rectangle and lay it out, then find widgets by name and compare what they report with values
 * worked out from the markup. The default unit, log sink, style pool and translator are shared
 * beyond one tree, so the code that sets them also puts them back.
 */
#include "kit/window/swindow.h"

#include <gtest/gtest.h>

#include "kit/core/kit_log.h"
#include "kit/core/xml_doc.h"
#include "kit/layout/layout_units.h"
#include "kit/testing/test_app.h"
#include "kit/testing/test_pixels.h"
#include "kit/window/controls.h"

namespace SOUI {
namespace {

using testing::PixelOf;
using testing::TestApp;

// Fixes the default unit to dp while a test runs, so that bare numbers in the layouts scale with
// the widget's percentage. app is declared before old_unit_ and is therefore built first; the
// destructor body restores the unit while app is still alive.
class Widgets : public ::testing::Test {
 protected:
  Widgets() : old_unit_(GetDefaultUnit()) { SetDefaultUnit(LayoutUnit::dp); }
  ~Widgets() override { SetDefaultUnit(old_unit_); }
  // A root of the given px size holding `xml`'s children.
  std::unique_ptr<SWindow> Root(const char* xml, RECT rect, int scale = 100) {
    auto root = std::make_unique<SWindow>();
    // The scale is set on the root before the children exist; the 150 percent layout test relies
    // on a child then reporting the same scale.
    root->SetScale(scale);
    // ASSERT_TRUE returns without a value, which a function with a result cannot do, so a failure
    // is recorded here and the tree is still handed back.
    EXPECT_TRUE(root->CreateChildren(U16(xml)));
    root->Move(rect);
    root->UpdateLayout();
    return root;
  }
  TestApp app;
  LayoutUnit old_unit_;
};

TEST_F(Widgets, IdentityHandlesAndUserData) {
  auto root = Root("<root><text name=\"a\" id=\"7\"/><button name=\"nav_virus\"/></root>", {0, 0, 10, 10});
  SWindow* a = root->FindChildByName(u"a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetID(), 7);
  EXPECT_TRUE(a->IsClass(u"text"));
  EXPECT_NE(a->GetSwnd(), root->FindChildByName(u"nav_virus")->GetSwnd());
  EXPECT_EQ(SWindow::FromSwnd(a->GetSwnd()), a);
  const uintptr_t data = reinterpret_cast<uintptr_t>(&app);
  // SetUserData returns the value it replaces, which is 0 for a new widget.
  EXPECT_EQ(a->SetUserData(data), 0u);
  EXPECT_EQ(a->GetUserData(), data);
  // The handle is copied out first, because a cannot be asked for it once it is destroyed.
  const SWND gone = a->GetSwnd();
  EXPECT_TRUE(root->DestroyChild(a));
  EXPECT_EQ(SWindow::FromSwnd(gone), nullptr);
  EXPECT_EQ(root->GetChildrenCount(), 1u);
  // The widget is already gone, so a second destroy with the same pointer must report false.
  EXPECT_FALSE(root->DestroyChild(a));
}

TEST_F(Widgets, NamedIdsComeFromTheApplicationTable) {
  const KitResourceBundle* b = kit_test_bundle();
  app.app().InitXmlNamedID(b->named_ids, static_cast<int>(b->named_id_count), true);
  auto root = Root("<root><button name=\"nav_virus\"/><button name=\"nav_junk\" id=\"5\"/></root>", {0, 0, 10, 10});
  // nav_virus carries no id in the markup and gets the table's number for its name, while nav_junk
  // keeps the 5 written on the element.
  EXPECT_EQ(root->FindChildByName(u"nav_virus")->GetID(), 1104);
  EXPECT_EQ(root->FindChildByName(u"nav_junk")->GetID(), 5);
  EXPECT_EQ(root->FindChildByID(1104)->GetName(), u"nav_virus");
}

TEST_F(Widgets, FindsAreBreadthFirstWithinDepthAndTypedMissesAreLogged) {
  // Two widgets are called x: a text two levels down inside box, and a button directly under the
  // root. The text comes first in document order, so a depth-first search would return it instead.
  auto root = Root("<root><window name=\"box\"><text name=\"x\"/></window><button name=\"x\"/></root>", {0, 0, 9, 9});
  EXPECT_TRUE(root->FindChildByName(u"x")->IsClass(u"button"));  // the shallower one
  EXPECT_EQ(root->FindChildByName(u"x", 1)->GetObjectClass(), SStringW(u"button"));
  // A depth of 0 reaches no children at all, even though x sits directly inside box; a depth of 1
  // means direct children.
  EXPECT_EQ(root->FindChildByName(u"box")->FindChildByName(u"x", 0), nullptr);
  EXPECT_TRUE(root->FindChildByName2<SStatic>(u"x"));
  std::string log;
  // The sink refers to the local log, so the earlier sink has to be back before log goes out of
  // scope.
  auto old = SetKitLogSink([&log](const std::string& l) { log += l; });
  // box exists but is a plain window, so the name matches and the class does not. The -1 in the
  // message is the depth used when the caller gives none.
  EXPECT_EQ(root->FindChildByName2<SButton>(u"box"), nullptr);
  SetKitLogSink(old);
  EXPECT_EQ(log,
            "FindChildByName2 Failed, no window of class [button] with name of [box] was found within [-1] levels");
}

TEST_F(Widgets, CreateChildrenLogsUnknownTagsAndInsertChildOrders) {
  auto root = std::make_unique<SWindow>();
  std::string log;
  auto old = SetKitLogSink([&log](const std::string& l) { log += l; });
  EXPECT_FALSE(root->CreateChildren(u"<root><nosuch/></root>"));
  EXPECT_FALSE(root->CreateChildren(u"<root><unclosed></root>"));
  SetKitLogSink(old);
  EXPECT_NE(log.find("<nosuch>"), std::string::npos);
  // Tag names match without regard to case, so TEXT creates a widget too.
  auto* first = SWindow::CreateWindowByName(u"TEXT");
  auto* second = SWindow::CreateWindowByName(u"div");
  ASSERT_TRUE(first && second);
  // Without a sibling, or with a null one, the child goes to the end; with a sibling it goes right
  // after it. The list grows from {second} to {second, first} to {second, middle, first}.
  root->InsertChild(second);
  root->InsertChild(first, nullptr);
  auto* middle = SWindow::CreateWindowByName(u"button");
  root->InsertChild(middle, second);
  EXPECT_EQ(root->GetChildren(), (std::vector<SWindow*>{second, middle, first}));
  EXPECT_EQ(SWindow::CreateWindowByName(u"nosuch"), nullptr);
}

// Every level of a layout costs the kit a few stack frames (creation, layout, paint,
// destruction): the deepest markup it accepts still works, deeper markup is refused.
TEST_F(Widgets, DeepLayoutsWorkUpToTheLimitAndAreRefusedBeyond) {
  auto nested = [](int levels) {
    std::string xml = "<root>";
    for (int i = 1; i < levels; ++i) xml += "\n<window name=\"w" + std::to_string(i) + "\">";
    for (int i = 1; i < levels; ++i) xml += "</window>";
    return U16(xml + "</root>");
  };
  {
    // The enclosing braces destroy this tree before the refused cases start, so tearing down the
    // deepest accepted layout is exercised as well.
    auto root = std::make_unique<SWindow>();
    ASSERT_TRUE(root->CreateChildren(nested(kMaxXmlNesting)));
    root->Move({0, 0, 50, 50});
    root->UpdateLayout();
    auto rt = app.render()->CreateRenderTarget(50, 50);
    root->PaintTree(rt.get(), {0, 0, 50, 50});
    EXPECT_NE(root->FindChildByName(u"w" + U16(std::to_string(kMaxXmlNesting - 1))), nullptr);
  }
  // One level too many and thousands too many must give the same single message, for the first
  // element past the limit, and must leave no children behind.
  for (int levels : {kMaxXmlNesting + 1, 5000}) {
    SCOPED_TRACE(levels);
    auto root = std::make_unique<SWindow>();
    std::string log;
    auto old = SetKitLogSink([&log](const std::string& l) { log += l; });
    EXPECT_FALSE(root->CreateChildren(nested(levels)));
    SetKitLogSink(old);
    EXPECT_EQ(log, "XML error in CreateChildren line 257: elements nested deeper than 256");
    EXPECT_EQ(root->GetChildrenCount(), 0u);
  }
}

TEST_F(Widgets, RowLayoutAtOneHundredAndOneHundredFiftyPercent) {
  // In pos, |n counts from the parent's centre, @n is a size and a negative number counts back
  // from the far edge. offset shifts the widget by a fraction of its own size.
  const char* row =
      "<root><window name=\"icon\" pos=\"8,|0,@16,@16\"/>"
      "<window name=\"centred\" pos=\"8,|0,@16,@16\" offset=\"0,-0.5\"/>"
      "<text name=\"size\" pos=\"-150,10,-30,-10\"/></root>";
  auto at100 = Root(row, {0, 0, 1000, 42});
  // The centre of a height of 42 is 21, where icon has its top; centred moves up by half of its 16
  // pixels, to 13. size runs from 1000 - 150 = 850 to 1000 - 30 = 970.
  EXPECT_EQ(at100->FindChildByName(u"icon")->GetWindowRect(), (RECT{8, 21, 24, 37}));
  EXPECT_EQ(at100->FindChildByName(u"centred")->GetWindowRect(), (RECT{8, 13, 24, 29}));
  EXPECT_EQ(at100->FindChildByName(u"size")->GetWindowRect(), (RECT{850, 10, 970, 32}));
  // Each dp is now 1.5 px: 16 becomes 24 and 150 becomes 225, so size starts at 1500 - 225 = 1275.
  // The centre of 63 is 31.5 and is cut to 31, which gives icon 31 to 55 and centred 31 - 12 = 19.
  auto at150 = Root(row, {0, 0, 1500, 63}, 150);
  EXPECT_EQ(at150->FindChildByName(u"icon")->GetScale(), 150);
  EXPECT_EQ(at150->FindChildByName(u"icon")->GetWindowRect(), (RECT{12, 31, 36, 55}));
  EXPECT_EQ(at150->FindChildByName(u"centred")->GetWindowRect(), (RECT{12, 19, 36, 43}));
  EXPECT_EQ(at150->FindChildByName(u"size")->GetWindowRect(), (RECT{1275, 15, 1455, 48}));
}

TEST_F(Widgets, MarginPaddingAndNestedContent) {
  auto root = Root(
      "<root><window name=\"card\" pos=\"20,20,-20,-20\" margin=\"2\" padding=\"48,0,8,0\">"
      "<window name=\"fill\" pos=\"0,0,-0,-0\"/></window></root>",
      {0, 0, 800, 585});
  // The margin takes 2 from each side of the window rectangle to give the client rectangle.
  // Padding is left, top, right, bottom and comes off after that: 22 + 48 = 70 and 778 - 8 = 770.
  SWindow* card = root->FindChildByName(u"card");
  EXPECT_EQ(card->GetWindowRect(), (RECT{20, 20, 780, 565}));
  EXPECT_EQ(card->GetClientRect(), (RECT{22, 22, 778, 563}));
  EXPECT_EQ(card->GetContentRect(), (RECT{70, 22, 770, 563}));
  // In -0 the sign matters: it means the parent's far edge, where a plain 0 would mean the near
  // one. fill therefore covers the whole content rectangle, not the card's window rectangle.
  EXPECT_EQ(root->FindChildByName(u"fill")->GetWindowRect(), card->GetContentRect());
}

TEST_F(Widgets, MoveFloatsAndMoveNullReturnsToTheLayout) {
  auto root =
      Root("<root><window name=\"w\" pos=\"10,10,@20,@20\"><window name=\"in\" pos=\"0,0,-0,-0\"/></window></root>",
           {0, 0, 100, 100});
  SWindow* w = root->FindChildByName(u"w");
  // An explicit rectangle takes w out of the layout, so the UpdateLayout that follows must not
  // pull it back to its pos, yet it still has to lay out the child inside the new rectangle.
  w->Move(RECT{50, 60, 90, 95});
  root->UpdateLayout();
  EXPECT_TRUE(w->IsFloat());
  EXPECT_EQ(w->GetWindowRect(), (RECT{50, 60, 90, 95}));
  EXPECT_EQ(root->FindChildByName(u"in")->GetWindowRect(), (RECT{50, 60, 90, 95}));
  // A null rectangle ends the floating state; the next layout applies pos again, from 10 to 10 +
  // 20 = 30.
  w->Move(nullptr);
  root->UpdateLayout();
  EXPECT_FALSE(w->IsFloat());
  EXPECT_EQ(w->GetWindowRect(), (RECT{10, 10, 30, 30}));
}

TEST_F(Widgets, BoxesSkipWidgetsWithoutDisplayAndWrapText) {
  auto root = Root(
      "<root><window name=\"box\" pos=\"0,0,-0,-0\" layout=\"vbox\" interval=\"4\">"
      "<window name=\"a\" size=\"-2,20\"/><window name=\"b\" size=\"-2,20\" show=\"0\" display=\"0\"/>"
      "<text name=\"c\" size=\"-1,-1\" text=\"提示\"/></window></root>",
      {0, 0, 200, 200});
  EXPECT_EQ(root->FindChildByName(u"a")->GetWindowRect(), (RECT{0, 0, 200, 20}));
  const RECT c = root->FindChildByName(u"c")->GetWindowRect();
  // a ends at 20 and one interval of 4 follows.
  EXPECT_EQ(c.top, 24);  // b takes no room and no interval
  EXPECT_GT(c.right - c.left, 20);
  EXPECT_GE(c.bottom - c.top, 14);
  SWindow* b = root->FindChildByName(u"b");
  // With display on and b visible, it takes its 20 pixels and an interval of its own: 20 + 4 + 20
  // + 4 = 48.
  b->SetAttribute(u"display", u"1");
  b->SetVisible(true, true);
  root->UpdateLayout();
  EXPECT_EQ(root->FindChildByName(u"c")->GetWindowRect().top, 48);
}

TEST_F(Widgets, VisibilityAndEnabledStateFollowAncestors) {
  auto root = Root("<root><window name=\"p\"><button name=\"b\"/></window></root>", {0, 0, 10, 10});
  SWindow* p = root->FindChildByName(u"p");
  SWindow* b = root->FindChildByName(u"b");
  // Hiding the parent leaves the child's own flag alone. IsVisible() reads that flag, and
  // IsVisible(true) also asks the ancestors.
  p->SetVisible(false);
  EXPECT_TRUE(b->IsVisible());
  EXPECT_FALSE(b->IsVisible(true));
  p->SetVisible(true, true);
  EXPECT_TRUE(b->IsVisible(true));
  p->EnableWindow(false, true);
  EXPECT_FALSE(b->IsDisabled());
  EXPECT_TRUE(b->IsDisabled(true));
  // GetState counts disabled ancestors, so b is in the disabled state although its own flag is
  // clear.
  EXPECT_EQ(b->GetState(), WndState_Disable);
  // The check mark is kept apart from the disabled state, so it can be set and read back while b
  // is disabled.
  b->SetCheck(true);
  EXPECT_TRUE(b->IsChecked());
}

TEST_F(Widgets, EventsReachSubscribersThenParentsUnlessBubblingStops) {
  auto root = Root("<root><window name=\"p\"><button name=\"b\" id=\"3\"/></window></root>", {0, 0, 10, 10});
  SWindow* p = root->FindChildByName(u"p");
  SWindow* b = root->FindChildByName(u"b");
  b->SetUserData(42);
  std::vector<std::string> seen;
  b->SubscribeEvent(EVT_CMD, [&](EventArgs* e) {
    seen.push_back("button " + std::to_string(e->sender->GetUserData()));
    return true;
  });
  // By the time the event reaches the parent, nameFrom and idFrom still describe the button that
  // raised it.
  int sub = p->SubscribeEvent(EVT_CMD, [&](EventArgs* e) {
    seen.push_back("parent " + U8(e->nameFrom) + " " + std::to_string(e->idFrom));
    return false;
  });
  // The button's handler returns true and the parent is called all the same: the return value says
  // that the event was handled, not that it ends there.
  EXPECT_TRUE(b->FireCommand());
  EXPECT_EQ(seen, (std::vector<std::string>{"button 42", "parent b 3"}));
  seen.clear();
  // Clearing bubbleUp is what keeps the event from the parent, even with a return value of false.
  // The first handler on b still runs, so one entry is expected.
  b->SubscribeEvent(EVT_CMD, [&](EventArgs* e) {
    e->bubbleUp = false;
    return false;
  });
  b->FireCommand();
  EXPECT_EQ(seen, (std::vector<std::string>{"button 42"}));
  EXPECT_TRUE(p->UnsubscribeEvent(sub));
  // The subscription is already gone, so removing it again reports false.
  EXPECT_FALSE(p->UnsubscribeEvent(sub));
}

// A widget that answers messages in three ways: WM_INITDIALOG is taken with result 5, WM_USER + 7
// returns true but is marked as not handled, and the rest goes to the base class. The test can
// thus tell the handled flag apart from the return value of ProcessSwndMessage.
class Part : public SWindow {
  SOUI_CLASS_NAME_EX(Part, SWindow, u"testpart", Window)
 public:
  int inits = 0;

 protected:
  bool ProcessSwndMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override {
    if (msg == sarnovel::platform::WM_INITDIALOG) {
      ++inits;
      result = 5;
      return true;
    }
    if (msg == sarnovel::platform::WM_USER + 7) {
      SetMsgHandled(false);  // looked at, left for others
      return true;
    }
    return SWindow::ProcessSwndMessage(msg, w, l, result);
  }
};

TEST_F(Widgets, MessagesReportWhetherTheMapTookThem) {
  // The class has to be registered before the layout is built, because CreateChildren fails on a
  // tag it does not know.
  app.app().TplRegisterFactory<Part>();
  auto root = Root("<root><testpart name=\"part\"/></root>", {0, 0, 10, 10});
  auto* part = root->FindChildByName2<Part>(u"part");
  ASSERT_NE(part, nullptr);
  BOOL handled = 0;
  EXPECT_EQ(part->SSendMessage(sarnovel::platform::WM_INITDIALOG, 0, 0, &handled), 5);
  EXPECT_TRUE(handled);
  EXPECT_EQ(part->inits, 1);
  part->SSendMessage(sarnovel::platform::WM_USER + 7, 0, 0, &handled);
  EXPECT_FALSE(handled);
  // Part passes on this message and the next one. Nobody takes WM_USER + 8, while UM_SETSCALE is
  // handled and its wParam of 150 becomes the scale.
  part->SSendMessage(sarnovel::platform::WM_USER + 8, 0, 0, &handled);
  EXPECT_FALSE(handled);
  part->SSendMessage(UM_SETSCALE, 150, 0, &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(part->GetScale(), 150);
}

TEST_F(Widgets, TextsAreTranslatedByTheNearestContext) {
  CAutoRefPtr<ITranslatorMgr> mgr = SComMgr().CreateTranslator();
  app.app().SetTranslator(mgr.get());
  SXmlDoc doc;
  ASSERT_TRUE(app.app().LoadXmlDocment(&doc, u"LANG:de"));
  auto lang = mgr->CreateLanguage();
  lang->Load(doc.doc().child("language"));
  mgr->SetLanguage(u"de");
  mgr->InstallLanguage(lang.get());
  auto root = Root(
      "<root><text name=\"a\" text=\"提示\"/>"
      "<window trCtx=\"menu\"><text name=\"b\" text=\"提示\" tip=\"确定\"/></window></root>",
      {0, 0, 10, 10});
  // The context is set after the children were created and still counts, because texts are
  // translated when they are read, not when they are stored.
  root->SetAttribute(u"trCtx", u"text");
  EXPECT_EQ(root->FindChildByName(u"a")->GetWindowText(), u"Hinweis");
  // Passing true returns the text as written in the layout, without translation.
  EXPECT_EQ(root->FindChildByName(u"a")->GetWindowText(true), u"提示");
  // The source text is the same as in a; the nearer context, menu, picks a different translation
  // from the root's.
  EXPECT_EQ(root->FindChildByName(u"b")->GetWindowText(), u"Tipp");
  EXPECT_EQ(root->FindChildByName(u"b")->GetToolTipText(), u"确定");  // no "确定" under "menu"
  app.app().SetTranslator(nullptr);
  // With the translator removed, the same widget returns its source text again.
  EXPECT_EQ(root->FindChildByName(u"a")->GetWindowText(), u"提示");
}

// Only a widget's own tip text is its tip: a text shortened with an ellipsis (at its end or in
// the middle of a path) shows none unless it was given one.
TEST_F(Widgets, AWidgetWithoutATipTextHasNoTipEvenWhenItsTextIsCut) {
  // cut and cut_path are too narrow for their texts, fits has room, and plain is narrow without
  // dotted. None of these four has a tip attribute, so they expect an empty tip; own differs from
  // cut by having one.
  auto root = Root(
      "<root><text name=\"cut\" pos=\"0,0,@60,@20\" dotted=\"1\">Sarnovel.Test.Threat.UNOFFICIAL</text>"
      "<text name=\"cut_path\" pos=\"0,20,@60,@20\" dotted=\"path\">/home/u/photos/2019/trip/a.jpg</text>"
      "<text name=\"fits\" pos=\"0,40,@300,@20\" dotted=\"1\">Sarnovel.Test.Threat.UNOFFICIAL</text>"
      "<text name=\"plain\" pos=\"0,60,@60,@20\">Sarnovel.Test.Threat.UNOFFICIAL</text>"
      "<text name=\"own\" pos=\"0,120,@60,@20\" dotted=\"1\" tip=\"its own\">Sarnovel.Test.Threat.UNOFFICIAL</text>"
      "</root>",
      {0, 0, 400, 200});
  const struct {
    const char16_t* name;
    const char16_t* tip;
  } cases[] = {
      {u"cut", u""}, {u"cut_path", u""}, {u"fits", u""}, {u"plain", u""}, {u"own", u"its own"},
  };
  for (const auto& c : cases) {
    // Names the widget in the failure output, since the loop runs the same checks for each row.
    SCOPED_TRACE(U8(c.name));
    SWindow* w = root->FindChildByName(c.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ToolTipAt({1, 1}).text, c.tip);
  }
  // A tip set from code is the tip, cut text or not.
  root->FindChildByName(u"cut_path")->SetToolTipText(u"/home/u/photos/2019/trip/a.jpg");
  EXPECT_EQ(root->FindChildByName(u"cut_path")->ToolTipAt({1, 1}).text, u"/home/u/photos/2019/trip/a.jpg");
}

TEST_F(Widgets, TextBetweenTheTagsIsTheTextUnlessAnAttributeGivesOne) {
  auto root = Root(
      "<root><text name=\"inline\">开始扫描</text>"
      "<text name=\"both\" text=\"attribute\">between</text>"
      "<button name=\"padded\">\n    确定\n  </button>"
      "<window name=\"parent\">\n  <text name=\"child\">x</text>\n</window></root>",
      {0, 0, 10, 10});
  // These checks ask for the untranslated text, so the outcome does not depend on a translator.
  EXPECT_EQ(root->FindChildByName(u"inline")->GetWindowText(true), u"开始扫描");
  EXPECT_EQ(root->FindChildByName(u"both")->GetWindowText(true), u"attribute");
  EXPECT_EQ(root->FindChildByName(u"padded")->GetWindowText(true), u"确定") << "indentation is not text";
  EXPECT_EQ(root->FindChildByName(u"parent")->GetWindowText(true), u"") << "only blanks around children";
  EXPECT_EQ(root->FindChildByName(u"child")->GetWindowText(true), u"x");
}

TEST_F(Widgets, AButtonsLabelIsCentredUnlessTheLayoutAlignsIt) {
  auto root = Root(
      "<root><button name=\"plain\">OK</button><button name=\"left\" align=\"left\" valign=\"top\">OK</button>"
      "<text name=\"text\">OK</text></root>",
      {0, 0, 10, 10});
  EXPECT_EQ(root->FindChildByName(u"plain")->GetTextAlign() & (DT_CENTER | DT_VCENTER), UINT(DT_CENTER | DT_VCENTER));
  // DT_LEFT and DT_TOP are both 0, so left and top alignment show up only as missing centre bits.
  EXPECT_EQ(root->FindChildByName(u"left")->GetTextAlign() & (DT_CENTER | DT_VCENTER), 0u);
  EXPECT_EQ(root->FindChildByName(u"text")->GetTextAlign() & (DT_CENTER | DT_VCENTER), 0u);
}

TEST_F(Widgets, PerStateColoursAndFontsAndPaint) {
  auto root = Root(
      "<root><button name=\"b\" pos=\"0,0,100,40\" colorBkgnd=\"#FF0000\" colorText=\"#000000\" "
      "colorTextHover=\"#0000FF\" font=\"size:12\" fontHover=\"size:12,bold:1\" text=\"OK\" align=\"center\"/></root>",
      {0, 0, 100, 40});
  SWindow* b = root->FindChildByName(u"b");
  auto rt = app.render()->CreateRenderTarget(100, 40);
  b->BeforePaintEx(rt.get());
  EXPECT_EQ(rt->GetTextColor(), RGBA(0, 0, 0, 255));
  EXPECT_EQ(rt->GetCurrentFont()->Weight(), 400);
  // From here on b is in the hover state, so the hover colour and the bold font, weight 700
  // instead of 400, must be selected. The state also lasts until the painting below.
  b->ModifyState(true, false);
  b->BeforePaintEx(rt.get());
  EXPECT_EQ(rt->GetTextColor(), RGBA(0, 0, 255, 255));
  EXPECT_EQ(rt->GetCurrentFont()->Weight(), 700);
  EXPECT_EQ(b->GetTextAlign() & DT_CENTER, DT_CENTER);
  // A refused value leaves the attribute as it was.
  struct Row {
    const char16_t* name;
    const char16_t* value;
  };
  // Each value is close to a valid one, such as three coordinates where pos needs more. An unknown
  // attribute name fails in the same way.
  for (Row row : {Row{u"align", u"middle-ish"}, Row{u"valign", u"up"}, Row{u"pos", u"1,2,3"}, Row{u"colorText", u"#12"},
                  Row{u"font", u"size:big"}, Row{u"show", u"yes"}, Row{u"nosuch", u"1"}}) {
    EXPECT_EQ(b->SetAttribute(row.name, row.value), E_FAIL) << U8(row.name);
  }
  EXPECT_EQ(b->GetTextAlign() & DT_CENTER, DT_CENTER);
  EXPECT_TRUE(b->IsVisible());
  // Names and values are matched without regard to case, and a new alignment replaces the old one:
  // the centre bit must be gone, not joined by the right one.
  EXPECT_EQ(b->SetAttribute(u"ALIGN", u"Right"), S_OK);
  EXPECT_EQ(b->GetTextAlign() & (DT_CENTER | DT_RIGHT), DT_RIGHT);
  // The pixel scan below expects centred text again.
  b->SetAttribute(u"align", u"center");

  root->PaintTree(rt.get(), {0, 0, 100, 40});
  EXPECT_EQ(PixelOf(rt.get(), 2, 2), 0xFFFF0000u);
  // The centred text is inked in the middle, not at the left edge.
  bool middle = false, left = false;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) {
      const uint32_t px = PixelOf(rt.get(), x, y);
      // The background is pure red and the hover text blue, so more than half blue with less than
      // half red marks a pixel of the text. Faint edge pixels are left out.
      if ((px & 0xFF) > 0x80 && ((px >> 16) & 0xFF) < 0x80) (x < 30 ? left : middle) = true;
    }
  EXPECT_TRUE(middle);
  EXPECT_FALSE(left);
}

// A dimming mask over a window with round corners leaves the corners outside it undimmed.
TEST_F(Widgets, RoundCornersLeaveTheBackgroundColourOutOfTheCorners) {
  auto root = Root(
      "<root><window name=\"w\" pos=\"0,0,-0,-0\" colorBkgnd=\"#33333388\" round=\"14,14\"/>"
      "<window name=\"square\" pos=\"0,0,-0,-0\" colorBkgnd=\"#33333388\" round=\"0,0\" show=\"0\"/></root>",
      {0, 0, 100, 60});
  auto rt = app.render()->CreateRenderTarget(100, 60);
  root->PaintTree(rt.get(), {0, 0, 100, 60});
  const auto alpha = [&](int x, int y) { return PixelOf(rt.get(), x, y) >> 24; };
  // The corner arc has its centre at 14,14. The point 2,2 is 12 away on both axes, about 17 in a
  // straight line and so beyond the radius of 14, and must stay unpainted.
  for (auto [x, y] : {std::pair{0, 0}, {99, 0}, {0, 59}, {99, 59}, {2, 2}}) EXPECT_EQ(alpha(x, y), 0u) << x << "," << y;
  for (auto [x, y] : {std::pair{50, 0}, {0, 30}, {50, 30}, {14, 14}, {85, 45}})
    EXPECT_EQ(alpha(x, y), 0x88u) << x << "," << y;

  // "0,0" fills the square; a refused value keeps the radii.
  SWindow* square = root->FindChildByName(u"square");
  // With w hidden, the alpha read at the corner is that of square alone.
  root->FindChildByName(u"w")->SetVisible(false);
  square->SetVisible(true);
  for (const char16_t* bad : {u"14", u"-1,4", u"a,b", u""}) EXPECT_EQ(square->SetAttribute(u"round", bad), E_FAIL);
  // A fresh target is needed, as the first one already holds the pixels of w.
  auto flat = app.render()->CreateRenderTarget(100, 60);
  root->PaintTree(flat.get(), {0, 0, 100, 60});
  EXPECT_EQ(PixelOf(flat.get(), 0, 0) >> 24, 0x88u);
}

TEST_F(Widgets, StyleClassesSitBetweenClassDefaultsAndOwnAttributes) {
  SXmlDoc styles;
  ASSERT_TRUE(styles.Load(
      "<style><class name=\"title\" colorText=\"#010203\" align=\"right\" font=\"size:20\"/></style>", "test styles"));
  SStylePool pool;
  EXPECT_EQ(pool.Init(styles.root()), 1);
  // The manager is given the address of a local pool, so the pool must be popped before the test
  // ends. Popping it right after Root also shows that style values are copied into widgets at
  // creation, not looked up later.
  SStylePoolMgr::Get().PushStylePool(&pool);
  auto root = Root("<root><text name=\"a\" class=\"title\"/><text name=\"b\" font=\"size:9\" class=\"title\"/></root>",
                   {0, 0, 10, 10});
  SStylePoolMgr::Get().PopStylePool(&pool);
  SWindow* a = root->FindChildByName(u"a");
  SWindow* b = root->FindChildByName(u"b");
  EXPECT_EQ(a->GetStateTextColor(WndState_Normal), RGBA(1, 2, 3, 255));
  EXPECT_EQ(a->GetTextAlign() & DT_RIGHT, DT_RIGHT);
  EXPECT_EQ(a->GetStateFont(WndState_Normal)->TextSize(), 20);
  // In b the font attribute stands before class in the markup and still wins, so the order of
  // attributes on an element does not matter.
  EXPECT_EQ(b->GetStateFont(WndState_Normal)->TextSize(), 9);  // the element's own value wins
}

TEST_F(Widgets, AHandlerMayDestroyTheSender) {
  auto root = Root("<root><window name=\"p\"><button name=\"b\"/></window></root>", {0, 0, 10, 10});
  SWindow* p = root->FindChildByName(u"p");
  SWindow* b = root->FindChildByName(u"b");
  bool parent_saw = false;
  // The assignment doubles as the return value: the handler records the call and reports the event
  // as handled.
  p->SubscribeEvent(EVT_CMD, [&](EventArgs*) { return parent_saw = true; });
  b->SubscribeEvent(EVT_CMD, [&](EventArgs*) {
    p->DestroyChild(b);
    return true;
  });
  // The handler's true still comes back although b is destroyed during the call. b dangles from
  // here on, so the checks below use p.
  EXPECT_TRUE(b->FireCommand());
  EXPECT_EQ(p->GetChildrenCount(), 0u);
  EXPECT_FALSE(parent_saw);  // the event ends with its sender
}

}  // namespace
}  // namespace SOUI
