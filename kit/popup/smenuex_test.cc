#include "kit/popup/smenuex.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kit/core/xml_doc.h"
#include "kit/popup/simple_wnd.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "kit/testing/test_pixels.h"
#include "platform/win/input_state.h"
#include "platform/win/message_loop.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/test_window.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using sarnovel::platform::testing::TestWindow;
using testing::BlueOf;
using testing::GreenOf;
using testing::RedOf;

constexpr UINT kStep = pw::WM_APP + 1;

// The tray's hidden owner: records the commands and menu openings it is sent.
class Owner : public CSimpleWnd {
 public:
  Owner() { Create(u"owner", 0, 0, 0, 0, 0, 0, pw::HWND_MESSAGE); }
  std::vector<WPARAM> commands;
  std::vector<LPARAM> popups;  // lParam of each WM_INITMENUPOPUP
  std::vector<UINT> keys;
  std::function<void()> on_popup;

 protected:
  bool ProcessWindowMessage(HWND, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    result = 0;
    if (msg == pw::WM_COMMAND) commands.push_back(wparam);
    if (msg == pw::WM_INITMENUPOPUP) {
      popups.push_back(lparam);
      if (on_popup) on_popup();
    }
    if (msg == pw::WM_SYSKEYDOWN || msg == pw::WM_KEYDOWN) keys.push_back(static_cast<UINT>(wparam));
    return msg == pw::WM_COMMAND || msg == pw::WM_INITMENUPOPUP;
  }
};

// Steps run one after another from inside the menu's loop, each posted once the one before it
// has run, so every step sees what the messages posted by the previous one did.
class Script : public CSimpleWnd {
 public:
  Script() { Create(u"", 0, 0, 0, 0, 0, 0, pw::HWND_MESSAGE); }
  Script& Then(std::function<void()> step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  void Start() { PostMessage(kStep, 0); }
  // Posts the step after the current one (for a step that ends with no message of its own).
  void Resume() { PostMessage(kStep, next_); }
  size_t ran() const { return next_; }

 protected:
  bool ProcessWindowMessage(HWND, UINT msg, WPARAM wparam, LPARAM, LRESULT& result) override {
    if (msg != kStep || wparam >= steps_.size() || wparam != next_) return false;
    result = 0;
    ++next_;
    steps_[wparam]();
    if (!paused_ && next_ < steps_.size()) PostMessage(kStep, next_);
    return true;
  }

 public:
  bool paused_ = false;

 private:
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
};

POINT CenterOf(SMenuExItem* item) {
  const RECT r = item->GetWindowRect();
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}
LPARAM At(POINT p) { return pw::MAKELPARAM(static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y)); }

void Hover(SMenuEx& menu, int id) {
  pw::PostMessageW(menu.GetHwnd(), pw::WM_MOUSEMOVE, 0, At(CenterOf(menu.GetMenuItem(id))));
}
void Click(SMenuEx& menu, int id) {
  const LPARAM at = At(CenterOf(menu.GetMenuItem(id)));
  pw::PostMessageW(menu.GetHwnd(), pw::WM_MOUSEMOVE, 0, at);
  pw::PostMessageW(menu.GetHwnd(), pw::WM_LBUTTONDOWN, 1, at);
  pw::PostMessageW(menu.GetHwnd(), pw::WM_LBUTTONUP, 0, at);
}

class Menus : public ::testing::Test {
 protected:
  Menus() {
    pw::ResetInputStateForTesting();
    pw::SetMonitors({});
  }
  ~Menus() override {
    kit::test::RunUntilIdle();
    pw::SetMonitors({});
  }
  // The tray menu of the program: an empty "menuRoot" plus 41 and 43.
  std::unique_ptr<SMenuEx> TrayMenu() {
    auto menu = std::make_unique<SMenuEx>();
    EXPECT_TRUE(menu->LoadMenu(u"SMENUEX:menu_tray"));
    menu->AppendMenu(MF_STRING, 41, u"隐藏主窗口");
    menu->AppendMenu(MF_STRING, 43, u"退出程序");
    return menu;
  }
  testing::TestApp app;
};

