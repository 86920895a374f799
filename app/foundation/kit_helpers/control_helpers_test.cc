/*
 * Tests for the control helpers, run against real kit widgets built from XML. Drop-target
 * registration is checked twice, through a recording host that exposes order and refusals and
 * through the kit's own host window. List scrolling uses a fixture whose scale and sizes give
 * round pixel numbers, and combo deletion runs a table of texts against one box. Each test sets up
 * a KitApp before it makes any widget.
 */
#include "app/foundation/kit_helpers/control_helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "app/foundation/kit_helpers/kit_app_for_test.h"
#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "kit/view/adapter.h"

namespace sarnovel {
namespace {

using SOUI::SWindow;
using SOUI::SWND;

// A host that records drop-target registrations; registering `refuse` fails.
class RecordingHost : public SOUI::ISwndContainer {
 public:
  platform::HWND GetHostHwnd() const override { return nullptr; }
  void OnInvalidate(const platform::RECT&) override {}
  void OnRelayoutRequest() override {}
  SWND GetCapture() const override { return 0; }
  SWND SetCapture(SWND) override { return 0; }
  bool ReleaseCapture() override { return true; }
  SWND GetFocus() const override { return focus; }
  void SetFocus(SWND swnd) override { focus = swnd; }
  bool OnFireEvent(SOUI::EventArgs*) override { return false; }
  bool RegisterTimelineHandler(SOUI::ITimelineHandler*) override { return true; }
  bool UnregisterTimelineHandler(SOUI::ITimelineHandler*) override { return true; }
  bool RegisterDragDrop(SWND swnd, SOUI::IDropTarget* target) override {
    // The call is recorded before it is answered, so a refused widget still shows up in both
    // members. `order` keeps repeated calls, while `targets` holds the latest target per handle.
    order.push_back(swnd);
    targets[swnd] = target;
    return swnd != refuse;
  }
  bool RevokeDragDrop(SWND swnd) override { return targets.erase(swnd) > 0; }
  bool SetWidgetTimer(SWND, platform::UINT, platform::UINT) override { return true; }
  bool KillWidgetTimer(SWND, platform::UINT) override { return true; }
  SOUI::SStringW GetTranslatorContext() const override { return {}; }
  void OnWidgetDestroyed(SWND) override {}

