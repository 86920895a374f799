// The menu core's behaviour, one table of cases run over both menu families: the kit's menu
// ("menuRoot") and the program's ("menuRoot2"). What only one family does is tested beside it
// (kit/popup/smenuex_test.cc, app/ui/menu/smenuex2_test.cc).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app/ui/menu/smenuex2.h"
#include "app/ui/testing/theme_test_app.h"
#include "kit/core/xml_doc.h"
#include "kit/host/host_backend.h"
#include "kit/popup/smenuex.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/menu_driving.h"
#include "platform/win/input_state.h"
#include "platform/win/message_loop.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/test_window.h"
#include "platform/win/window.h"

// Each test loads a small menu from markup, queues steps on a script, starts the script and then
// tracks the menu. The tracking call blocks until the menu ends, so the steps run inside its loop,
// and what they drive or record is compared with the answer once it returns. Starting the script
// must therefore come before tracking. The type parameter supplies the menu class, the opposite
// class, the element names and the policy, so one body serves both families. The insertion test is
// the exception: it edits a menu that is never shown.
const KitResourceBundle* ui_menu_fixture();

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using sarnovel::platform::testing::TestWindow;
using testing::ClickItem;
using testing::HoverItem;
using testing::MenuOwner;
using testing::MenuScript;

// Compile-time traits read by the fixture and the tests. Other names the opposite family's menu,
// so a test can check that a run of one leaves the other's state alone.
struct KitFamily {
  using Menu = SMenuEx;
  using Other = SMenuEx2;
  static constexpr const char* kRoot = "menuRoot";
  static constexpr const char* kItem = "menuItem";
  static constexpr const char* kSep = "sep";
  static const MenuPolicy& Policy() { return kKitMenuPolicy; }
};

// Mirrors the kit's traits with Menu and Other swapped; the member names must match, since the
// tests use them through the type parameter.
struct ProgramFamily {
  using Menu = SMenuEx2;
  using Other = SMenuEx;
  static constexpr const char* kRoot = "menuRoot2";
  static constexpr const char* kItem = "menuItem2";
  static constexpr const char* kSep = "sep2";
  static const MenuPolicy& Policy() { return kProgramMenuPolicy; }
};

// Markup with ROOT, ITEM and SEP standing for the family's element names.
template <class Family>
std::string Markup(std::string text) {
  // Replacement is plain text and case-sensitive, labels included, so a label must not contain one
  // of the upper-case tokens. For the program's family "<ROOT><SEP/></ROOT>" becomes
  // "<menuRoot2><sep2/></menuRoot2>".
  for (auto [token, name] :
       {std::pair{"ROOT", Family::kRoot}, std::pair{"ITEM", Family::kItem}, std::pair{"SEP", Family::kSep}}) {
    // The search resumes at the start of the name just inserted, not after it. That ends because
    // no element name contains its own token: "menuRoot" does not match "ROOT". A name that did
    // would loop for ever.
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at))
      text.replace(at, std::string(token).size(), name);
  }
  return text;
}

// Three items 1, 4, 3 (hot keys T, U, F) of itemHeight 30.
constexpr const char* kCaption =
    "<ROOT itemHeight=\"30\" iconBarWidth=\"0\" textOffset=\"10\" minWidth=\"120\">"
    "<ITEM id=\"1\" hotKey=\"T\">Tutorial</ITEM><ITEM id=\"4\" hotKey=\"U\">Check for updates</ITEM>"
    "<ITEM id=\"3\" hotKey=\"F\">Feedback</ITEM></ROOT>";
// A separator at index 2 and the sub-menu 60 (61, disabled 62, 63) at index 3.
constexpr const char* kNested =
    "<ROOT itemHeight=\"30\" minWidth=\"120\"><ITEM id=\"1\" hotKey=\"T\">Tutorial</ITEM>"
    "<ITEM id=\"4\">Check for updates</ITEM><SEP/><ITEM id=\"60\" hotKey=\"L\">Language"
    "<ITEM id=\"61\">One</ITEM><ITEM id=\"62\" disable=\"1\">Two</ITEM><ITEM id=\"63\">Three</ITEM></ITEM>"
    "<ITEM id=\"3\">Feedback</ITEM></ROOT>";

using pw::testing::WindowRect;

