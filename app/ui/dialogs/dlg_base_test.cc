#include "app/ui/dialogs/dlg_base.h"

#include "app/ui/testing/dialogs_fixture.h"
#include "kit/host/host_backend.h"
#include "kit/layout/layout_units.h"
#include "kit/testing/test_widgets.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/test_window.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using sarnovel::ParentWindowRegistry;
using testing::LoopDriver;
using TestWindow = pw::testing::TestWindow;

class Dialogs : public testing::DialogsTest {
 protected:
  ParentWindowRegistry& registry = ParentWindowRegistry::Instance();
  LoopDriver driver;
};

RECT RectOf(HWND hwnd) {
  RECT rc{};
  pw::GetWindowRect(hwnd, &rc);
  return rc;
}

// An owner that answers the mask question as told.
void Answer(TestWindow& owner, MaskGeometry geometry, uint8_t no_default_margin) {
  owner.SetHandler([=](HWND, UINT msg, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
    if (msg != WM_USER_DOMODEL_PARAM) return std::nullopt;
    *reinterpret_cast<uint8_t*>(wparam) = no_default_margin;
    *reinterpret_cast<MaskGeometry*>(lparam) = geometry;
    return 0;
  });
}

TEST_F(Dialogs, EndingTheFirstOfThreeNestedDialogsRecallsTheOthersNewestFirst) {
  TestWindow host(pw::WS_POPUP | pw::WS_VISIBLE);
  registry.AddWindow(host.hwnd());
  SDlgBase a(u"LAYOUT:dlg_small"), b(u"LAYOUT:dlg_small"), c(u"LAYOUT:dlg_small");
  std::vector<std::string> ended;
  driver.Then([&] {
    driver.Then([&] {
      driver.Then([&] {
        EXPECT_EQ(registry.GetDialogCount(), 3);
        EXPECT_FALSE(pw::IsWindowEnabled(host.hwnd()));
        a.EndDialog(IDOK);
        EXPECT_EQ(registry.GetDialogCount(), 0);
      });
      ended.push_back("c " + std::to_string(c.DoModal(b.GetHwnd())));
      EXPECT_TRUE(pw::IsWindowEnabled(host.hwnd()));
    });
    ended.push_back("b " + std::to_string(b.DoModal(a.GetHwnd())));
  });
  ended.push_back("a " + std::to_string(a.DoModal(nullptr)));
  EXPECT_EQ(ended, (std::vector<std::string>{"c 100", "b 100", "a 1"}));
  EXPECT_TRUE(pw::IsWindowEnabled(host.hwnd()));
}

TEST_F(Dialogs, EndingTheMiddleDialogLeavesTheFirstRunning) {
  TestWindow host(pw::WS_POPUP | pw::WS_VISIBLE);
  registry.AddWindow(host.hwnd());
  SDlgBase a(u"LAYOUT:dlg_small"), b(u"LAYOUT:dlg_small"), c(u"LAYOUT:dlg_small");
  std::vector<std::string> ended;
  driver.Then([&] {
    driver.Then([&] {
      driver.Then([&] { b.EndDialog(5); });
      ended.push_back("c " + std::to_string(c.DoModal(b.GetHwnd())));
    });
    ended.push_back("b " + std::to_string(b.DoModal(a.GetHwnd())));
    EXPECT_TRUE(a.IsModal());
    EXPECT_EQ(registry.GetDialogCount(), 1);
    EXPECT_FALSE(pw::IsWindowEnabled(host.hwnd()));
    a.EndDialog(IDCANCEL);
  });
  ended.push_back("a " + std::to_string(a.DoModal(nullptr)));
  EXPECT_EQ(ended, (std::vector<std::string>{"c 100", "b 5", "a 2"}));
  EXPECT_TRUE(pw::IsWindowEnabled(host.hwnd()));
}

