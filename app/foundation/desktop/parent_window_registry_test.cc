/*
 * Drives the shared window registry with real test windows and fake dialogs, checking stack order,
 * host enabling and the choice of owner window. The fixture registers one visible host for each
 * test and empties the registry afterwards, because its state outlives the test. Fake dialogs
 * append to a common trace when recalled, so the trace shows which dialogs were recalled and in
 * what order.
 */
#include "app/foundation/desktop/parent_window_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/win/input_state.h"
#include "platform/win/test_window.h"

namespace sarnovel {
namespace {

namespace pw = platform;
using pw::testing::TestWindow;

// A dialog that, like the dialog base, pops itself when recalled.
class FakeDialog : public IDlgRecall {
 public:
  // Passing false leaves out WS_VISIBLE, which makes GetOwnerWindow pass over this dialog.
  FakeDialog(std::string name, std::string* trace, bool visible = true)
      : name_(std::move(name)), trace_(trace), window_(pw::WS_POPUP | (visible ? pw::WS_VISIBLE : 0)) {}
  int Recall() override {
    *trace_ += "recall " + name_ + ";";
    // When PopDialog has already cut this dialog off the stack, the nested call finds nothing and
    // returns. Under RecallAll the dialog is still listed, and this call is what removes it.
    ParentWindowRegistry::Instance().PopDialog(this);
    return 100;
  }
  pw::HWND GetHwnd() override { return window_.hwnd(); }
  TestWindow& window() { return window_; }

 private:
  std::string name_;
  std::string* trace_;
  TestWindow window_;
};

class ParentWindowRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pw::ResetInputStateForTesting();
    host_ = std::make_unique<TestWindow>(pw::WS_POPUP | pw::WS_VISIBLE);
    reg().AddWindow(host_->hwnd());
  }
  // The dialogs were locals of the test body and are already destroyed. Remove-only mode just
  // compares pointers, whereas recall mode could call into them.
  void TearDown() override {
    while (!reg().IsDialogStackEmpty()) reg().PopDialog(reg().dialogs().back(), ParentWindowRegistry::kRemoveOnly);
    while (!reg().hosts().empty()) reg().RemoveWindow(reg().hosts().back());
    reg().main_window = nullptr;
    reg().mode = ParentWindowRegistry::kRecallAbove;
  }
  static ParentWindowRegistry& reg() { return ParentWindowRegistry::Instance(); }
  bool HostEnabled() const { return pw::IsWindowEnabled(host_->hwnd()); }

  std::unique_ptr<TestWindow> host_;
  std::string trace_;
};

TEST_F(ParentWindowRegistryTest, ClosingADialogInRecallModeClosesTheOnesAboveIt) {
  FakeDialog a("a", &trace_), b("b", &trace_), c("c", &trace_);
  EXPECT_EQ(reg().PushDialog(&a), 101);
  reg().PushDialog(&b);
  reg().PushDialog(&c);
  EXPECT_FALSE(HostEnabled());
  // Cuts {a, b, c} down to {a} and recalls only c. The dialog being popped is not recalled itself,
  // so b never appears in the trace.
  reg().PopDialog(&b);
  EXPECT_EQ(trace_, "recall c;");
  EXPECT_EQ(reg().GetDialogCount(), 1);
  EXPECT_FALSE(HostEnabled()) << "a is still open";
  EXPECT_EQ(reg().PopDialog(&a), 100);
  EXPECT_TRUE(reg().IsDialogStackEmpty());
  EXPECT_TRUE(HostEnabled());
}

TEST_F(ParentWindowRegistryTest, RemoveOnlyModeLeavesLaterDialogsOpen) {
  FakeDialog a("a", &trace_), b("b", &trace_);
  reg().PushDialog(&a);
  reg().PushDialog(&b);
  reg().PopDialog(&a, ParentWindowRegistry::kRemoveOnly);
  EXPECT_EQ(trace_, "");
  ASSERT_EQ(reg().GetDialogCount(), 1);
  EXPECT_EQ(reg().dialogs().front(), &b);
  EXPECT_FALSE(HostEnabled());
  EXPECT_EQ(reg().mode, ParentWindowRegistry::kRecallAbove) << "the given mode is for that call only";
  reg().PopDialog(&b, 7);
  EXPECT_EQ(reg().GetDialogCount(), 1) << "an unknown mode changes nothing";
}

