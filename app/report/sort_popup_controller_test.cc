/*
 * Drives the sort menu controller through a real window tree: pages are built from layout text,
 * clicks go through the host's mouse input or straight to a button as events, and the codes raised
 * are collected in `events_`. The cases cover where a built popup stands, how choices change key
 * and direction, what closes the menu, and which popups Detach leaves behind. Others take the
 * window or the layout away and check that the controller copes. Layout has to run before
 * rectangles are read, which is why the helpers call UpdateNow.
 */
#include "app/report/sort_popup_controller.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/report/testing/rows_fixture.h"
#include "kit/res/res_provider.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::report {
namespace {

using SOUI::SWindow;

// `app_` is declared before `controller_` and so destroyed after it: the controller's destructor
// still finds the window tree when it removes its popup.
class SortPopup : public ::testing::Test {
 protected:
  SortPopup() {
    SOUI::SXmlDoc doc;
    // Merges the program's named strings into the current UI definition before a test builds a
    // popup, whose labels are compared with them later.
    if (app_.app().LoadXmlDocment(&doc, u"values:sarnovel_string")) {
      SOUI::SNamedString strings;
      strings.Init(doc.root());
      SOUI::SUiDef::Get().GetUiDef()->NamedStrings().Merge(strings);
    }
    controller_.SetCommandHandler([this](const ReportCommandEvent& e) { events_.push_back(e.code); });
  }
  // A page of the given width at x `left` in a host, with a "button_sort" at its top right.
  SWindow* Page(int width, const std::string& extra = "", int left = 100) {
    // With the defaults, Page(600) spans x 100 to 700, which makes 700 the right edge in the
    // position checks.
    app_.Host("<root><window name=\"page\" pos=\"" + std::to_string(left) + ",0,@" + std::to_string(width) +
                  ",-0\"><button name=\"button_sort\" pos=\"-60,8,-8,@32\"/>" + extra + "</window></root>",
              1000, 600);
    app_.host().UpdateNow();
    return app_.host().FindChildByName(u"page");
  }
  // Clicks the middle of a widget through the host's mouse input.
  bool Click(SWindow* w) {
    // Opening the popup only requests a relayout, so it is carried out here before the middle of
    // the button is worked out.
    app_.host().UpdateNow();
    const SOUI::RECT r = w->GetWindowRect();
    return kit::test::ClickAt(app_.host(), {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  // Needs a live popup, as the result of popup() is used unchecked.
  SWindow* Button(const char16_t* name) { return controller_.popup()->FindChildByName(name); }

  testing::RowsApp app_;
  NativeSortPopupController controller_{{{kSortPopupBySize, u"Size"},
                                         {kSortPopupByName, u"Name"},
                                         {kSortPopupAscending, u"Ascending"},
                                         {kSortPopupDescending, u"Descending"}}};
  std::vector<uint32_t> events_;
};

TEST_F(SortPopup, ABuiltPopupFloatsAtThePagesRightEdgeUntilDetached) {
  SWindow* page = Page(600);
  const size_t children = page->GetChildrenCount();
  ASSERT_TRUE(controller_.Attach(page));
  SWindow* popup = controller_.popup();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->GetParent(), page);
  EXPECT_FALSE(controller_.popup_from_layout());
  EXPECT_TRUE(popup->IsFloat());
  EXPECT_FALSE(popup->IsVisible());
  EXPECT_TRUE(controller_.IsAttachedTo(page));
  app_.host().UpdateNow();  // the page's layout leaves it where it was put
  // The page's right edge 700 less 156 gives x 544. With the layout's size of 148 by 152 the popup
  // covers 544 to 692 and 48 to 200.
  EXPECT_EQ(popup->GetWindowRect(), (SOUI::RECT{700 - 156, 48, 700 - 156 + 148, 48 + 152}));
  // Its four choices with the program's texts.
  EXPECT_EQ(Button(u"sort_size")->GetWindowText(), u"按大小");
  EXPECT_EQ(Button(u"sort_name")->GetWindowText(), u"按名称");
  EXPECT_EQ(Button(u"sort_ascending")->GetWindowText(), u"升序");
  EXPECT_EQ(Button(u"sort_descending")->GetWindowText(), u"降序");

  // Attaching again keeps the one popup.
  ASSERT_TRUE(controller_.Attach(page));
  // The second Attach finds its popup still under the same page and returns before building, so
  // only one child was added.
  EXPECT_EQ(controller_.popup(), popup);
  EXPECT_EQ(page->GetChildrenCount(), children + 1);
  controller_.Detach();
  EXPECT_EQ(page->GetChildrenCount(), children);
  EXPECT_EQ(controller_.popup(), nullptr);
  EXPECT_FALSE(controller_.IsAttachedTo(page));

  // A page whose right edge is at most 156 puts it at x 0.
  page = Page(156, "", 0);
  ASSERT_TRUE(controller_.Attach(page));
  // Here the right edge is 156, and 156 - 156 is not above 0, so the lower bound of 0 applies.
  EXPECT_EQ(controller_.popup()->GetWindowRect().left, 0);
  EXPECT_EQ(controller_.popup()->GetWindowRect().top, 48);
  // A null host is refused before any state changes, so the popup just attached stays the current
  // one.
  EXPECT_FALSE(controller_.Attach(nullptr));
}

TEST_F(SortPopup, ASecondPageGetsItsOwnPopupAndTheFirstKeepsIts) {
  app_.Host("<root><window name=\"one\" pos=\"0,0,@400,-0\"/><window name=\"two\" pos=\"400,0,@400,-0\"/></root>", 800,
            600);
  SWindow* one = app_.host().FindChildByName(u"one");
  SWindow* two = app_.host().FindChildByName(u"two");
  ASSERT_TRUE(controller_.Attach(one));
  SWindow* first = controller_.popup();
  // Attaching to the second page overwrites the handle of the first popup without destroying that
  // popup.
  ASSERT_TRUE(controller_.Attach(two));
  EXPECT_NE(controller_.popup(), first);
  EXPECT_EQ(controller_.popup()->GetParent(), two);
  EXPECT_EQ(first->GetParent(), one);  // only Detach removes a built popup
  EXPECT_EQ(one->GetChildrenCount(), 1u);
  // Detach knows only the current popup, so page two loses its child and page one keeps its own.
  controller_.Detach();
  EXPECT_EQ(two->GetChildrenCount(), 0u);
  EXPECT_EQ(one->GetChildrenCount(), 1u);
}

TEST_F(SortPopup, AnOlderPopupOutlivingItsControllerReachesNobody) {
  app_.Host("<root><window name=\"one\" pos=\"0,0,@400,-0\"/><window name=\"two\" pos=\"400,0,@400,-0\"/></root>", 800,
            600);
  SWindow* one = app_.host().FindChildByName(u"one");
  SWindow* two = app_.host().FindChildByName(u"two");
  SWindow* old_popup = nullptr;
  {
    // The inner scope ends the controller while `one` still holds a popup it built, whose buttons
    // were subscribed to it.
    NativeSortPopupController controller;
    controller.SetCommandHandler([this](const ReportCommandEvent& e) { events_.push_back(e.code); });
    ASSERT_TRUE(controller.Attach(one));
    old_popup = controller.popup();
    ASSERT_TRUE(controller.Open(two));
  }
  EXPECT_EQ(two->GetChildrenCount(), 0u);  // the current popup goes with its controller
  ASSERT_EQ(old_popup->GetParent(), one);
  SWindow* button = old_popup->FindChildByName(u"sort_name");
  SOUI::EventCmd e(button);
  // The destructor has unsubscribed from the older popup's buttons as well, so the event finds no
  // subscriber and nothing is recorded.
  EXPECT_FALSE(button->FireEvent(e));
  EXPECT_TRUE(events_.empty());
}

TEST_F(SortPopup, ChoicesRaiseTheirCodesAndKeepTheOtherHalfOfTheSort) {
  SWindow* page = Page(600);
  // The sort starts as size descending; each step below changes one half and checks that the other
  // stays.
  EXPECT_EQ(controller_.sort_key(), ReportSortKey::Size);
  EXPECT_TRUE(controller_.descending());
  ASSERT_TRUE(controller_.Open(page));
  EXPECT_TRUE(controller_.IsOpen());
  EXPECT_TRUE(controller_.popup()->IsVisible());
  ASSERT_TRUE(Click(Button(u"sort_name")));
  EXPECT_EQ(events_, (std::vector<uint32_t>{kSortPopupByName}));
  EXPECT_FALSE(controller_.IsOpen());
  EXPECT_FALSE(controller_.popup()->IsVisible());
  EXPECT_EQ(controller_.sort_key(), ReportSortKey::Name);
  EXPECT_TRUE(controller_.descending());  // a key choice keeps the direction

  // A button of the closed popup, as a late click would reach it: nothing raised or handled.
  SOUI::EventCmd late(Button(u"sort_size"));
  // OnItemClick swallows this click by stopping the bubbling, but leaves `handled` at 0, and the
  // subscriber itself returns false.
  EXPECT_FALSE(Button(u"sort_size")->FireEvent(late));
  EXPECT_EQ(late.handled, 0);
  EXPECT_FALSE(late.bubbleUp);
  EXPECT_EQ(events_.size(), 1u);
  EXPECT_EQ(controller_.sort_key(), ReportSortKey::Name);

  ASSERT_TRUE(controller_.Open(page));
  ASSERT_TRUE(Click(Button(u"sort_ascending")));
  EXPECT_EQ(events_, (std::vector<uint32_t>{kSortPopupByName, kSortPopupAscending}));
  EXPECT_EQ(controller_.sort_key(), ReportSortKey::Name);
  EXPECT_FALSE(controller_.descending());

  ASSERT_TRUE(controller_.Open(page));
  SOUI::EventCmd size(Button(u"sort_size"));
  // The subscriber returns false here too; the difference from the late click is that `handled`
  // was raised to 1.
  EXPECT_TRUE(Button(u"sort_size")->FireEvent(size));
  EXPECT_EQ(size.handled, 1);
  EXPECT_EQ(controller_.sort_key(), ReportSortKey::Size);
  // Still ascending from the previous choice, since picking a key leaves the direction alone.
  EXPECT_FALSE(controller_.descending());
  // Another widget's command is left to others.
  SOUI::EventCmd other(page->FindChildByName(u"button_sort"));
  EXPECT_FALSE(controller_.OnItemClick(&other));

  // The state operations without widgets.
  EXPECT_FALSE(controller_.SelectCommandIfOpen(kSortPopupDescending));  // closed
  // 2115 is one past the last code, so Apply refuses it and no event follows.
  EXPECT_FALSE(controller_.SelectCommand(2115));
  EXPECT_TRUE(controller_.SelectCommand(kSortPopupDescending));
  EXPECT_TRUE(controller_.descending());
  // The callback stored next refers to these locals and stays in the controller after the test
  // body; Detach, run by the destructor, drops it without calling it.
  int shown = 0, hidden = 0;
  ASSERT_TRUE(controller_.Open([] { return true; }, [&](bool v) { (v ? shown : hidden)++; }));
  // Open has called the callback once with true; this choice calls it once with false, which gives
  // one count each.
  EXPECT_TRUE(controller_.SelectCommandIfOpen(kSortPopupByName));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(hidden, 1);
  EXPECT_FALSE(controller_.Close());
  // With no popup reported, Open returns before it stores or runs the callback, so `shown` stays
  // at 1.
  EXPECT_FALSE(controller_.Open([] { return false; }, [&](bool) { ++shown; }));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(events_.back(), kSortPopupByName);
}

TEST_F(SortPopup, AnOutsideClickClosesButTheSortButtonDoesNot) {
  SWindow* page = Page(600);
  ASSERT_TRUE(controller_.Open(page));
  const SOUI::RECT popup = controller_.popup()->GetWindowRect();
  const SOUI::RECT toggle = page->FindChildByName(u"button_sort")->GetWindowRect();
  EXPECT_FALSE(controller_.HandleOutsideClick({popup.left + 5, popup.top + 5}));
  // The button lies above the popup, which starts at y 48. The point is therefore outside the
  // popup, and only the check for "button_sort" keeps it open.
  EXPECT_FALSE(controller_.HandleOutsideClick({toggle.left + 2, toggle.top + 2}));
  EXPECT_TRUE(controller_.IsOpen());
  // The right and bottom edges lie outside.
  EXPECT_TRUE(controller_.HandleOutsideClick({popup.right, popup.top + 5}));
  EXPECT_FALSE(controller_.IsOpen());
  EXPECT_FALSE(controller_.popup()->IsVisible());
  // The open state is tested before any rectangle, so a click anywhere is left alone once the
  // popup is closed.
  EXPECT_FALSE(controller_.HandleOutsideClick({5, 5}));  // already closed
  // Closing by an outside click is no choice and raises no command.
  EXPECT_TRUE(events_.empty());
}

TEST_F(SortPopup, APagesOwnMenuIsShownInPlaceAndStaysAfterDetach) {
  SWindow* page = Page(600,
                       "<window name=\"report_sort_menu\" pos=\"10,40,@148,@152\" show=\"0\" display=\"0\">"
                       "<button name=\"sort_name\" pos=\"0,0,-0,@32\"/></window>");
  SWindow* own = page->FindChildByName(u"report_sort_menu");
  const size_t children = page->GetChildrenCount();
  ASSERT_TRUE(controller_.Open(page));
  // The menu is found by its name inside the page, so nothing is built or inserted.
  EXPECT_EQ(controller_.popup(), own);
  EXPECT_TRUE(controller_.popup_from_layout());
  EXPECT_TRUE(own->IsVisible());
  // Both flags start at 0 in the layout above, so showing the menu has to switch both, and Close
  // has to switch both back.
  EXPECT_TRUE(own->IsDisplay());
  EXPECT_TRUE(controller_.Close());
  EXPECT_FALSE(own->IsVisible());
  EXPECT_FALSE(own->IsDisplay());
  // Its buttons are the page's: the controller does not listen to them.
  ASSERT_TRUE(controller_.Open(page));
  SOUI::EventCmd e(own->FindChildByName(u"sort_name"));
  own->FindChildByName(u"sort_name")->FireEvent(e);
  // Attach returns for such a menu before it reaches the subscriptions, so the choice raises
  // nothing although the button has a known name.
  EXPECT_TRUE(events_.empty());
  controller_.Detach();
  // Detach forgets the handles but destroys only popups it built, so the same widget is still in
  // the page.
  EXPECT_EQ(page->FindChildByName(u"report_sort_menu"), own);
  EXPECT_EQ(page->GetChildrenCount(), children);
  EXPECT_FALSE(controller_.IsOpen());
}

TEST_F(SortPopup, AMenuThatCannotBeBuiltLeavesNoChild) {
  // A provider in front of the program's whose "sort_popup" has no "window" element.
  platform::testing::TempTree folder;
  folder.Write("uires.idx", "<resource><LAYOUT><file name=\"sort_popup\" path=\"p.xml\"/></LAYOUT></resource>");
  // The root element is "page", so the lookup of "window" comes back empty and Attach gives up
  // before a widget is created or inserted.
  folder.Write("p.xml", "<page size=\"148,152\"><button name=\"sort_size\"/></page>");
  auto provider = SOUI::CAutoRefPtr<SOUI::SResProviderFiles>::Adopt(new SOUI::SResProviderFiles());
  ASSERT_TRUE(provider->Init(folder.root()));
  app_.app().AddResProvider(provider.get(), nullptr);
  SWindow* page = Page(600);
  const size_t children = page->GetChildrenCount();
  EXPECT_FALSE(controller_.Attach(page));
  // Open goes through Attach first, so it fails the same way and never reaches the visibility
  // callback.
  EXPECT_FALSE(controller_.Open(page));
  EXPECT_EQ(page->GetChildrenCount(), children);
  // The host handle is set before the layout is read; the failure path has to clear it again.
  EXPECT_EQ(controller_.host(), nullptr);
  EXPECT_EQ(controller_.popup(), nullptr);
  app_.app().RemoveResProvider(provider.get());
  // With the program's own layout again it builds.
  EXPECT_TRUE(controller_.Attach(page));
}

TEST_F(SortPopup, APageDestroyedWithItsPopupLeavesTheControllerSafe) {
  SWindow* page = Page(600);
  ASSERT_TRUE(controller_.Open(page));
  // The popup is a child of the page and goes with it. The controller is not told: its handles
  // merely stop resolving.
  app_.host().GetRoot()->DestroyChild(page);
  EXPECT_EQ(controller_.popup(), nullptr);
  // `open_` is still true here; it is the missing popup that makes this return false.
  EXPECT_FALSE(controller_.HandleOutsideClick({1, 1}));
  controller_.SetPopupVisible(true);
  // Besides dropping the stale handles, this clears the open state that the destroyed page left
  // set.
  controller_.Detach();  // nothing left to remove
  EXPECT_FALSE(controller_.IsOpen());
}

}  // namespace
}  // namespace sarnovel::report