template <class Family>
class MenuFamilies : public ::testing::Test {
 protected:
  using Menu = typename Family::Menu;
  // Input state and the monitor list live outside the fixture, so both are reset here, before any
  // menu is made, to keep one test's keys or screens from reaching the next.
  MenuFamilies() : app_(false) {
    pw::ResetInputStateForTesting();
    pw::SetMonitors({});
    app_.AddBundle(ui_menu_fixture());
  }
  // Pending messages are drained in the destructor's body, while app_ still exists; members are
  // destroyed only after the body ends.
  ~MenuFamilies() override {
    kit::test::RunUntilIdle();
    pw::SetMonitors({});
  }
  // Uses EXPECT and not ASSERT because gtest's fatal assertions need a function returning void. A
  // failed load is reported and the menu is still returned. The document dies on return, so the
  // menu must keep nothing that points into it.
  std::unique_ptr<Menu> Load(const char* text) {
    SXmlDoc doc;
    EXPECT_TRUE(doc.Load(Markup<Family>(text), "inline menu"));
    auto menu = std::make_unique<Menu>();
    EXPECT_TRUE(menu->LoadMenu(doc.doc().first_child()));
    return menu;
  }

  testing::ThemeTestApp app_;
};

using Families = ::testing::Types<KitFamily, ProgramFamily>;
// Each TYPED_TEST below is instantiated once per family. The fixture is then a dependent base
// class, which is why the bodies have to write this->Load.
TYPED_TEST_SUITE(MenuFamilies, Families);