TEST_F(ParentWindowRegistryTest, DialogsWhoseWindowIsGoneAreNotRecalled) {
  FakeDialog a("a", &trace_), b("b", &trace_), c("c", &trace_);
  reg().PushDialog(&a);
  reg().PushDialog(&b);
  reg().PushDialog(&c);
  pw::DestroyWindow(b.GetHwnd());
  // Both b and c leave the stack, but the destroyed window of b fails the IsWindow test, so only c
  // is recalled.
  reg().PopDialog(&a);
  EXPECT_EQ(trace_, "recall c;");
  EXPECT_TRUE(reg().IsDialogStackEmpty());
}

TEST_F(ParentWindowRegistryTest, RecallAllEndsEveryDialogNewestFirst) {
  EXPECT_EQ(reg().RecallAll(), 100);
  EXPECT_EQ(trace_, "");
  FakeDialog a("a", &trace_), b("b", &trace_);
  reg().PushDialog(&a);
  reg().PushDialog(&b);
  // Recalling b pops it and leaves {a}; recalling a then empties the stack, which enables the
  // host.
  EXPECT_EQ(reg().RecallAll(), 101);
  EXPECT_EQ(trace_, "recall b;recall a;");
  EXPECT_TRUE(reg().IsDialogStackEmpty());
  EXPECT_TRUE(HostEnabled());
}

TEST_F(ParentWindowRegistryTest, HostsFollowTheDialogStack) {
  FakeDialog a("a", &trace_);
  TestWindow late(pw::WS_POPUP | pw::WS_VISIBLE);
  TestWindow other(pw::WS_POPUP | pw::WS_VISIBLE);
  reg().AddWindow(other.hwnd());
  reg().PushDialog(&a);
  reg().AddWindow(late.hwnd());
  EXPECT_FALSE(pw::IsWindowEnabled(late.hwnd())) << "a host added while a dialog is open starts disabled";
  // Enabled by hand so that the next call can be told apart: treating the window as a new host
  // would disable it again.
  pw::EnableWindow(late.hwnd(), pw::TRUE);
  reg().AddWindow(late.hwnd());
  EXPECT_TRUE(pw::IsWindowEnabled(late.hwnd())) << "re-adding only moves the entry";
  // The hosts are host_, other, late at this point; adding other again moves it behind late.
  reg().AddWindow(other.hwnd());
  EXPECT_EQ(reg().hosts().back(), other.hwnd());
  reg().RemoveWindow(other.hwnd());
  EXPECT_TRUE(pw::IsWindowEnabled(other.hwnd()));
  reg().PopDialog(&a);
  EXPECT_TRUE(HostEnabled());
  EXPECT_TRUE(pw::IsWindowEnabled(late.hwnd()));
}

TEST_F(ParentWindowRegistryTest, OwnerWindowPrefersVisibleDialogsThenHostsThenTheMainWindow) {
  FakeDialog shown("shown", &trace_);
  FakeDialog hidden("hidden", &trace_, false);
  TestWindow main(pw::WS_POPUP | pw::WS_VISIBLE);
  TestWindow minimised_host(pw::WS_POPUP | pw::WS_VISIBLE);
  // This host is registered after host_, so the backward search meets it first and must skip it
  // for being minimised.
  pw::ShowWindow(minimised_host.hwnd(), pw::SW_MINIMIZE);
  reg().main_window = main.hwnd();
  reg().AddWindow(minimised_host.hwnd());

  EXPECT_EQ(reg().GetOwnerWindow(), host_->hwnd()) << "the last usable host";
  reg().PushDialog(&shown);
  reg().PushDialog(&hidden);
  EXPECT_EQ(reg().GetOwnerWindow(), shown.GetHwnd()) << "the newest visible dialog";
  // The default mode also recalls hidden, which sits above shown, so no dialog is left to be the
  // owner.
  reg().PopDialog(&shown);
  // With host_ hidden and the other host minimised, neither host qualifies and the search falls
  // through to main_window.
  pw::ShowWindow(host_->hwnd(), pw::SW_HIDE);
  EXPECT_EQ(reg().GetOwnerWindow(), main.hwnd());
  reg().main_window = nullptr;
  EXPECT_EQ(reg().GetOwnerWindow(), pw::GetDesktopWindow());
}

}  // namespace
}  // namespace sarnovel