TEST_F(Menus, TheTrayMenuStaysOpenUntilAClickAndAnswersBothWays) {
  for (UINT flags : {0u, TPM_RETURNCMD}) {
    SCOPED_TRACE(flags);
    auto menu = TrayMenu();
    Owner owner;
    Script script;
    script
        .Then([&] {
          EXPECT_TRUE(pw::IsWindowVisible(menu->GetHwnd()));
          EXPECT_EQ(pw::GetForegroundWindow(), owner.m_hWnd);
          pw::PostMessageW(owner.m_hWnd, pw::WM_APP + 9, 0, 0);  // unrelated traffic
          pw::PostMessageW(nullptr, pw::WM_NULL, 0, 0);
        })
        .Then([&] {
          EXPECT_TRUE(pw::IsWindowVisible(menu->GetHwnd())) << "still open";
          Click(*menu, 43);
        });
    script.Start();
    const int answer = menu->TrackPopupMenu(flags, 200, 300, owner.m_hWnd);
    EXPECT_EQ(script.ran(), 2u);
    EXPECT_FALSE(pw::IsWindowVisible(menu->GetHwnd()));
    EXPECT_FALSE(SMenuEx::IsMenuRunning());
    if (flags == TPM_RETURNCMD) {
      EXPECT_EQ(answer, 43);
      EXPECT_TRUE(owner.commands.empty());
    } else {
      EXPECT_EQ(answer, 1);
      EXPECT_EQ(owner.commands, std::vector<WPARAM>{43});
    }
    RECT r{};
    pw::GetWindowRect(menu->GetHwnd(), &r);
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.top, 300);
    EXPECT_EQ(r.right - r.left, 120) << "minWidth";
    EXPECT_EQ(r.bottom - r.top, 60) << "two items of itemHeight 30";
    EXPECT_EQ(owner.popups, std::vector<LPARAM>{0});
  }
}

TEST_F(Menus, DismissalsEndTheMenuAndLeaveTheirMessage) {
  struct Case {
    const char* name;
    std::function<void(Owner&, TestWindow&)> act;
    int returned;     // with TPM_RETURNCMD
    WPARAM command;   // sent without it
    UINT other_gets;  // the message the other window then receives (0: none)
    UINT owner_key;   // the key the owner then receives (0: none)
  } cases[] = {
      {"outside click",
       [](Owner&, TestWindow& other) { pw::PostMessageW(other.hwnd(), pw::WM_LBUTTONDOWN, 1, pw::MAKELPARAM(5, 5)); },
       0, 0, pw::WM_LBUTTONDOWN, 0},
      {"right click outside",
       [](Owner&, TestWindow& other) { pw::PostMessageW(other.hwnd(), pw::WM_RBUTTONDOWN, 2, pw::MAKELPARAM(5, 5)); },
       0, 0, pw::WM_RBUTTONDOWN, 0},
      {"alt", [](Owner& o, TestWindow&) { pw::PostMessageW(o.m_hWnd, pw::WM_SYSKEYDOWN, pw::VK_MENU, 0); }, 0, 0, 0,
       pw::VK_MENU},
      {"escape", [](Owner& o, TestWindow&) { pw::PostMessageW(o.m_hWnd, pw::WM_KEYDOWN, pw::VK_ESCAPE, 0); }, 0, 0, 0,
       pw::VK_ESCAPE},
      {"another window activated", [](Owner&, TestWindow& other) { pw::SetForegroundWindow(other.hwnd()); }, -1, 0xFFFF,
       0, 0},
  };
  for (const Case& c : cases) {
    for (UINT flags : {0u, TPM_RETURNCMD}) {
      SCOPED_TRACE(std::string(c.name) + (flags ? " returncmd" : " command"));
      TestWindow other(pw::WS_POPUP | pw::WS_VISIBLE, 0, nullptr, u"other", {600, 600, 700, 700});
      auto menu = TrayMenu();
      Owner owner;
      Script script;
      script.Then([&] { c.act(owner, other); });
      script.Start();
      const int answer = menu->TrackPopupMenu(flags, 10, 10, owner.m_hWnd);
      other.ClearLog();
      kit::test::RunUntilIdle();
      if (flags) {
        EXPECT_EQ(answer, c.returned);
        EXPECT_TRUE(owner.commands.empty());
      } else {
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(owner.commands, std::vector<WPARAM>{c.command});
      }
      EXPECT_FALSE(pw::IsWindowVisible(menu->GetHwnd()));
      if (c.other_gets) {
        EXPECT_EQ(other.Count(c.other_gets), 1) << "the click reaches its window afterwards";
      }
      if (c.owner_key) {
        EXPECT_EQ(owner.keys, std::vector<UINT>{c.owner_key});
      }
    }
  }
}