// Runs each way of ending a menu twice, once with the choice returned and once with it sent to the
// owner, on a fresh menu, owner and second window each time, so that counts start from zero.
TYPED_TEST(MenuFamilies, TrackingEndsWithOneAnswerEachWay) {
  using Menu = typename TypeParam::Menu;
  struct Case {
    const char* name;
    std::function<void(Menu&, MenuOwner&, TestWindow&)> act;
    // 0 stands for a menu closed with nothing chosen, -1 for one ended from outside, as when the
    // foreground moves.
    int returned;     // with TPM_RETURNCMD
    // The same outcome as a command id: -1 arrives as 0xFFFF, its low 16 bits.
    WPARAM command;   // sent to the owner without it
    UINT other_gets;  // what the other window then receives (0: nothing)
    UINT owner_key;   // the key the owner then receives (0: none)
  };
  std::vector<Case> cases = {
      {"a click on item 4", [](Menu& m, MenuOwner&, TestWindow&) { ClickItem(m, 4); }, 4, 4, 0, 0},
      {"a click on another window of the program",
       [](Menu&, MenuOwner&, TestWindow& other) {
         // The 1 is the left button's key-state bit, and the point is in the other window's client
         // coordinates, x in the low word and y in the high word.
         pw::PostMessageW(other.hwnd(), pw::WM_LBUTTONDOWN, 1, pw::MAKELPARAM(5, 5));
       },
       0, 0, pw::WM_LBUTTONDOWN, 0},
      {"a right click there",
       [](Menu&, MenuOwner&, TestWindow& other) {
         pw::PostMessageW(other.hwnd(), pw::WM_RBUTTONDOWN, 2, pw::MAKELPARAM(5, 5));
       },
       0, 0, pw::WM_RBUTTONDOWN, 0},
      {"alt", [](Menu&, MenuOwner& o, TestWindow&) { pw::PostMessageW(o.m_hWnd, pw::WM_SYSKEYDOWN, pw::VK_MENU, 0); },
       0, 0, 0, pw::VK_MENU},
      {"escape", [](Menu&, MenuOwner& o, TestWindow&) { pw::PostMessageW(o.m_hWnd, pw::WM_KEYDOWN, pw::VK_ESCAPE, 0); },
       0, 0, 0, pw::VK_ESCAPE},
      {"the foreground moves to another window",
       [](Menu&, MenuOwner&, TestWindow& other) { pw::SetForegroundWindow(other.hwnd()); }, -1, 0xFFFF, 0, 0},
      {"the hot key t of item T",
       [](Menu&, MenuOwner& o, TestWindow&) { pw::PostMessageW(o.m_hWnd, pw::WM_KEYDOWN, 't', 0); }, 1, 1, 0, 't'},
  };
  // Only a policy with this flag closes the top menu on Left, so the case is added at run time and
  // not listed in the table.
  if (TypeParam::Policy().left_ends_top) {
    cases.push_back(
        {"left on the top menu",
         [](Menu&, MenuOwner& o, TestWindow&) { pw::PostMessageW(o.m_hWnd, pw::WM_KEYDOWN, pw::VK_LEFT, 0); }, 0, 0, 0,
         pw::VK_LEFT});
  }
  for (const Case& c : cases) {
    for (UINT flags : {0u, TPM_RETURNCMD}) {
      SCOPED_TRACE(std::string(c.name) + (flags ? " returncmd" : " command"));
      TestWindow other(pw::WS_POPUP | pw::WS_VISIBLE, 0, nullptr, u"other", {600, 600, 700, 700});
      auto menu = this->Load(kCaption);
      MenuOwner owner;
      MenuScript script;
      // The step captures by reference, which is sound because tracking returns before the menu,
      // the owner or the other window goes out of scope.
      script.Then([&] {
        EXPECT_TRUE(pw::IsWindowVisible(menu->GetHwnd()));
        EXPECT_EQ(pw::GetForegroundWindow(), owner.m_hWnd);
        EXPECT_TRUE(Menu::IsMenuRunning());
        EXPECT_FALSE(TypeParam::Other::IsMenuRunning()) << "no state shared with the other family";
        EXPECT_TRUE(IsAnyMenuRunning()) << "the backend sees the run";
        c.act(*menu, owner, other);
      });
      script.Start();
      const int answer = menu->TrackPopupMenu(flags, 200, 300, owner.m_hWnd);
      EXPECT_EQ(script.ran(), 1u);
      // The log is cleared after the menu has ended and before the queue is drained. The counts
      // below therefore cover only what arrives afterwards, which shows the press was left for its
      // window and not delivered while the menu ran.
      other.ClearLog();
      kit::test::RunUntilIdle();
      EXPECT_FALSE(pw::IsWindowVisible(menu->GetHwnd()));
      EXPECT_FALSE(Menu::IsMenuRunning());
      EXPECT_FALSE(IsAnyMenuRunning());
      if (flags) {
        EXPECT_EQ(answer, c.returned);
        EXPECT_TRUE(owner.commands.empty());
      } else {
        // Without TPM_RETURNCMD the return value only reports success, so it is 1 even when
        // nothing was chosen. The owner still gets exactly one command: {4} for the click on item
        // 4, {0} for Escape.
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(owner.commands, std::vector<WPARAM>{c.command});
      }
      // Both buttons are summed, so a stray press of the other kind fails the case too.
      EXPECT_EQ(other.Count(pw::WM_LBUTTONDOWN) + other.Count(pw::WM_RBUTTONDOWN), c.other_gets ? 1 : 0);
      if (c.other_gets) {
        EXPECT_EQ(other.Count(c.other_gets), 1) << "the click reaches its window afterwards";
      }
      if (c.owner_key) {
        EXPECT_EQ(owner.keys, std::vector<UINT>{c.owner_key});
      }
      // The single level is announced once, with 0 as its index since it has no parent item.
      ASSERT_EQ(owner.popups.size(), 1u);
      EXPECT_EQ(owner.popups[0].second, 0);
      const RECT r = WindowRect(menu->GetHwnd());
      EXPECT_EQ(r.left, 200);
      EXPECT_EQ(r.top, 300);
      EXPECT_EQ(r.bottom - r.top, 90) << "three items of itemHeight 30";
    }
  }
}

// Traffic of the program's own that is not input (a posted application message, a thread
// message) passes under a tracked menu and leaves it open.
TYPED_TEST(MenuFamilies, UnrelatedPostedMessagesLeaveTheMenuOpen) {
  auto menu = this->Load(kCaption);
  MenuOwner owner;
  MenuScript script;
  script
      .Then([&] {
        // The first message has a window to go to; the next has none and sits in the thread's
        // queue, so the loop must cope with both kinds.
        pw::PostMessageW(owner.m_hWnd, pw::WM_APP + 9, 0, 0);
        pw::PostMessageW(nullptr, pw::WM_NULL, 0, 0);
      })
      .Then([&] {
        EXPECT_TRUE(pw::IsWindowVisible(menu->GetHwnd())) << "still open";
        EXPECT_TRUE(TypeParam::Menu::IsMenuRunning());
        ClickItem(*menu, 4);
      });
  script.Start();
  EXPECT_EQ(menu->TrackPopupMenu(TPM_RETURNCMD, 200, 300, owner.m_hWnd), 4);
  // Nothing in the first step ends the menu, so a count of 2 confirms that the loop went on to the
  // second.
  EXPECT_EQ(script.ran(), 2u);
  EXPECT_FALSE(pw::IsWindowVisible(menu->GetHwnd()));
}