  std::vector<SWND> order;
  std::map<SWND, SOUI::IDropTarget*> targets;
  SWND refuse = 0;
  SWND focus = 0;
};

// Adds nothing to the interface, because the tests compare its address and call nothing on it.
class Target : public SOUI::IDropTarget {};

TEST(DropTargetTree, EveryWidgetChildrenFirstAndTheRootsResult) {
  testing::KitApp app;
  auto root = std::make_unique<SWindow>();
  ASSERT_TRUE(root->CreateChildren(
      u"<root><window name=\"a\"><window name=\"a1\"/><window name=\"a2\"><text name=\"a2x\"/></window></window>"
      u"<text name=\"b\"/></root>"));
  RecordingHost host;
  root->SetContainer(&host);
  auto id = [&](const char16_t* name) { return root->FindChildByName(name)->GetSwnd(); };
  Target target;

  EXPECT_TRUE(RegisterDropTargetTree(root.get(), &target));
  // Depth first: a1 is a leaf, a2 comes after its child a2x, a follows both of its children, then
  // leaf b, and the root is last.
  const std::vector<SWND> expected = {id(u"a1"), id(u"a2x"), id(u"a2"), id(u"a"), id(u"b"), root->GetSwnd()};
  EXPECT_EQ(host.order, expected);
  for (const auto& [swnd, t] : host.targets) EXPECT_EQ(t, &target);

  // The answer is the top widget's own registration, not its children's.
  host.order.clear();
  // Refusing a leaf leaves the answer true; refusing the root, two lines on, turns it false.
  host.refuse = id(u"a1");
  EXPECT_TRUE(RegisterDropTargetTree(root.get(), &target));
  host.refuse = root->GetSwnd();
  EXPECT_FALSE(RegisterDropTargetTree(root.get(), &target));

  // A subtree registers only itself, through the root's host.
  host.order.clear();
  host.refuse = 0;
  EXPECT_TRUE(RegisterDropTargetTree(root->FindChildByName(u"a2"), &target));
  EXPECT_EQ(host.order, (std::vector<SWND>{id(u"a2x"), id(u"a2")}));
  // `host` is declared after `root` and so is destroyed first. Detaching it here keeps the widgets
  // from calling a dead host while they are torn down.
  root->SetContainer(nullptr);
}

TEST(DropTargetTree, LandsInTheHostsTable) {
  testing::KitApp app;
  SOUI::SHostWnd host;
  SWindow* root = host.GetRoot();
  ASSERT_TRUE(root->CreateChildren(u"<root><window name=\"a\"><text name=\"a1\"/></window><text name=\"b\"/></root>"));
  Target target;
  EXPECT_TRUE(RegisterDropTargetTree(root, &target));
  // Covers a widget with a child, a leaf below it and a leaf directly under the root; the root's
  // own entry is checked after the loop.
  for (const char16_t* name : {u"a", u"a1", u"b"}) {
    EXPECT_EQ(host.GetDropTarget(root->FindChildByName(name)->GetSwnd()), &target);
  }
  EXPECT_EQ(host.GetDropTarget(root->GetSwnd()), &target);
  // The host refuses a null target, and the answer says so.
  EXPECT_FALSE(RegisterDropTargetTree(root, nullptr));
}

TEST(DropTargetTree, NoWidgetOrNoHostIsFalse) {
  testing::KitApp app;
  Target target;
  EXPECT_FALSE(RegisterDropTargetTree(nullptr, &target));
  // A widget made on its own has no container, which is the second early return of the helper.
  SWindow lone;
  EXPECT_FALSE(RegisterDropTargetTree(&lone, &target));
}

// Supplies a row count and leaves the row widgets unfilled, since the tests look at positions and
// not at content.
class RowsAdapter : public SOUI::SAdapterBase {
 public:
  explicit RowsAdapter(int count) : count_(count) {}
  int getCount() override { return count_; }
  void getView(int, SWindow*, pugi::xml_node) override {}