TEST_F(Menus, AQuitEndsTheMenuAndReachesTheLoopBelow) {
  auto menu = TrayMenu();
  Owner owner;
  Script script;
  script.Then([] { pw::PostQuitMessage(7); });
  script.Start();
  EXPECT_EQ(menu->TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd), -1);
  MSG msg;
  ASSERT_TRUE(pw::PeekMessageW(&msg, nullptr, 0, 0, pw::PM_REMOVE));
  while (msg.message != pw::WM_QUIT && pw::PeekMessageW(&msg, nullptr, 0, 0, pw::PM_REMOVE)) {
  }
  EXPECT_EQ(msg.message, pw::WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(Menus, KeysMoveWithWrappingOpenSubMenusAndMatchHotKeys) {
  struct Case {
    const char* name;
    std::vector<UINT> keys;
    int returned;
    int current_before_last;  // id of the current item before the last key (0: not checked)
  } cases[] = {
      {"hot key letter", {'F'}, 3, 0},
      {"hot key of an upper-case T", {'T'}, 1, 0},
      {"no such hot key, then escape", {'Z', pw::VK_ESCAPE}, 0, 0},
      {"down then up wraps to the last", {pw::VK_DOWN, pw::VK_UP, pw::VK_RETURN}, 3, 3},
      {"down past the end wraps to the first",
       {pw::VK_DOWN, pw::VK_DOWN, pw::VK_DOWN, pw::VK_DOWN, pw::VK_DOWN, pw::VK_RETURN},
       1,
       1},
      {"up from nothing starts at the last", {pw::VK_UP, pw::VK_RETURN}, 3, 3},
      {"right opens the sub-menu on its first item", {pw::VK_UP, pw::VK_UP, pw::VK_RIGHT, pw::VK_RETURN}, 61, 0},
      {"left closes only the sub-menu",
       {pw::VK_UP, pw::VK_UP, pw::VK_RIGHT, pw::VK_DOWN, pw::VK_LEFT, pw::VK_UP, pw::VK_RETURN},
       4,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(u"SMENUEX:menu_caption"));
    Owner owner;
    Script script;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      script.Then([&, i] {
        if (i + 1 == c.keys.size() && c.current_before_last) {
          ASSERT_NE(menu.GetCurrentItem(), nullptr);
          EXPECT_EQ(menu.GetCurrentItem()->GetID(), c.current_before_last);
        }
        pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, c.keys[i], 0);
      });
    }
    script.Start();
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd), c.returned);
    EXPECT_FALSE(pw::IsWindowVisible(menu.GetSubMenu(60)->GetHwnd()));
  }
}

TEST_F(Menus, TheLoopsFiltersSeeTheMenusMessagesFirstAndMayEatThem) {
  // A filter of the loop the menu runs in eats the hot key 'F'; Escape still gets through.
  struct EatF : pw::MessageFilter {
    int seen = 0;
    bool PreTranslateMessage(MSG* msg) override {
      ++seen;
      return msg->message == pw::WM_KEYDOWN && msg->wParam == 'F';
    }
  } filter;
  pw::MessageLoop loop;
  loop.AddMessageFilter(&filter);
  auto menu = TrayMenu();
  menu->GetMenuItem(43)->SetAttribute(u"hotKey", u"f");
  Owner owner;
  Script script;
  script.Then([&] { pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, 'F', 0); }).Then([&] {
    pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_ESCAPE, 0);
  });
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
    loop.Quit();
  };
  runner.PostMessage(pw::WM_APP + 3);
  loop.Run();
  EXPECT_EQ(answer, 0) << "the eaten hot key chose nothing";
  EXPECT_TRUE(owner.keys == std::vector<UINT>{pw::VK_ESCAPE});
  EXPECT_GE(filter.seen, 3);
}

