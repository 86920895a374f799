/*
 * Checks the order, the result and the effect of registering a drop target over a widget tree. A
 * recording host logs the order of registrations and can refuse one widget, which separates the
 * top widget's answer from its children's. A second test uses an SHostWnd and reads its table
 * back, and the last covers a null widget and one without a host.
 */
#include "app/foundation/control_helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "app/foundation/kit_app_for_test.h"
#include "kit/host/shostwnd.h"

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
    // Recorded before the refusal is decided, so a refused widget still shows up in order and
    // targets.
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
  // Compared with each registered handle; the tests use 0 to refuse nothing.
  SWND refuse = 0;
  SWND focus = 0;
};

class Target : public SOUI::IDropTarget {};

TEST(DropTargetTree, EveryWidgetChildrenFirstAndTheRootsResult) {
  testing::KitApp app;
  auto root = std::make_unique<SWindow>();
  ASSERT_TRUE(root->CreateChildren(
      u"<root><window name=\"a\"><window name=\"a1\"/><window name=\"a2\"><text name=\"a2x\"/></window></window>"
      u"<text name=\"b\"/></root>"));
  RecordingHost host;
  root->SetContainer(&host);
  // The name must exist in the tree, since the found widget is dereferenced at once.
  auto id = [&](const char16_t* name) { return root->FindChildByName(name)->GetSwnd(); };
  Target target;

  EXPECT_TRUE(RegisterDropTargetTree(root.get(), &target));
  // Post-order: a2x precedes its parent a2, and a follows both of its children before the sibling
  // b comes.
  const std::vector<SWND> expected = {id(u"a1"), id(u"a2x"), id(u"a2"), id(u"a"), id(u"b"), root->GetSwnd()};
  EXPECT_EQ(host.order, expected);
  for (const auto& [swnd, t] : host.targets) EXPECT_EQ(t, &target);

  // The answer is the top widget's own registration, not its children's.
  host.order.clear();
  // A refused leaf does not stop the walk or change the answer.
  host.refuse = id(u"a1");
  EXPECT_TRUE(RegisterDropTargetTree(root.get(), &target));
  // The root's own registration is the last call and the one returned.
  host.refuse = root->GetSwnd();
  EXPECT_FALSE(RegisterDropTargetTree(root.get(), &target));

  // A subtree registers only itself, through the root's host.
  host.order.clear();
  host.refuse = 0;
  EXPECT_TRUE(RegisterDropTargetTree(root->FindChildByName(u"a2"), &target));
  EXPECT_EQ(host.order, (std::vector<SWND>{id(u"a2x"), id(u"a2")}));
  // host was declared after root and is destroyed first, so the root must let go of it before the
  // scope ends.
  root->SetContainer(nullptr);
}

TEST(DropTargetTree, LandsInTheHostsTable) {
  testing::KitApp app;
  SOUI::SHostWnd host;
  SWindow* root = host.GetRoot();
  ASSERT_TRUE(root->CreateChildren(u"<root><window name=\"a\"><text name=\"a1\"/></window><text name=\"b\"/></root>"));
  Target target;
  EXPECT_TRUE(RegisterDropTargetTree(root, &target));
  // Covers a widget with a child, a nested leaf and a leaf directly under the root.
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
  // Never given a container, so the second guard answers, not the null check.
  SWindow lone;
  EXPECT_FALSE(RegisterDropTargetTree(&lone, &target));
}

}  // namespace
}  // namespace sarnovel