// The menu's loop takes the quit message off the queue. Unless it posts it again, the program's
// own loop would not learn that it should end.
TYPED_TEST(MenuFamilies, AQuitEndsTheMenuAndIsPostedAgain) {
  auto menu = this->Load(kCaption);
  MenuOwner owner;
  MenuScript script;
  script.Then([] { pw::PostQuitMessage(7); });
  script.Start();
  EXPECT_EQ(menu->TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd), -1);
  MSG msg;
  // Messages ahead of the quit are removed and dropped without being dispatched. An empty queue
  // also stops the loop, so a missing quit fails the assertion instead of hanging, and msg is read
  // only after that assertion.
  bool quit = false;
  while (!quit && pw::PeekMessageW(&msg, nullptr, 0, 0, pw::PM_REMOVE)) quit = msg.message == pw::WM_QUIT;
  ASSERT_TRUE(quit);
  EXPECT_EQ(msg.wParam, 7u);
}

// The top level of kNested runs 1, 4, separator, 60, 3, and the keys step over the separator. Five
// Downs visit 1, 4, 60, 3 and then 1 again; two Ups from nothing visit 3 and then 60.
TYPED_TEST(MenuFamilies, KeysWrapOpenSubMenusCloseThemOneAtATimeAndMatchHotKeys) {
  struct Case {
    const char* name;
    // Right lands on 61 by itself, so a following Down skips the disabled 62 and reaches 63. The
    // hot key L opens the same sub-menu with nothing current, so there the Down is what reaches
    // 61.
    std::vector<UINT> keys;
    int returned;
    // 0 also turns off the sub-menu check, and is used where no item need be current yet, as when
    // 't' is both the first and the last key.
    int current_before_last;  // id of the top level's current item before the last key (0: any)
    bool sub_shown_before_last;
  } cases[] = {
      {"down then up wraps to the last", {pw::VK_DOWN, pw::VK_UP, pw::VK_RETURN}, 3, 3, false},
      {"down past the end wraps to the first",
       {pw::VK_DOWN, pw::VK_DOWN, pw::VK_DOWN, pw::VK_DOWN, pw::VK_DOWN, pw::VK_RETURN},
       1,
       1,
       false},
      {"up from nothing starts at the last", {pw::VK_UP, pw::VK_RETURN}, 3, 3, false},
      {"right opens the sub-menu on its first item", {pw::VK_UP, pw::VK_UP, pw::VK_RIGHT, pw::VK_RETURN}, 61, 60, true},
      {"down in the sub-menu skips the disabled item",
       {pw::VK_UP, pw::VK_UP, pw::VK_RIGHT, pw::VK_DOWN, pw::VK_RETURN},
       63,
       60,
       true},
      {"escape in the sub-menu closes only it",
       {pw::VK_UP, pw::VK_UP, pw::VK_RIGHT, pw::VK_ESCAPE, pw::VK_UP, pw::VK_RETURN},
       4,
       4,
       false},
      {"left in the sub-menu closes only it",
       {pw::VK_UP, pw::VK_UP, pw::VK_RIGHT, pw::VK_DOWN, pw::VK_LEFT, pw::VK_UP, pw::VK_RETURN},
       4,
       4,
       false},
      {"an upper-case hot key opens a sub-menu", {'L', pw::VK_DOWN, pw::VK_RETURN}, 61, 60, true},
      {"a lower-case key matches an upper-case hot key", {'t'}, 1, 0, false},
      {"no such hot key, then escape", {'Z', pw::VK_ESCAPE}, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto menu = this->Load(kNested);
    auto* sub = menu->GetSubMenu(60);
    ASSERT_NE(sub, nullptr);
    MenuOwner owner;
    MenuScript script;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      // i is copied because the step runs during tracking, after this loop has ended; c, menu and
      // sub are still alive then and can be taken by reference.
      script.Then([&, i] {
        // Checked just before the last key is posted, so it sees the effect of all the earlier
        // ones. In the Escape case that is 4 current with the sub-menu hidden.
        if (i + 1 == c.keys.size() && c.current_before_last) {
          ASSERT_NE(menu->GetCurrentItem(), nullptr);
          EXPECT_EQ(menu->GetCurrentItem()->GetID(), c.current_before_last);
          EXPECT_EQ(pw::IsWindowVisible(sub->GetHwnd()) != 0, c.sub_shown_before_last);
        }
        pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, c.keys[i], 0);
      });
    }
    script.Start();
    EXPECT_EQ(menu->TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd), c.returned);
    EXPECT_FALSE(pw::IsWindowVisible(sub->GetHwnd()));
  }
}