TEST_F(Menus, HoveringAPopupItemOpensItsSubMenuAfterTheDelayOnly) {
  kit::test::FakeClockScope clock;
  SMenuEx menu;
  ASSERT_TRUE(menu.LoadMenu(u"SMENUEX:menu_caption"));
  SMenuEx* sub = menu.GetSubMenu(60);
  ASSERT_NE(sub, nullptr);
  Owner owner;
  Script script;
  script.Then([&] { Hover(menu, 60); })
      .Then([&] {
        clock.clock().Advance(499);
        Hover(menu, 4);  // left before the delay
      })
      .Then([&] { clock.clock().Advance(600); })
      .Then([&] {
        EXPECT_FALSE(pw::IsWindowVisible(sub->GetHwnd()));
        Hover(menu, 60);
      })
      .Then([&] {
        script.paused_ = true;  // the next step comes with the sub-menu's opening
        clock.clock().Advance(500);
      })
      .Then([&] {
        EXPECT_TRUE(pw::IsWindowVisible(sub->GetHwnd()));
        RECT level{}, r{};
        pw::GetWindowRect(menu.GetHwnd(), &level);
        pw::GetWindowRect(sub->GetHwnd(), &r);
        EXPECT_EQ(r.left, level.right);
        EXPECT_EQ(r.top, level.top + menu.GetMenuItem(60)->GetWindowRect().top);
        Click(*sub, 62);
      });
  owner.on_popup = [&] {
    if (owner.popups.size() == 2) script.Resume();
  };
  script.Start();
  const int answer = menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd);
  EXPECT_EQ(answer, 62);
  EXPECT_EQ(owner.popups, (std::vector<LPARAM>{0, 3})) << "the sub-menu's index among its siblings";
}

TEST_F(Menus, InsertionKeepsOrderPopupItemsGetSubMenusAndOneItemIsChecked) {
  auto menu = TrayMenu();
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(menu->AppendMenu(MF_STRING, 100 + i, u"item " + std::u16string(1, u'a' + i)));
  ASSERT_TRUE(menu->CheckMenuItem(107, MF_CHECKED));
  ASSERT_TRUE(menu->InsertMenu(43, MF_POPUP, 50, u"language"));  // before 43
  ASSERT_TRUE(menu->InsertMenu(0, MF_BYPOSITION | MF_SEPARATOR, 0, u""));
  ASSERT_EQ(menu->GetMenuItemCount(), 24u);
  std::vector<int> ids;
  for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) ids.push_back(menu->GetMenuItem(i, MF_BYPOSITION)->GetID());
  std::vector<int> expected{0, 41, 50, 43};
  for (int i = 0; i < 20; ++i) expected.push_back(100 + i);
  EXPECT_EQ(ids, expected);
  EXPECT_TRUE(menu->GetMenuItem(0, MF_BYPOSITION)->IsSeparator());
  for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) {
    SMenuExItem* item = menu->GetMenuItem(i, MF_BYPOSITION);
    EXPECT_EQ(item->IsItemChecked(), item->GetID() == 107) << item->GetID();
  }
  SMenuEx* sub = menu->GetSubMenu(50);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetMenuItemCount(), 0u);
  EXPECT_EQ(sub->GetMenuRoot()->item_height, menu->GetMenuRoot()->item_height) << "the parent's look";
  ASSERT_TRUE(sub->AppendMenu(MF_CHECKED, 2052, u"中文"));
  EXPECT_TRUE(sub->GetMenuItem(2052)->IsItemChecked());
  EXPECT_EQ(menu->GetMenuItem(2052), nullptr) << "items by id stay on their own level";
  EXPECT_EQ(menu->GetSubMenu(41), nullptr);
  EXPECT_TRUE(menu->DeleteMenu(107, MF_BYCOMMAND));
  EXPECT_EQ(menu->GetMenuItem(107), nullptr);
  EXPECT_TRUE(menu->CheckMenuItem(1, MF_BYPOSITION | MF_UNCHECKED));

  // Radio ranges, in either order; a choice outside the range or a missing item changes nothing.
  EXPECT_FALSE(menu->CheckMenuRadioItem(110, 112, 119, MF_BYCOMMAND));
  EXPECT_FALSE(menu->CheckMenuRadioItem(110, 999, 111, MF_BYCOMMAND));
  EXPECT_FALSE(menu->GetMenuItem(110)->IsRadio());
  ASSERT_TRUE(menu->CheckMenuRadioItem(112, 110, 111, MF_BYCOMMAND));
  for (int id : {110, 111, 112}) {
    EXPECT_TRUE(menu->GetMenuItem(id)->IsRadio()) << id;
    EXPECT_EQ(menu->GetMenuItem(id)->IsItemChecked(), id == 111) << id;
  }
  EXPECT_FALSE(menu->GetMenuItem(113)->IsRadio());
  menu->SetContextHelpId(77);
  EXPECT_EQ(menu->GetContextHelpId(), 77);
}