TEST_F(Dialogs, TheMaskRectangleFollowsWhatTheOwnerAsks) {
  const RECT owner_rect{100, 100, 500, 400};
  struct Case {
    const char* what;
    DWORD ex_style;
    bool answers;
    MaskGeometry geometry;
    uint8_t no_default_margin;
    RECT mask;
    int radius_x;
  };
  const Case cases[] = {
      {"layered, silent", pw::WS_EX_LAYERED, false, {}, 0, {100, 100, 500, 400}, -1},
      {"not layered, silent", 0, false, {}, 0, {93, 93, 507, 407}, -1},
      {"rounded frame, no default margin", 0, true, {14, 14}, 1, {100, 100, 500, 400}, 14},
      {"maximised", 0, true, {0, 0}, 1, {100, 100, 500, 400}, 0},
      {"margins", pw::WS_EX_LAYERED, true, {-1, -1, 1, 1, 2, 3, 4}, 0, {99, 98, 503, 404}, -1},
      {"margins win over the default", 0, true, {-1, -1, 1, 0, 0, 0, 0}, 0, {100, 100, 500, 400}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestWindow owner(pw::WS_POPUP | pw::WS_VISIBLE, c.ex_style, nullptr, u"", owner_rect);
    if (c.answers) Answer(owner, c.geometry, c.no_default_margin);
    MaskGeometry geometry;
    EXPECT_EQ(GetMaskRect(owner.hwnd(), &geometry), c.mask);
    EXPECT_EQ(geometry.radiusX, c.radius_x);

    // The mask of a running dialog lies there, owned by the owner, both disabled meanwhile.
    SDlgBase dlg(u"LAYOUT:dlg_small");
    driver.Then([&] {
      ASSERT_NE(dlg.GetMask(), nullptr);
      const HWND mask = dlg.GetMask()->GetHwnd();
      EXPECT_EQ(RectOf(mask), c.mask);
      EXPECT_EQ(pw::GetParent(mask), owner.hwnd());
      EXPECT_TRUE(pw::IsWindowVisible(mask));
      EXPECT_NE(pw::GetWindowLongPtrW(mask, pw::GWL_EXSTYLE) & pw::WS_EX_LAYERED, 0);
      EXPECT_FALSE(pw::IsWindowEnabled(owner.hwnd()));
      EXPECT_FALSE(pw::IsWindowEnabled(mask));
      EXPECT_EQ(pw::GetParent(dlg.GetHwnd()), mask);
      dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(owner.hwnd()), IDOK);
    EXPECT_EQ(dlg.GetMask(), nullptr);
    EXPECT_TRUE(pw::IsWindowEnabled(owner.hwnd()));
  }
}

TEST_F(Dialogs, NoMaskForAHiddenOwnerNoOwnerOrAClearedFlag) {
  TestWindow host(pw::WS_POPUP | pw::WS_VISIBLE);
  registry.AddWindow(host.hwnd());
  TestWindow hidden;
  TestWindow shown(pw::WS_POPUP | pw::WS_VISIBLE);
  struct Case {
    const char* what;
    HWND owner;
    bool mask_enabled;
  } cases[] = {{"hidden", hidden.hwnd(), true}, {"none", nullptr, true}, {"cleared flag", shown.hwnd(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SDlgBase dlg(u"LAYOUT:dlg_small");
    dlg.SetMaskEnabled(c.mask_enabled);
    driver.Then([&] {
      EXPECT_EQ(dlg.GetMask(), nullptr);
      EXPECT_FALSE(pw::IsWindowEnabled(host.hwnd()));  // the hosts are still frozen
      dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(c.owner), IDOK);
    EXPECT_TRUE(pw::IsWindowEnabled(host.hwnd()));
  }
}

TEST_F(Dialogs, AMovedOwnersMaskFollowsWithinHalfASecond) {
  TestWindow owner(pw::WS_POPUP | pw::WS_VISIBLE, pw::WS_EX_LAYERED, nullptr, u"", {100, 100, 500, 400});
  SDlgBase dlg(u"LAYOUT:dlg_small");
  driver.Then([&] {
    const HWND mask = dlg.GetMask()->GetHwnd();
    pw::SetWindowPos(owner.hwnd(), nullptr, 300, 200, 500, 350, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    kit::test::Advance(clock, 500);
    EXPECT_EQ(RectOf(mask), (RECT{300, 200, 800, 550}));
    dlg.EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(owner.hwnd()), IDOK);
}

// A display whose server shows the owner elsewhere than the layer holds it (a manager that has
// not yet answered the owner's last resize).
class ShowsOwnerAt : public SHeadlessBackend {
 public:
  ShowsOwnerAt(HWND owner, RECT shown) : shown_(shown), owner_(owner) {}
  bool ShownRect(HWND hwnd, RECT* rect) override {
    if (hwnd != owner_) return SHeadlessBackend::ShownRect(hwnd, rect);
    *rect = shown_;
    return true;
  }
  RECT shown_;

 private:
  HWND owner_;
};

// The mask is the owner as the display shows it, of which only what the owner keeps once it has
// what it last asked for: laid there when it opens, when the display reports the owner's new
// rectangle and at each alignment; and a scale change, which rescales the owner's other windows
// by its ratio, leaves it there.
TEST_F(Dialogs, TheMaskIsTheOwnerAsTheDisplayShowsItThroughAScaleChange) {
  SetDefaultUnit(LayoutUnit::dp);  // the window bases follow the display in dp only
  // The owner has asked for 600 x 450; the manager still shows it at 400 x 300.
  TestWindow owner(pw::WS_POPUP | pw::WS_VISIBLE, pw::WS_EX_LAYERED, nullptr, u"", {100, 100, 700, 550});
  ShowsOwnerAt display(owner.hwnd(), {100, 100, 500, 400});
  SetHostBackend(&display);
  SDlgBase dlg(u"LAYOUT:dlg_small");
  driver.Then([&] {
    const HWND mask = dlg.GetMask()->GetHwnd();
    EXPECT_EQ(RectOf(mask), (RECT{100, 100, 500, 400})) << "opened over what the display shows";
    // 100 % -> 150 %: the suggestion is the mask's own rectangle scaled by the ratio.
    RECT suggested{100, 100, 700, 550};
    pw::SendMessageW(mask, pw::WM_DPICHANGED, pw::MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(dlg.GetMask()->GetScale(), 150);
    EXPECT_EQ(RectOf(mask), (RECT{100, 100, 500, 400})) << "not scaled by the ratio";
    // The manager gives the owner its size; the display tells the mask, which follows at once.
    display.shown_ = RECT{100, 100, 700, 550};
    pw::SendMessageW(mask, OwnerShownMessage(), 0, 0);
    EXPECT_EQ(RectOf(mask), (RECT{100, 100, 700, 550}));
    // The owner asks to shrink, still shown as it was: the mask takes no more than it will keep.
    pw::SetWindowPos(owner.hwnd(), nullptr, 100, 100, 300, 220, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    kit::test::Advance(clock, 500);
    EXPECT_EQ(RectOf(mask), (RECT{100, 100, 400, 320}));
    // It asks to move up and left and grow, not yet given: on its way the manager may show it at
    // either place with the other's size, and the mask lies within all of them.
    display.shown_ = RECT{100, 100, 400, 320};
    pw::SetWindowPos(owner.hwnd(), nullptr, 60, 80, 450, 330, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    pw::SendMessageW(mask, OwnerShownMessage(), 0, 0);
    EXPECT_EQ(RectOf(mask), (RECT{100, 100, 360, 300})) << "within the owner moved first, then sized";
    dlg.EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(owner.hwnd()), IDOK);
  SetHostBackend(nullptr);
}

TEST_F(Dialogs, DoModalAutoFallsBackToTheLastHostEvenWhenHidden) {
  TestWindow hidden;
  registry.AddWindow(hidden.hwnd());
  SDlgBase dlg(u"LAYOUT:dlg_small");
  driver.Then([&] {
    EXPECT_EQ(pw::GetParent(dlg.GetHwnd()), hidden.hwnd());
    EXPECT_EQ(dlg.GetMask(), nullptr);  // hidden: no mask
    dlg.EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModalAuto(), IDOK);
}

TEST_F(Dialogs, TheFocusReturnsToTheOwnerThatHadIt) {
  TestWindow owner(pw::WS_POPUP | pw::WS_VISIBLE, 0, nullptr, u"", {100, 100, 500, 400});
  pw::SetFocus(owner.hwnd());
  ASSERT_EQ(pw::GetFocus(), owner.hwnd());
  SDlgBase dlg(u"LAYOUT:dlg_small");
  driver.Then([&] {
    pw::SetFocus(dlg.GetHwnd());
    dlg.EndDialog(IDOK);
  });
  dlg.DoModal(owner.hwnd());
  EXPECT_EQ(pw::GetFocus(), owner.hwnd());
}

TEST_F(Dialogs, ADialogWhoseLayoutDoesNotLoadLeavesEverythingAsItWas) {
  TestWindow host(pw::WS_POPUP | pw::WS_VISIBLE);
  registry.AddWindow(host.hwnd());
  TestWindow owner(pw::WS_POPUP | pw::WS_VISIBLE, 0, nullptr, u"", {100, 100, 500, 400});
  {
    SDlgBase broken(u"LAYOUT:no_such_layout");
    EXPECT_EQ(broken.DoModal(owner.hwnd()), -1);  // the kit's failure code
    EXPECT_EQ(broken.GetMask(), nullptr);
  }
  EXPECT_EQ(registry.GetDialogCount(), 0);
  EXPECT_TRUE(pw::IsWindowEnabled(host.hwnd()));
  EXPECT_TRUE(pw::IsWindowEnabled(owner.hwnd()));
  std::vector<std::u16string> titles;
  pw::EnumWindows(
      [](HWND hwnd, LPARAM out) {
        reinterpret_cast<std::vector<std::u16string>*>(out)->push_back(pw::GetWindowTitle(hwnd));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&titles));
  EXPECT_EQ(std::count(titles.begin(), titles.end(), u"mask"), 0);

  SDlgBase next(u"LAYOUT:dlg_small");
  driver.Then([&] {
    EXPECT_NE(next.GetMask(), nullptr);
    EXPECT_FALSE(pw::IsWindowEnabled(host.hwnd()));
    kit::test::Click(next, u"btn_ok");
  });
  EXPECT_EQ(next.DoModal(owner.hwnd()), IDOK);
  EXPECT_TRUE(pw::IsWindowEnabled(host.hwnd()));
}

TEST_F(Dialogs, TheInitDialogCallbackRunsAndMayTakeTheMessage) {
  SDlgBase dlg(u"LAYOUT:dlg_small");
  int calls = 0;
  dlg.SetMessageHandler(pw::WM_INITDIALOG, [&](SDlgBase& d, WPARAM, LPARAM) {
    ++calls;
    EXPECT_EQ(&d, &dlg);
  });
  dlg.SetMessageHandler(pw::WM_USER + 3, [&](SDlgBase&, WPARAM, LPARAM) { ADD_FAILURE() << "only init runs"; });
  driver.Then([&] {
    pw::SendMessageW(dlg.GetHwnd(), pw::WM_USER + 3, 0, 0);
    dlg.EndDialog(IDOK);
  });
  dlg.DoModal(nullptr);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace SOUI