// Filters belong to a message loop, so the menu has to be tracked from inside loop.Run(). A
// message-only window does that: its handler tracks the menu, and the outer loop waits until the
// handler returns.
TYPED_TEST(MenuFamilies, TheLoopsFiltersSeeTheMenusMessagesFirstAndMayEatThem) {
  // A filter of the loop the menu runs in eats the hot key 'F'; Escape still gets through.
  struct EatF : pw::MessageFilter {
    int seen = 0;
    bool PreTranslateMessage(MSG* msg) override {
      ++seen;
      return msg->message == pw::WM_KEYDOWN && msg->wParam == 'F';
    }
  } filter;
  pw::MessageLoop loop;
  // The loop is given a pointer; the filter is declared before the loop and so outlives it.
  loop.AddMessageFilter(&filter);
  auto menu = this->Load(kCaption);
  MenuOwner owner;
  MenuScript script;
  script.Then([&] { pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, 'F', 0); }).Then([&] {
    pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_ESCAPE, 0);
  });
  // A value no expected outcome uses, so a run that never took place cannot pass for a cancelled
  // menu.
  int answer = 99;
  struct Runner : CSimpleWnd {
    std::function<void()> run;
    bool ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result) override {
      if (msg != pw::WM_APP + 3) return false;
      run();
      result = 0;
      return true;
    }
  } runner;
  runner.Create(u"", 0, 0, 0, 0, 0, 0, pw::HWND_MESSAGE);
  runner.run = [&] {
    script.Start();
    answer = menu->TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd);
    // Ends the outer loop once the menu is done; without it loop.Run() below would not return.
    loop.Quit();
  };
  // Posted, not sent, so that it is handled once the loop runs and the menu starts under the
  // loop's filters.
  runner.PostMessage(pw::WM_APP + 3);
  loop.Run();
  EXPECT_EQ(answer, 0) << "the eaten hot key chose nothing";
  // Only Escape reached the owner: the eaten F was neither matched as a hot key nor passed on.
  EXPECT_TRUE(owner.keys == std::vector<UINT>{pw::VK_ESCAPE});
  EXPECT_GE(filter.seen, 3);
}