TEST_F(Menus, EventsOfOtherWidgetsOnALevelReachTheOwner) {
  SXmlDoc doc;
  ASSERT_TRUE(
      doc.Load("<menuRoot contextHelpId=\"9\"><menuItem id=\"5\">five</menuItem>"
               "<button name=\"extra\" id=\"77\" height=\"26\">extra</button></menuRoot>",
               "inline menu"));
  SMenuEx menu;
  ASSERT_TRUE(menu.LoadMenu(doc.doc().first_child()));
  EXPECT_EQ(menu.GetContextHelpId(), 9);
  struct EventOwner : Owner {
    std::vector<int> event_ids;
    bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
      if (msg == UM_MENUEVENT) {
        auto* e = reinterpret_cast<EventArgs*>(lparam);
        if (e->id == EVT_CMD) {
          event_ids.push_back(e->idFrom);
          SMenuEx::EndMenu(0);
        }
        return true;
      }
      return Owner::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
    }
  } owner;
  Script script;
  script.Then([&] {
    SWindow* extra = menu.FindChildByName(u"extra");
    ASSERT_NE(extra, nullptr);
    const RECT r = extra->GetWindowRect();
    const LPARAM at = At({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    pw::PostMessageW(menu.GetHwnd(), pw::WM_MOUSEMOVE, 0, at);
    pw::PostMessageW(menu.GetHwnd(), pw::WM_LBUTTONDOWN, 1, at);
    pw::PostMessageW(menu.GetHwnd(), pw::WM_LBUTTONUP, 0, at);
  });
  script.Start();
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd), 0);
  EXPECT_EQ(owner.event_ids, std::vector<int>{77});
}

TEST_F(Menus, LoadingWantsAMenuRootAndThePlainMenuIsNotProvided) {
  SMenuEx missing;
  EXPECT_FALSE(missing.LoadMenu(u"SMENUEX:no_such_menu"));
  EXPECT_EQ(missing.TrackPopupMenu(TPM_RETURNCMD, 0, 0, nullptr), -1);
  SMenuEx wrong_root;
  EXPECT_FALSE(wrong_root.LoadMenu(u"SMENU:menu_plain"));
  SMenuEx twice;
  EXPECT_TRUE(twice.LoadMenu(u"menu_tray")) << "the type defaults to SMENUEX";
  EXPECT_FALSE(twice.LoadMenu(u"menu_tray"));
  SMenu plain;
  EXPECT_FALSE(plain.LoadMenu(u"SMENU:menu_plain"));
  EXPECT_EQ(plain.TrackPopupMenu(TPM_RETURNCMD, 0, 0, nullptr), 0);
}

TEST_F(Menus, ItemsDrawTheirHoverCheckMarksSeparatorsAndArrows) {
  SXmlDoc doc;
  ASSERT_TRUE(doc.Load("<menuRoot/>", "inline menu"));  // the default look: a 24 dp icon bar
  SMenuEx menu;
  ASSERT_TRUE(menu.LoadMenu(doc.doc().first_child()));
  menu.AppendMenu(MF_CHECKED, 41, u"a");
  menu.AppendMenu(MF_STRING, 43, u"b");
  menu.AppendMenu(MF_SEPARATOR, 0, u"");
  menu.AppendMenu(MF_POPUP, 50, u"c");
  menu.AppendMenu(MF_STRING, 44, u"d");
  menu.CheckMenuRadioItem(44, 44, 44, MF_BYCOMMAND);
  Owner owner;
  Script script;
  auto dark = [](uint32_t px) { return RedOf(px) < 0x80 && GreenOf(px) < 0x80 && BlueOf(px) < 0x80; };
  auto mark_center = [&](int id) {
    const RECT r = menu.GetMenuItem(id)->GetWindowRect();
    return POINT{r.left + (r.bottom - r.top) / 2, (r.top + r.bottom) / 2};  // the mark's square
  };
  auto any_dark = [&](const RECT& box) {
    for (int y = box.top; y < box.bottom; ++y)
      for (int x = box.left; x < box.right; ++x)
        if (dark(kit::test::PixelAt(menu, x, y))) return true;
    return false;
  };
  script
      .Then([&] {
        const POINT c41 = mark_center(41), c43 = mark_center(43), c44 = mark_center(44);
        EXPECT_TRUE(any_dark({c41.x - 4, c41.y - 4, c41.x + 4, c41.y + 4})) << "check mark";
        EXPECT_FALSE(any_dark({c43.x - 4, c43.y - 4, c43.x + 4, c43.y + 4})) << "no mark";
        EXPECT_TRUE(dark(kit::test::PixelAt(menu, c44.x, c44.y))) << "radio dot";
        const RECT sub = menu.GetMenuItem(50)->GetWindowRect();
        EXPECT_TRUE(any_dark({sub.right - 16, sub.top, sub.right, sub.bottom})) << "sub-menu arrow";
        const RECT b = menu.GetMenuItem(43)->GetWindowRect();
        EXPECT_EQ(kit::test::PixelAt(menu, b.right - 20, b.top + 2), 0xFFFFFFFFu) << "plain background";
        const RECT sep = menu.GetMenuItem(2, MF_BYPOSITION)->GetWindowRect();
        const uint32_t line = kit::test::PixelAt(menu, (sep.left + sep.right) / 2, (sep.top + sep.bottom) / 2);
        EXPECT_EQ(RedOf(line), 0xD0) << "separator line";
        pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_DOWN, 0);
        pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_DOWN, 0);
      })
      .Then([&] {
        const RECT b = menu.GetMenuItem(43)->GetWindowRect();
        const uint32_t px = kit::test::PixelAt(menu, b.right - 20, b.top + 2);
        EXPECT_EQ(RedOf(px), 0xCC) << "the current item shows hovered";
        EXPECT_EQ(BlueOf(px), 0xFF);
        SMenuEx::EndMenu(0);
      });
  script.Start();
  menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd);
}