 private:
  int count_;
};

// Lays out a list of 100 rows in a 200 x 300 window. The default layout unit is state shared
// beyond the fixture, so the constructor saves it before switching to dp and the destructor puts
// it back for later tests.
class ListItemVisible : public ::testing::Test {
 protected:
  ListItemVisible() : old_unit_(SOUI::GetDefaultUnit()) { SOUI::SetDefaultUnit(SOUI::LayoutUnit::dp); }
  ~ListItemVisible() override { SOUI::SetDefaultUnit(old_unit_); }
  // At scale 150: rows of 30 px with 3-px dividers (33 px apart), 15 px top padding, a client
  // height of 300 px: 285 px show rows.
  SOUI::SListView* View() {
    root_ = std::make_unique<SWindow>();
    // The scale of 150 turns the XML's sizes into pixels: item height 20 becomes 30, divider 2
    // becomes 3 and top padding 10 becomes 15.
    root_->SetScale(150);
    EXPECT_TRUE(
        root_->CreateChildren(u"<root><listview name=\"lv\" pos=\"0,0,-0,-0\" padding=\"0,10,0,0\" dividerSize=\"2\">"
                              u"<template itemHeight=\"20\"><window size=\"-2,20\"/></template></listview></root>"));
    root_->Move(platform::RECT{0, 0, 200, 300});
    root_->UpdateLayout();
    auto* lv = root_->FindChildByName2<SOUI::SListView>(u"lv");
    auto* adapter = new RowsAdapter(100);
    EXPECT_TRUE(lv->SetAdapter(adapter));
    // Gives up the reference that came with `new`. The tests go on using the list, so they rely on
    // the view holding its own.
    adapter->Release();
    return lv;
  }
  testing::KitApp app_;
  SOUI::LayoutUnit old_unit_;
  std::unique_ptr<SWindow> root_;
};

TEST_F(ListItemVisible, ScrollsByAlignmentFromTheLoweredTop) {
  SOUI::SListView* lv = View();
  ASSERT_NE(lv, nullptr);
  // The expected numbers below rest on this geometry, so a different layout stops the test here
  // instead of failing row by row.
  ASSERT_EQ(lv->GetItemLocator()->Item2Position(1), 33);
  ASSERT_EQ(lv->GetPadding().top, 15);
  struct Row {
    const char* name;
    int start;  // scroll position before
    int index;
    bool align_start;
    int expected;
  };
  // Row 50 starts at 50 * 33 = 1650 and ends at 1680. From 1395 the window reaches 1395 + 285 =
  // 1680, which just counts as visible although the divider is still hidden. Row 8 needs 264 + 30
  // + 3 - 285 = 12, and row 0 would need -252, which becomes 0.
  const Row rows[] = {
      // Bottom of row 50 (1680) and its divider at the bottom of the 285 px below the padding.
      {"below, to the bottom", 0, 50, false, 1650 + 30 + 3 - 285},
      {"below, to the top", 0, 50, true, 1650},
      {"above, to the top", 2000, 50, true, 1650},
      {"already visible stays", 1500, 50, true, 1500},
      {"visible up to the extent", 1650 + 30 - 285, 50, false, 1650 + 30 - 285},
      // Row 8 ends at 294: inside the 300 px client, but not inside the 285 px below the padding.
      {"hidden by the padding", 0, 8, false, 264 + 30 + 3 - 285},
      {"clamped at 0", 1000, 0, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lv->SetScrollPos(true, row.start, false);
    // Makes sure the view took the starting position; a start limited by the view would turn the
    // row into another case.
    ASSERT_EQ(lv->GetScrollPos(true), row.start);
    EXPECT_TRUE(EnsureListItemVisible(lv, row.index, true, row.align_start));
    EXPECT_EQ(lv->GetScrollPos(true), row.expected);
  }
  EXPECT_FALSE(EnsureListItemVisible(lv, -1, true, true));
  EXPECT_FALSE(EnsureListItemVisible(nullptr, 3, true, true));
}

TEST(ComboItemByText, FirstExactMatchOnly) {
  testing::KitApp app;
  auto root = std::make_unique<SWindow>();
  ASSERT_TRUE(root->CreateChildren(u"<root><combobox name=\"cb\"/></root>"));
  auto* cb = root->FindChildByName2<SOUI::SComboBox>(u"cb");
  ASSERT_NE(cb, nullptr);
  // Index -1 appends, so the box keeps this order. The two entries "Alpha" show which duplicate
  // goes first, and "beta" beside "Beta" shows that case counts.
  for (const char16_t* text : {u"Alpha", u"beta", u"Beta", u"Alpha"}) cb->InsertItem(-1, text, 0, 0);
  auto texts = [cb] {
    std::vector<std::u16string> out;
    for (int i = 0; i < cb->GetCount(); ++i) out.push_back(cb->GetLBText(i));
    return out;
  };
  struct Row {
    const char16_t* text;
    bool removed;
    std::vector<std::u16string> left;
  };
  // The rows share one box and run in order, so `left` carries over: the second row removes
  // "beta", and the third already starts from three entries.
  const Row rows[] = {
      {u"BETA", false, {u"Alpha", u"beta", u"Beta", u"Alpha"}},
      {u"beta", true, {u"Alpha", u"Beta", u"Alpha"}},
      {u"alpha", false, {u"Alpha", u"Beta", u"Alpha"}},
      {u"Alpha", true, {u"Beta", u"Alpha"}},
      {u"Alph", false, {u"Beta", u"Alpha"}},
      {u"", false, {u"Beta", u"Alpha"}},
  };
  for (const Row& row : rows) {
    // Narrows the text unit by unit for the trace, which works because the texts are plain ASCII.
    SCOPED_TRACE(std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text)));
    EXPECT_EQ(RemoveComboItemByText(cb, row.text), row.removed);
    // Comparing the whole list also catches a wrong entry being deleted, which the returned bool
    // alone would not show.
    EXPECT_EQ(texts(), row.left);
  }
  EXPECT_FALSE(RemoveComboItemByText(nullptr, u"Beta"));
}

}  // namespace
}  // namespace sarnovel