TYPED_TEST(MenuFamilies, HoveringAPopupItemOpensItsSubMenuAfter500MsOnlyAndEachLevelIsAnnouncedOnce) {
  // Time moves only when a step advances it, which makes the 499 and 500 ms edges exact.
  kit::test::FakeClockScope clock;
  auto menu = this->Load(kNested);
  auto* sub = menu->GetSubMenu(60);
  ASSERT_NE(sub, nullptr);
  MenuOwner owner;
  MenuScript script;
  script.Then([&] { HoverItem(*menu, 60); })
      .Then([&] {
        clock.clock().Advance(499);
        HoverItem(*menu, 4);  // left before the delay
      })
      .Then([&] { clock.clock().Advance(600); })
      .Then([&] {
        // 1099 ms have passed since the first hover on 60, yet the sub-menu is closed: moving to
        // item 4 cancelled the delay, and the next hover starts a new one.
        EXPECT_FALSE(pw::IsWindowVisible(sub->GetHwnd()));
        HoverItem(*menu, 60);
      })
      .Then([&] {
        script.paused = true;  // the next step comes with the sub-menu's opening
        clock.clock().Advance(500);
      })
      .Then([&] {
        script.paused = false;
        EXPECT_TRUE(pw::IsWindowVisible(sub->GetHwnd()));
        EXPECT_EQ(menu->GetCurrentItem(), menu->GetMenuItem(60));
        const RECT level = WindowRect(menu->GetHwnd()), r = WindowRect(sub->GetHwnd());
        EXPECT_EQ(r.left, level.right);
        // The item's rectangle is relative to its menu window, so the level's screen top is added
        // to line the sub-menu up with its row.
        EXPECT_EQ(r.top, level.top + menu->GetMenuItem(60)->GetWindowRect().top);
        HoverItem(*menu, 1);  // any other item closes it
      })
      .Then([&] {
        EXPECT_FALSE(pw::IsWindowVisible(sub->GetHwnd()));
        ClickItem(*menu, 60);  // a click opens it at once
      })
      .Then([&] {
        EXPECT_TRUE(pw::IsWindowVisible(sub->GetHwnd()));
        ClickItem(*sub, 62);  // disabled: nothing
      })
      .Then([&] { ClickItem(*sub, 63); });
  // The second announcement is the sub-menu's. It resumes the script paused above, so the next
  // step cannot run before the sub-menu opens.
  owner.on_popup = [&] {
    if (owner.popups.size() == 2) script.Resume();
  };
  script.Start();
  EXPECT_EQ(menu->TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd), 63);
  // The sub-menu opened twice, by hovering and then by clicking, but was announced only the first
  // time.
  ASSERT_EQ(owner.popups.size(), 2u) << "once per level";
  EXPECT_EQ(owner.popups[0], (std::pair<WPARAM, LPARAM>{reinterpret_cast<WPARAM>(menu.get()), 0}));
  // The index is 3 because the separator counts: 1, 4, separator, 60.
  EXPECT_EQ(owner.popups[1], (std::pair<WPARAM, LPARAM>{reinterpret_cast<WPARAM>(sub), 3}))
      << "the item's index among its siblings";
}

TYPED_TEST(MenuFamilies, EachLevelIsOwnedWhileItShowsAndTheTopLevelGivesItsOwnerBack) {
  // Owned, a translucent level is composed over the windows beneath it when no compositor runs
  // (an unowned caption menu lost its frame's shadow and had no edge on a white page).
  auto menu = this->Load(kNested);
  auto* sub = menu->GetSubMenu(60);
  ASSERT_NE(sub, nullptr);
  TestWindow main(pw::WS_POPUP | pw::WS_VISIBLE, 0, nullptr, u"main", {0, 0, 800, 600});
  MenuScript script;
  script
      .Then([&] {
        EXPECT_EQ(pw::GetWindow(menu->GetHwnd(), pw::GW_OWNER), main.hwnd());
        ClickItem(*menu, 60);
      })
      .Then([&] {
        // Ownership forms a chain, main window to top level to sub-menu, each level owned by the
        // one that opened it.
        EXPECT_EQ(pw::GetWindow(sub->GetHwnd(), pw::GW_OWNER), menu->GetHwnd());
        ClickItem(*sub, 61);
      });
  script.Start();
  EXPECT_EQ(menu->TrackPopupMenu(TPM_RETURNCMD, 10, 10, main.hwnd()), 61);
  EXPECT_EQ(script.ran(), 2u);
  EXPECT_EQ(pw::GetWindow(menu->GetHwnd(), pw::GW_OWNER), nullptr) << "given back when the run ends";
}

// The inner menu is tracked from a step of the outer one's loop. It joins the existing run, so its
// own owner and its scale of 150 are ignored.
TYPED_TEST(MenuFamilies, ANestedTrackSharesTheRunAndKeepsTheFirstOwner) {
  using Menu = typename TypeParam::Menu;
  auto outer = this->Load(kCaption);
  auto inner = this->Load(kNested);
  MenuOwner first, second;
  MenuScript script;
  int nested_answer = 99;
  MenuRun* outer_run = nullptr;
  MenuRun* inner_run = nullptr;
  MenuScript inner_script;
  inner_script.Then([&] {
    inner_run = MenuRun::Current(TypeParam::Policy());
    // Read while both menus are open; the run's contents are looked at only here, inside the loop.
    EXPECT_EQ(inner_run->stack.size(), 2u);
    EXPECT_EQ(inner_run->stack.front(), inner.get()) << "innermost first";
    ClickItem(*inner, 4);
  });
  script.Then([&] {
    outer_run = MenuRun::Current(TypeParam::Policy());
    inner_script.Start();
    nested_answer = inner->TrackPopupMenu(0, 300, 10, second.m_hWnd, 150);
  });
  script.Start();
  const int outer_answer = outer->TrackPopupMenu(TPM_RETURNCMD, 10, 10, first.m_hWnd);
  EXPECT_EQ(nested_answer, 1);
  // Only the addresses are compared, since the run has ended by now and must not be dereferenced.
  EXPECT_EQ(outer_run, inner_run);
  EXPECT_EQ(first.commands, std::vector<WPARAM>{4}) << "the first call's owner";
  EXPECT_TRUE(second.commands.empty());
  // The outer call returns 4 although the click was on the inner menu, because both calls share
  // one result.
  EXPECT_EQ(outer_answer, 4) << "the shared exit ends the outer run too";
  EXPECT_EQ(inner->GetScale(), 100) << "the first call's scale";
  EXPECT_FALSE(Menu::IsMenuRunning());
}