TEST_F(Menus, NamedSkinsDrawItemsByStateAndTheMarks) {
  SSkinPool pool;
  SXmlDoc skins;
  ASSERT_TRUE(
      skins.Load("<skins><colorrect name=\"t_item\" normal=\"#00FF00\" hover=\"#0000FF\" pushdown=\"#FF0000\"/>"
                 "<colorrect name=\"t_check\" normal=\"#000000\" hover=\"#FF00FF\" pushdown=\"#00FFFF\"/>"
                 "<colorrect name=\"t_sep\" normal=\"#FFFF00\"/></skins>",
                 "test skins"));
  ASSERT_EQ(pool.LoadSkins(skins.doc().child("skins")), 3);
  SSkinPoolMgr::Get().PushSkinPool(&pool);
  SXmlDoc doc;
  ASSERT_TRUE(
      doc.Load("<menuRoot itemSkin=\"t_item\" checkSkin=\"t_check\" sepSkin=\"t_sep\">"
               "<menuItem id=\"1\" check=\"1\">a</menuItem><menuItem id=\"2\">b</menuItem><sep/>"
               "<menuItem id=\"3\" check=\"1\" radio=\"1\">c</menuItem>"
               "<menuItem id=\"4\" radio=\"1\">d</menuItem><menuItem id=\"5\">e</menuItem></menuRoot>",
               "inline menu"));
  SMenuEx menu;
  ASSERT_TRUE(menu.LoadMenu(doc.doc().first_child()));
  menu.GetMenuItem(5)->EnableWindow(false);
  Owner owner;
  Script script;
  auto at = [&](UINT pos, bool mark) {
    const RECT r = menu.GetMenuItem(pos, MF_BYPOSITION)->GetWindowRect();
    return kit::test::PixelAt(menu, mark ? r.left + 2 : r.right - 3, mark ? (r.top + r.bottom) / 2 : r.top + 1) &
           0xFFFFFF;
  };
  script
      .Then([&] {
        EXPECT_EQ(at(1, false), 0x00FF00u) << "normal";
        EXPECT_EQ(at(5, false), 0xFF0000u) << "disabled: state 2";
        EXPECT_EQ(at(2, false), 0xFFFF00u) << "separator skin";
        EXPECT_EQ(at(0, true), 0x000000u) << "checked: state 0";
        EXPECT_EQ(at(3, true), 0xFF00FFu) << "checked radio: state 1";
        EXPECT_EQ(at(4, true), 0x00FFFFu) << "unchecked radio: state 2";
        EXPECT_EQ(at(1, true), 0x00FF00u) << "no mark";
        pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_DOWN, 0);
        pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_DOWN, 0);
      })
      .Then([&] {
        EXPECT_EQ(at(1, false), 0x0000FFu) << "the current item is hovered";
        SMenuEx::EndMenu(0);
      });
  script.Start();
  menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd);
  SSkinPoolMgr::Get().PopSkinPool(&pool);
}