// A menu of each family open at once: each run keeps its own state, and the backend counts a
// menu running until the last one ends.
TYPED_TEST(MenuFamilies, RunsOfTheTwoFamiliesKeepTheirOwnState) {
  using Other = typename TypeParam::Other;
  auto mine = this->Load(kCaption);
  Other other;
  SXmlDoc doc;
  // Load and Markup work for the family under test, so the opposite family's markup is spelled out
  // and picked by type.
  const bool kit_is_other = std::is_same_v<Other, SMenuEx>;
  ASSERT_TRUE(doc.Load(kit_is_other ? "<menuRoot><menuItem id=\"9\">nine</menuItem></menuRoot>"
                                    : "<menuRoot2><menuItem2 id=\"9\">nine</menuItem2></menuRoot2>",
                       "inline menu"));
  ASSERT_TRUE(other.LoadMenu(doc.doc().first_child()));
  MenuOwner first;
  MenuScript outer_script, inner_script;
  int inner_answer = 99;
  bool running_inside = false, mine_running_inside = false;
  inner_script.Then([&] {
    running_inside = Other::IsMenuRunning();
    mine_running_inside = TypeParam::Menu::IsMenuRunning();
    ClickItem(other, 9);
  });
  outer_script.Then([&] {
    inner_script.Start();
    // The same owner: another would take the foreground, which ends the outer run.
    inner_answer = other.TrackPopupMenu(TPM_RETURNCMD, 300, 10, first.m_hWnd);
    // The inner run has ended by this point, and its end must not clear the state of the outer
    // one.
    EXPECT_TRUE(IsAnyMenuRunning()) << "this family's menu still runs";
    ClickItem(*mine, 3);
  });
  outer_script.Start();
  EXPECT_EQ(mine->TrackPopupMenu(TPM_RETURNCMD, 10, 10, first.m_hWnd), 3);
  EXPECT_EQ(inner_answer, 9) << "the other family's choice is its own";
  EXPECT_TRUE(running_inside);
  EXPECT_TRUE(mine_running_inside);
  EXPECT_FALSE(IsAnyMenuRunning());
}