TEST_F(Menus, SubMenusTranslateInTheirParentItemsContext) {
  CAutoRefPtr<ITranslatorMgr> mgr = SComMgr().CreateTranslator();
  app.app().SetTranslator(mgr.get());
  SXmlDoc lang_doc;
  ASSERT_TRUE(app.app().LoadXmlDocment(&lang_doc, u"LANG:de"));
  auto lang = mgr->CreateLanguage();
  lang->Load(lang_doc.doc().child("language"));
  mgr->SetLanguage(u"de");
  mgr->InstallLanguage(lang.get());
  SXmlDoc doc;
  ASSERT_TRUE(
      doc.Load("<menuRoot trCtx=\"menu\"><menuItem id=\"1\">提示</menuItem>"
               "<menuItem id=\"2\">more<menuItem id=\"3\">提示</menuItem></menuItem></menuRoot>",
               "inline menu"));
  SMenuEx menu;
  ASSERT_TRUE(menu.LoadMenu(doc.doc().first_child()));
  EXPECT_EQ(menu.GetMenuItem(1)->GetWindowText(), u"Tipp");
  ASSERT_NE(menu.GetSubMenu(2), nullptr);
  EXPECT_EQ(menu.GetSubMenu(2)->GetMenuItem(3)->GetWindowText(), u"Tipp");
  app.app().SetTranslator(nullptr);
}

TEST(MenuPlacementTest, LevelsStayOnTheirMonitor) {
  const RECT primary{0, 0, 1920, 1080};
  const RECT second{1920, -200, 3200, 824};
  const SIZE size{120, 60};
  struct Case {
    const char* name;
    MenuPlacement p;
    POINT expected;
  } cases[] = {
      {"fits", {primary, size, {100, 100}, 0, false, {5, 5}, 0}, {100, 100}},
      {"right edge flips left", {primary, size, {1900, 100}, 0, false, {}, 0}, {1780, 100}},
      {"bottom edge flips up", {primary, size, {100, 1050}, 0, false, {}, 0}, {100, 990}},
      {"corner of the second monitor", {second, size, {3190, 800}, 0, false, {}, 0}, {3070, 740}},
      {"above the second monitor moves down", {second, size, {2000, -230}, 0, false, {}, 0}, {2000, -170}},
      {"left edge of the second monitor", {second, size, {1925, 0}, TPM_RIGHTALIGN, false, {}, 0}, {1805, 0}},
      {"right and bottom aligned",
       {primary, size, {500, 500}, TPM_RIGHTALIGN | TPM_BOTTOMALIGN, false, {}, 0},
       {380, 440}},
      {"centred", {primary, size, {500, 500}, TPM_CENTERALIGN | TPM_VCENTERALIGN, false, {}, 0}, {440, 470}},
      {"sub-menu with offsets", {primary, size, {300, 200}, 0, true, {-5, -5}, 150}, {295, 195}},
      {"sub-menu opens left of its parent", {primary, size, {1850, 200}, 0, true, {-5, -5}, 150}, {1585, 200}},
      {"sub-menu pushed up from the bottom", {primary, size, {300, 1050}, 0, true, {0, 0}, 150}, {300, 1020}},
      {"sub-menu on the second monitor's right edge", {second, size, {3150, 0}, 0, true, {0, 0}, 100}, {2930, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const POINT got = PlaceMenuLevel(c.p);
    EXPECT_EQ(got.x, c.expected.x);
    EXPECT_EQ(got.y, c.expected.y);
  }
}

TEST_F(Menus, ATrackedMenuStaysOnTheMonitorOfItsPoint) {
  pw::SetMonitors(
      {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}, {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1000}, false}});
  for (POINT at : {POINT{3190, 1020}, POINT{1915, 1075}}) {
    auto menu = TrayMenu();
    Owner owner;
    Script script;
    RECT r{};
    script.Then([&] {
      pw::GetWindowRect(menu->GetHwnd(), &r);
      SMenuEx::EndMenu(0);
    });
    script.Start();
    menu->TrackPopupMenu(TPM_RETURNCMD, at.x, at.y, owner.m_hWnd);
    EXPECT_EQ(r.right, at.x);
    EXPECT_EQ(r.bottom, at.y);
    EXPECT_EQ(r.right - r.left, 120);
  }
}

}  // namespace
}  // namespace SOUI