TYPED_TEST(MenuFamilies, InsertionKeepsOrderPopupItemsGetSubMenusAndRadioRangesCheckOne) {
  auto menu = this->Load("<ROOT itemHeight=\"30\" minWidth=\"120\"/>");
  menu->AppendMenu(MF_STRING, 41, u"hide");
  menu->AppendMenu(MF_STRING, 43, u"exit");
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(menu->AppendMenu(MF_STRING, 100 + i, u"item " + std::u16string(1, u'a' + i)));
  // Checked before the insertions below, which move item 107 from index 9 to 11; the mark has to
  // travel with the item and not stay at the index.
  ASSERT_TRUE(menu->CheckMenuItem(107, MF_CHECKED));
  ASSERT_TRUE(menu->InsertMenu(43, MF_POPUP, 50, u"language"));  // before 43
  ASSERT_TRUE(menu->InsertMenu(0, MF_BYPOSITION | MF_SEPARATOR, 0, u""));
  // 2 first items, 20 in the loop, the pop-up item and the separator make 24.
  ASSERT_EQ(menu->GetMenuItemCount(), 24u);
  std::vector<int> ids;
  for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) ids.push_back(menu->GetMenuItem(i, MF_BYPOSITION)->GetID());
  // The separator goes in at position 0 with id 0, and 50 lands before 43 because without
  // MF_BYPOSITION the first argument is an item's id.
  std::vector<int> expected{0, 41, 50, 43};
  for (int i = 0; i < 20; ++i) expected.push_back(100 + i);
  EXPECT_EQ(ids, expected);
  EXPECT_TRUE(menu->GetMenuItem(0, MF_BYPOSITION)->IsSeparator());
  for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) {
    auto* item = menu->GetMenuItem(i, MF_BYPOSITION);
    EXPECT_EQ(item->IsItemChecked(), item->GetID() == 107) << item->GetID();
  }
  auto* sub = menu->GetSubMenu(50);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetMenuItemCount(), 0u);
  EXPECT_EQ(sub->GetMenuRoot()->item_height, menu->GetMenuRoot()->item_height) << "the parent's look";
  ASSERT_TRUE(sub->AppendMenu(MF_CHECKED, 2052, u"中文"));
  EXPECT_TRUE(sub->GetMenuItem(2052)->IsItemChecked());
  EXPECT_EQ(menu->GetMenuItem(2052), nullptr) << "items by id stay on their own level";
  EXPECT_EQ(menu->GetSubMenu(41), nullptr);
  EXPECT_TRUE(menu->DeleteMenu(107, MF_BYCOMMAND));
  EXPECT_EQ(menu->GetMenuItem(107), nullptr);

  // Radio ranges, in either order; a choice outside the range or a missing item changes nothing.
  EXPECT_FALSE(menu->CheckMenuRadioItem(110, 112, 119, MF_BYCOMMAND));
  EXPECT_FALSE(menu->CheckMenuRadioItem(110, 999, 111, MF_BYCOMMAND));
  // Item 110 was in both refused ranges, so this shows that a refused call changes nothing, not
  // even part of its range.
  EXPECT_FALSE(menu->GetMenuItem(110)->IsRadio());
  ASSERT_TRUE(menu->CheckMenuRadioItem(112, 110, 111, MF_BYCOMMAND));
  for (int id : {110, 111, 112}) {
    EXPECT_TRUE(menu->GetMenuItem(id)->IsRadio()) << id;
    EXPECT_EQ(menu->GetMenuItem(id)->IsItemChecked(), id == 111) << id;
  }
  // 113 lies just past the range, so the upper bound is inclusive and stops at 112.
  EXPECT_FALSE(menu->GetMenuItem(113)->IsRadio());
  menu->SetContextHelpId(77);
  EXPECT_EQ(menu->GetContextHelpId(), 77);
}

// A button placed among the items is not a menu item, so a click on it chooses nothing. Its event
// goes to the owner as UM_MENUEVENT, and the owner decides whether the menu ends.
TYPED_TEST(MenuFamilies, EventsOfOtherWidgetsOnALevelReachTheOwner) {
  using Menu = typename TypeParam::Menu;
  auto menu = this->Load(
      "<ROOT contextHelpId=\"9\"><ITEM id=\"5\">five</ITEM>"
      "<button name=\"extra\" id=\"77\" height=\"26\">extra</button></ROOT>");
  EXPECT_EQ(menu->GetContextHelpId(), 9);
  struct EventOwner : MenuOwner {
    std::vector<int> event_ids;
    bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
      if (msg == UM_MENUEVENT) {
        auto* e = reinterpret_cast<EventArgs*>(lparam);
        // Other kinds of event may arrive by the same message, so only the click's command is
        // recorded.
        if (e->id == EVT_CMD) {
          event_ids.push_back(e->idFrom);
          // Without this the menu would stay open after the button's click and tracking would not
          // return; the 0 is the answer checked below.
          Menu::EndMenu(0);
        }
        return true;
      }
      // The rest goes to the base owner, which keeps its usual handling of the menu's messages.
      return MenuOwner::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
    }
  } owner;
  MenuScript script;
  script.Then([&] {
    SWindow* extra = menu->FindChildByName(u"extra");
    ASSERT_NE(extra, nullptr);
    testing::ClickAt(menu->GetHwnd(), testing::CenterOf(extra));
  });
  script.Start();
  EXPECT_EQ(menu->TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd), 0);
  EXPECT_EQ(owner.event_ids, std::vector<int>{77});
}

}  // namespace
}  // namespace SOUI
