// Scale changes on a real X server (run under xvfb-run) while each kind of window the program
// shows over its main window is open: the question, a toast held open, a tool tip, a running
// menu, and the main window itself maximised, fitting the screen and hidden. Without a
// compositor the layer composes the translucent ones itself, so a window whose image lags its
// new size is composed here too; the sanitizers watch every index.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/foundation/desktop/parent_window_registry.h"
#include "app/ui/dialogs/dlg_base_wnd.h"
#include "app/ui/dialogs/mgr_tooltip.h"
#include "app/ui/lists/mc_list_adapter_ex.h"
#include "app/ui/lists/mc_listview_ex.h"
#include "app/ui/menu/smenuex2.h"
#include "app/ui/motions/motion_controls.h"
#include "app/ui/motions/scan_motion.h"
#include "app/ui/testing/fake_shell_services.h"
#include "app/ui/testing/theme_test_app.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/theme/theme_names.h"
#include "app/ui/tip/dlg_tip.h"
#include "app/ui/tip/dlg_toast.h"
#include "app/ui/web/swke_webkit.h"
#include "app/ui/web_dialogs/web_dialog.h"
#include "kit/core/xml_doc.h"
#include "kit/host/host_backend.h"
#include "kit/layout/layout_units.h"
#include "kit/res/skin_pool.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/menu_driving.h"
#include "kit/testing/test_widgets.h"
#include "kit/x11/size_requests.h"
#include "kit/x11/x11_backend.h"
#include "platform/win/gdi.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

// After everything else: Xlib's macros (None, Status) would rename what follows.
#include "kit/testing/screen_pixel.h"

#include <X11/Xatom.h>

const KitResourceBundle* brevalo_ui_bundle();
const KitResourceBundle* ui_theme_fixture();
const KitResourceBundle* ui_rescale_maker_bundle();

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

constexpr RECT kScreen{0, 0, 1280, 800};  // CI's screen

int RunShell(const std::string& command) { return std::system(command.c_str()); }

RECT WindowRect(HWND hwnd) {
  RECT r{};
  pw::GetWindowRect(hwnd, &r);
  return r;
}
LONG WidthOf(const RECT& r) { return r.right - r.left; }
LONG HeightOf(const RECT& r) { return r.bottom - r.top; }
bool LiesWithin(const RECT& r, const RECT& area) {
  return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}
std::string DescribeRect(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(WidthOf(r)) + "x" +
         std::to_string(HeightOf(r));
}

// A report page's rows: many, each a few texts.
class ReportRows : public SMcListAdapterExBase {
 public:
  int getCount() override { return 20000; }
  void getView(int position, SWindow* item, pugi::xml_node) override {
    if (item->GetChildrenCount() == 0)
      item->CreateChildren(std::u16string_view(u"<t><text name=\"c0\"/><text name=\"c1\"/></t>"));
    item->FindChildByName(u"c0", 1)->SetWindowText(U16("cache-" + std::to_string(position) + ".tmp"));
    item->FindChildByName(u"c1", 1)->SetWindowText(U16(std::to_string(position % 977) + " KB"));
  }
  SStringW GetColumnName(int column) const override { return column == 0 ? u"c0" : u"c1"; }

 protected:
  void MoveRows(const std::vector<int>&, int) override {}
};

class Rescale : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ASSERT_EQ(RunShell("echo 'Xft.dpi: 96' | xrdb -merge"), 0);
    old_unit_ = GetDefaultUnit();
    SetDefaultUnit(LayoutUnit::dp);
    __SetThemeNameV2(u"morvessa", u"morvessa");
    app_.AddBundle(brevalo_ui_bundle());
    app_.AddBundle(ui_rescale_maker_bundle());
    app_.AddBundle(ui_theme_fixture());
    globals_.Load(nullptr);
    InstallProgramToolTipFactory();
    app_.app().TplRegisterFactory<SWkeWebkit>();
    RegisterListControls(app_.app());
    RegisterMotionControls(app_.app());
    backend_ = SX11Backend::Open(nullptr);
    ASSERT_NE(backend_, nullptr);
    SetHostBackend(backend_.get());
    ASSERT_EQ(backend_->Dpi(), 96);
  }
  void TearDown() override {
    owners_.clear();
    SDlgToast::ResetInstance();
    kit::test::RunUntilIdle();
    SetHostBackend(nullptr);
    backend_.reset();
    RunShell("echo 'Xft.dpi: 96' | xrdb -merge");
    pw::SetDisplayDpiForTesting(96);
    SetToolTipFactory({});
    globals_.Release();
    auto& registry = sarnovel::ParentWindowRegistry::Instance();
    while (!registry.hosts().empty()) registry.RemoveWindow(registry.hosts().back());
    registry.main_window = nullptr;
    __SetThemeNameV2(u"", u"");
    SetDefaultUnit(old_unit_);
  }
  // A translucent main-window stand-in (rounded, layered) at 100,80, 500 x 320 at 100 %.
  SDlgBaseWnd& Owner(int show = pw::SW_SHOW) {
    owners_.push_back(std::make_unique<SDlgBaseWnd>(u"LAYOUT:rescale_owner"));
    SDlgBaseWnd& owner = *owners_.back();
    EXPECT_NE(owner.CreateEx(nullptr, pw::WS_POPUP, pw::WS_EX_LAYERED, 100, 80, 500, 320), nullptr);
    sarnovel::ParentWindowRegistry::Instance().AddWindow(owner.GetHwnd());
    if (show != pw::SW_HIDE) pw::ShowWindow(owner.GetHwnd(), show);
    kit::test::RunUntilIdle();
    return owner;
  }
  // An owner that takes the display's scale as the main window does, then shown by `show` at
  // 100,80.
  SDlgBaseWnd& OwnerAtTheDisplaysScale(int show) {
    SDlgBaseWnd& owner = Owner(pw::SW_HIDE);
    const HWND hwnd = owner.GetHwnd();
    pw::SendMessageW(hwnd, pw::WM_INITDIALOG, 0, 0);
    pw::SetWindowPos(hwnd, nullptr, 100, 80, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    pw::ShowWindow(hwnd, show);
    kit::test::RunUntilIdle();
    return owner;
  }
  // Merges Xft.dpi and waits until the layer has taken it and `settled` holds.
  void Merge(
      int dpi, const std::function<bool()>& settled = [] { return true; }) {
    ASSERT_EQ(RunShell("echo 'Xft.dpi: " + std::to_string(dpi) + "' | xrdb -merge"), 0);
    ASSERT_TRUE(kit::test::RunUntil([&] { return backend_->Dpi() == dpi && settled(); })) << "at " << dpi;
    kit::test::RunUntilIdle();
  }

  testing::ThemeTestApp app_{false};
  SSouiResourceManager globals_;
  std::unique_ptr<SX11Backend> backend_;
  std::vector<std::unique_ptr<SDlgBaseWnd>> owners_;
  LayoutUnit old_unit_{};
};

// Each kind is opened over a shown owner and taken through 96 -> 144 -> 192 -> 96 while open;
// `scales` says whether it follows the change (a running menu keeps the scale it was tracked with).
struct OwnedKind {
  const char* name;
  bool scales;
  // Opens the window over `owner`, calls `during` with it while it is open, then closes it.
  std::function<void(SDlgBaseWnd& owner, const std::function<void(HWND)>& during)> open;
};

TEST_F(Rescale, EveryOwnedWindowKindThroughAScaleRound) {
  SSkinPool skins;
  SXmlDoc skin_doc;
  ASSERT_TRUE(
      skin_doc.Load("<skin><colorrect name=\"round_frame\" normal=\"#FFFFFF\" radius=\"10,10\"/></skin>", "skins"));
  skins.LoadSkins(skin_doc.doc().child("skin"));
  SSkinPoolMgr::Get().PushSkinPool(&skins);
  // The program's skins, as start-up pushes them (the scan animation's frames).
  SSkinPool program_skins;
  SXmlDoc program_doc;
  ASSERT_TRUE(app_.app().LoadXmlDocment(&program_doc, u"values:sarnovel_skin"));
  program_skins.LoadSkins(program_doc.root());
  SSkinPoolMgr::Get().PushSkinPool(&program_skins);
  const OwnedKind kinds[] = {
      {"the main window itself, a scan's animation playing beside a report's rows", true,
       [](SDlgBaseWnd& owner, const std::function<void(HWND)>& during) {
         ASSERT_TRUE(owner.GetRoot()->CreateChildren(std::u16string_view(
             u"<t><scan_motion name=\"motion\" pos=\"10,10,@120,@120\" skin=\"skin_scan_motion\" speed=\"10\"/>"
             u"<mclistviewex name=\"rows\" pos=\"140,10,-10,-10\" dividerSize=\"1\" headerHeight=\"28\">"
             u"<header2 name=\"header\" matchParent=\"1\"><items><item width=\"200\">Name</item>"
             u"<item width=\"100\">Size</item></items></header2><template itemHeight=\"24\"/></mclistviewex></t>")));
         auto* rows = owner.FindChildByName2<SMCListViewEx>(u"rows");
         ASSERT_NE(rows, nullptr);
         auto* adapter = new ReportRows();
         rows->SetAdapter(adapter);
         adapter->Release();
         owner.GetRoot()->RequestRelayout();
         kit::test::RunUntilIdle();
         during(owner.GetHwnd());
         EXPECT_GT(owner.FindChildByName2<SScanMotion>(u"motion")->GetTimelineFrameCount(), 0u) << "it played";
       }},
      {"the question (tip dialog, with its mask)", true,
       [](SDlgBaseWnd& owner, const std::function<void(HWND)>& during) {
         SDlgTipChina tip(u"Close the program?", u"OK", u"No");
         tip.AddText(u"The program ends.");
         testing::LoopDriver driver;
         driver.Then([&] {
           during(tip.GetHwnd());
           tip.EndDialog(kTipResultNo);
         });
         EXPECT_EQ(tip.DoModal(owner.GetHwnd()), kTipResultNo);
       }},
      {"the web dialog (no engine: its error page)", true,
       [](SDlgBaseWnd& owner, const std::function<void(HWND)>& during) {
         sarnovel::ui::testing::FakeShellServices shell;
         SDlgWke dialog;
         dialog.SetType(SDlgWke::kTypeAbout);
         testing::LoopDriver driver;
         driver.Then([&] {
           during(dialog.GetHwnd());
           dialog.EndDialog(2);
         });
         EXPECT_EQ(dialog.DoModal(owner.GetHwnd()), 2);
       }},
      {"a toast held open", true,
       [](SDlgBaseWnd&, const std::function<void(HWND)>& during) {
         SDlgToast& toast = SDlgToast::Instance();
         ASSERT_TRUE(toast.EnsureCreated());
         toast.ShowText(u"Cleaned 12 MB", u"");
         pw::KillTimer(toast.GetHwnd(), kToastTimer);  // held open: no fade, no hiding
         kit::test::RunUntilIdle();
         during(toast.GetHwnd());
         pw::ShowWindow(toast.GetHwnd(), pw::SW_HIDE);
       }},
      {"a tool tip", true,
       [](SDlgBaseWnd& owner, const std::function<void(HWND)>& during) {
         STooltipCmn* tip = CreateCommonToolTip();
         ASSERT_NE(tip, nullptr);
         RECT at{};
         pw::GetWindowRect(owner.GetHwnd(), &at);
         tip->UpdateTip(7, RECT{at.left + 10, at.top + 10, at.left + 60, at.top + 30}, u"Scan this folder", 100);
         tip->ShowTip(true);
         kit::test::RunUntilIdle();
         const HWND hwnd = tip->GetHwnd();
         for (UINT_PTR id : {1, 2}) pw::KillTimer(hwnd, id);  // held shown
         during(hwnd);
         IToolTip* gone = tip;
         DestroyCommonToolTip(gone);
       }},
      {"a running menu", false,
       [](SDlgBaseWnd& owner, const std::function<void(HWND)>& during) {
         SXmlDoc doc;
         ASSERT_TRUE(
             doc.Load("<menuRoot2 ncSkin=\"round_frame\" margin=\"4,4,4,4\" minWidth=\"120\">"
                      "<menuItem2 id=\"5\">Check for updates</menuItem2></menuRoot2>",
                      "menu"));
         SMenuEx2 menu;
         ASSERT_TRUE(menu.LoadMenu(doc.doc().first_child()));
         // Half over the owner, half beyond its right edge, which the owner covers while it is
         // larger: back at 96 the part beyond shows the screen again, not the larger owner.
         const RECT at = WindowRect(owner.GetHwnd());
         const POINT open{at.right - 60, at.top + 100};
         const uint32_t under = testing::ScreenPixelAt(open.x + 100, open.y + 1);
         testing::MenuScript script;
         script.Then([&] {
           during(menu.GetHwnd());
           const RECT shown = WindowRect(menu.GetHwnd());
           EXPECT_EQ(testing::ScreenPixelAt(shown.right - 1, shown.top), under) << "the frame's corner is cut away";
           EXPECT_EQ(testing::ScreenPixelAt(shown.left + 20, shown.top + 20), 0xFFFFFFu) << "the frame shows";
           SMenuEx2::EndMenu(0);
         });
         script.Start();
         menu.TrackPopupMenu(TPM_RETURNCMD, open.x, open.y, owner.GetHwnd(), owner.GetScale());
       }},
  };
  for (const OwnedKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    SDlgBaseWnd& owner = Owner();
    const RECT owner_at_96 = WindowRect(owner.GetHwnd());
    kind.open(owner, [&](HWND hwnd) {
      ASSERT_TRUE(pw::IsWindowVisible(hwnd));
      const RECT at_96 = WindowRect(hwnd);
      for (const int dpi : {144, 192, 96}) {
        SCOPED_TRACE(dpi);
        const double f = kind.scales ? dpi / 96.0 : 1.0;
        auto follows = [&](const RECT& r, const RECT& was) {
          return std::abs(WidthOf(r) - WidthOf(was) * f) <= 2 && std::abs(HeightOf(r) - HeightOf(was) * f) <= 2;
        };
        // The owner rescales too; its mask, where it has one, covers it again.
        Merge(dpi, [&] {
          const RECT o = WindowRect(owner.GetHwnd());
          return follows(WindowRect(hwnd), at_96) && std::abs(WidthOf(o) - WidthOf(owner_at_96) * dpi / 96) <= 2;
        });
        const RECT now = WindowRect(hwnd);
        EXPECT_TRUE(follows(now, at_96)) << DescribeRect(now) << " from " << DescribeRect(at_96);
        if (WidthOf(now) <= WidthOf(kScreen) && HeightOf(now) <= HeightOf(kScreen)) {
          EXPECT_TRUE(LiesWithin(now, kScreen)) << DescribeRect(now);
        }
        const HWND mask = pw::GetWindow(hwnd, pw::GW_OWNER);
        if (mask && mask != owner.GetHwnd()) {
          EXPECT_TRUE(kit::test::RunUntil([&] { return WindowRect(mask) == WindowRect(owner.GetHwnd()); }))
              << "mask " << DescribeRect(WindowRect(mask)) << " over " << DescribeRect(WindowRect(owner.GetHwnd()));
        }
      }
    });
    owners_.clear();
    kit::test::RunUntilIdle();
    pw::SetDisplayDpiForTesting(96);
  }
  SSkinPoolMgr::Get().PopSkinPool(&program_skins);
  SSkinPoolMgr::Get().PopSkinPool(&skins);
}

// A running menu's submenu opens beside it, over the main window alone, its lower part beyond the
// main window's bottom edge. Its frame is a faint shade, cut away over nothing and laid over what
// of ours lies beneath. Each change grows or shrinks the main window under it: the shade in its
// bottom margin lies over the main window where that now reaches, and shows the screen again
// where it no longer does, never the main window as it was (the submenu painted between changes).
TEST_F(Rescale, ASubmenuFollowsTheMainWindowChangingBeneathIt) {
  SSkinPool skins;
  SXmlDoc skin_doc;
  ASSERT_TRUE(skin_doc.Load("<skin><colorrect name=\"faint_frame\" normal=\"#00000040\"/></skin>", "skins"));
  skins.LoadSkins(skin_doc.doc().child("skin"));
  SSkinPoolMgr::Get().PushSkinPool(&skins);
  SDlgBaseWnd& owner = Owner();
  SXmlDoc doc;
  ASSERT_TRUE(
      doc.Load("<menuRoot2 ncSkin=\"faint_frame\" margin=\"8,8,8,8\" minWidth=\"120\">"
               "<menuItem2 id=\"60\">Language<menuItem2 id=\"61\">One</menuItem2>"
               "<menuItem2 id=\"62\">Two</menuItem2><menuItem2 id=\"63\">Three</menuItem2></menuItem2>"
               "</menuRoot2>",
               "menu"));
  SMenuEx2 menu;
  ASSERT_TRUE(menu.LoadMenu(doc.doc().first_child()));
  const RECT owner_at_96 = WindowRect(owner.GetHwnd());
  const int steps[] = {120, 96, 144, 192, 96};
  RECT sub{};
  std::vector<POINT> probes;
  std::vector<std::pair<POINT, uint32_t>> beyond;  // what a probe showed where the owner did not reach
  // #000000 at 64 of 255 over white.
  auto near_shade = [](uint32_t got) {
    for (int shift : {16, 8, 0})
      if (std::abs(static_cast<int>((got >> shift) & 0xFF) - 0xBF) > 3) return false;
    return true;
  };
  testing::MenuScript script;
  script.Then([&] { testing::ClickItem(menu, 60); }).Then([&] {
    // Ended whatever the checks find: a failed assertion leaves the lambda early.
    [&] {
      kit::test::RunUntilIdle();
      SMenuEx2* level = menu.GetSubMenu(60);
      ASSERT_TRUE(level && pw::IsWindowVisible(level->GetHwnd()));
      sub = WindowRect(level->GetHwnd());
      const RECT first = WindowRect(menu.GetHwnd());
      ASSERT_TRUE(sub.left >= first.right || sub.right <= first.left) << "beside its menu";
      const LONG y = sub.bottom - 3;
      ASSERT_GT(y, owner_at_96.bottom) << DescribeRect(sub) << " reaches beyond the owner";
      probes = {POINT{sub.left + 20, y}, POINT{(sub.left + sub.right) / 2, y}};
      for (const int dpi : steps) {
        SCOPED_TRACE(dpi);
        Merge(dpi, [&] { return WidthOf(WindowRect(owner.GetHwnd())) == WidthOf(owner_at_96) * dpi / 96; });
        const RECT o = WindowRect(owner.GetHwnd());
        for (const POINT& p : probes) {
          if (p.y < o.bottom) {
            EXPECT_TRUE(kit::test::RunUntil([&] { return near_shade(testing::ScreenPixelAt(p.x, p.y)); }))
                << std::hex << testing::ScreenPixelAt(p.x, p.y) << std::dec << " at " << p.x << "," << p.y
                << ": the shade over the owner " << DescribeRect(o);
          } else {
            EXPECT_TRUE(kit::test::RunUntil([&] { return !near_shade(testing::ScreenPixelAt(p.x, p.y)); }))
                << "the shade over the owner as it was, at " << p.x << "," << p.y;
            beyond.emplace_back(p, testing::ScreenPixelAt(p.x, p.y));
          }
        }
        // Painted again whole, as the pointer over its items would: composed over what lies
        // beneath it now, which the next change takes away or covers.
        level->GetRoot()->Invalidate();
        kit::test::RunUntilIdle();
      }
    }();
    SMenuEx2::EndMenu(0);
  });
  script.Start();
  menu.TrackPopupMenu(TPM_RETURNCMD, owner_at_96.left + 150, owner_at_96.bottom - 60, owner.GetHwnd(),
                      owner.GetScale());
  kit::test::RunUntilIdle();
  // The menu gone, the probes show the screen: so did the shade's cut-away margin.
  EXPECT_GE(beyond.size(), probes.size() * 2) << "beyond the owner back at 96, twice";
  for (const auto& [p, shown] : beyond)
    EXPECT_EQ(shown, testing::ScreenPixelAt(p.x, p.y)) << std::hex << shown << std::dec << " at " << p.x << "," << p.y;
  SSkinPoolMgr::Get().PopSkinPool(&skins);
}

// The main window stand-in through a change in each state it can be in: maximised it stays the
// work area, shown it stays within the screen, hidden it takes the new scale when shown again.
TEST_F(Rescale, TheMainWindowFitsTheScreenInEachState) {
  const struct {
    const char* name;
    int show;
    RECT place;  // where it stands before the change (empty: maximised)
    int dpi;
    RECT expected;
  } cases[] = {
      {"maximised stays the work area", pw::SW_SHOWMAXIMIZED, {}, 144, kScreen},
      {"grows past the edges: moved the least", pw::SW_SHOW, {600, 400, 1100, 720}, 144, {530, 320, 1280, 800}},
      {"too large for the screen: its corner on it", pw::SW_SHOW, {300, 200, 1000, 650}, 192, {0, 0, 1400, 900}},
      {"hidden: the scale in force when shown", pw::SW_HIDE, {100, 80, 600, 400}, 120, {100, 80, 725, 480}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SDlgBaseWnd& owner = Owner(c.show);
    if (c.show != pw::SW_SHOWMAXIMIZED)
      pw::SetWindowPos(owner.GetHwnd(), nullptr, c.place.left, c.place.top, WidthOf(c.place), HeightOf(c.place),
                       pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    kit::test::RunUntilIdle();
    Merge(c.dpi, [&] { return c.show == pw::SW_HIDE || WindowRect(owner.GetHwnd()) == c.expected; });
    if (c.show == pw::SW_HIDE) {
      EXPECT_EQ(owner.GetScale(), 100) << "not told while hidden";
      pw::ShowWindow(owner.GetHwnd(), pw::SW_SHOW);
      kit::test::RunUntilIdle();
    }
    EXPECT_EQ(WindowRect(owner.GetHwnd()), c.expected) << DescribeRect(WindowRect(owner.GetHwnd()));
    EXPECT_EQ(owner.GetScale(), NormalizeScale(c.dpi * 100 / 96));
    EXPECT_EQ(pw::IsZoomed(owner.GetHwnd()) != 0, c.show == pw::SW_SHOWMAXIMIZED);
    owners_.clear();
    Merge(96);
  }
}

}  // namespace
}  // namespace SOUI

namespace SOUI {
namespace {

// A window made at one display scale and taken through a sequence of changes, some of them
// while it is maximised and then restored: it ends at the size its own rule gives at the last
// scale (the steps, its minimum), within the screen. Values between the steps (100, 130 dpi)
// keep or take a step.
TEST_F(Rescale, AfterEachSequenceTheWindowLiesWithinAtItsScale) {
  const struct {
    const char* name;
    int start_dpi;  // the display's when the window is made; it takes that scale
    const char16_t* layout;
    RECT place;                         // where it stands then
    std::vector<int> shown, maximised;  // changes while shown, then while maximised (none: not maximised)
    RECT expected;                      // where it ends, restored
  } cases[] = {
      {"96 -> 100 -> 144 while maximised, then restored",
       96,
       u"LAYOUT:rescale_owner",
       {100, 80, 600, 400},
       {},
       {100, 144},
       {100, 80, 850, 560}},
      {"96 -> 192 while maximised: restored within the screen",
       96,
       u"LAYOUT:rescale_owner",
       {600, 400, 1100, 720},
       {},
       {192},
       {280, 160, 1280, 800}},
      {"at its minimum at 144, back to 96 while maximised: restored at its minimum",
       96,
       u"LAYOUT:dpi_host",
       {100, 80, 400, 330},
       {144},
       {96},
       {100, 80, 400, 330}},
      {"96 -> 100 -> 144", 96, u"LAYOUT:rescale_owner", {600, 400, 1100, 720}, {100, 144}, {}, {530, 320, 1280, 800}},
      {"130 -> 144 from a fresh start",
       130,
       u"LAYOUT:rescale_owner",
       {600, 400, 1225, 800},
       {144},
       {},
       {530, 320, 1280, 800}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.start_dpi != 96) Merge(c.start_dpi);
    owners_.push_back(std::make_unique<SDlgBaseWnd>(c.layout));
    SDlgBaseWnd& window = *owners_.back();
    ASSERT_NE(window.CreateEx(nullptr, pw::WS_POPUP, 0, c.place.left, c.place.top, 0, 0), nullptr);
    const HWND hwnd = window.GetHwnd();
    pw::SendMessageW(hwnd, pw::WM_INITDIALOG, 0, 0);  // the display's scale, as the main window takes it
    pw::SetWindowPos(hwnd, nullptr, c.place.left, c.place.top, WidthOf(c.place), HeightOf(c.place),
                     pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    pw::ShowWindow(hwnd, pw::SW_SHOW);
    kit::test::RunUntilIdle();
    ASSERT_EQ(WindowRect(hwnd), c.place) << DescribeRect(WindowRect(hwnd));
    for (const int dpi : c.shown) Merge(dpi);
    if (!c.maximised.empty()) {
      pw::ShowWindow(hwnd, pw::SW_SHOWMAXIMIZED);
      kit::test::RunUntilIdle();
      for (const int dpi : c.maximised) {
        Merge(dpi);
        EXPECT_EQ(WindowRect(hwnd), kScreen) << "maximised at " << dpi;
      }
      pw::SendMessageW(hwnd, pw::WM_SYSCOMMAND, pw::SC_RESTORE, 0);  // the caption's restore button
      kit::test::RunUntilIdle();
    }
    const int last_dpi = c.maximised.empty() ? c.shown.back() : c.maximised.back();
    EXPECT_EQ(window.GetScale(), NormalizeScale(last_dpi * 100 / 96));
    EXPECT_FALSE(pw::IsZoomed(hwnd));
    EXPECT_EQ(WindowRect(hwnd), c.expected) << DescribeRect(WindowRect(hwnd));
    owners_.clear();
    if (last_dpi != 96) Merge(96);
  }
}

}  // namespace
}  // namespace SOUI

namespace SOUI {
namespace {

// openbox, started for one test and ended with it: the other tests see no manager.
class Openbox {
 public:
  explicit Openbox(SX11Backend& backend) : backend_(backend) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a test that crashed
      execlp("openbox", "openbox", "--replace", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (!kit::test::RunUntil([&] { return backend_.HasWindowManager(); }, 10000)) return;
    // It names itself before it manages windows, dropping what is mapped meanwhile: ready once
    // it has shown one, asked again until it does.
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    const ::Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 8, 8, 0, 0, 0);
    for (int i = 0; i < 500 && !ready_; ++i) {
      if (i % 10 == 0) XMapWindow(dpy, probe);
      XSync(dpy, 0);
      XWindowAttributes a{};
      ready_ = XGetWindowAttributes(dpy, probe, &a) && a.map_state == IsViewable;
      if (!ready_) usleep(20000);
    }
    XDestroyWindow(dpy, probe);
    XCloseDisplay(dpy);
  }
  ~Openbox() {
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    kit::test::RunUntil([&] { return !backend_.HasWindowManager(); });
  }
  bool ready() const { return ready_; }
  // A busy manager, as a loaded desktop makes it: held, it answers nothing until let go.
  // openbox grabs the server for moments; stopped inside a grab it would hold every other client
  // (this test too) until let go, so it is let go and held again until a new client is served.
  void Hold() {
    if (held_ || pid_ <= 0) return;
    for (int i = 0; i < 20; ++i) {
      kill(pid_, SIGSTOP);
      siginfo_t info{};
      // Stopped now, not only signalled.
      if (waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WEXITED) != 0 || info.si_code != CLD_STOPPED) {
        pid_ = -1;
        ADD_FAILURE() << "openbox ended";
        return;
      }
      held_ = true;
      if (RunShell("timeout 2 xrdb -query >/dev/null") == 0) return;
      LetGo();
      usleep(20000);
    }
    ADD_FAILURE() << "openbox was never held outside a grab of the server";
  }
  void LetGo() {
    if (pid_ > 0) kill(pid_, SIGCONT);
    held_ = false;
  }

 private:
  SX11Backend& backend_;
  pid_t pid_ = -1;
  bool ready_ = false;
  bool held_ = false;
};

// A pager's or the manager's own restore: _NET_WM_STATE without the maximised states.
void ManagerRestores(unsigned long xid) {
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", 0);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 0;  // remove
  e.xclient.data.l[1] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", 0));
  e.xclient.data.l[2] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", 0));
  e.xclient.data.l[3] = 2;  // a pager, for the user
  XSendEvent(dpy, DefaultRootWindow(dpy), 0, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XCloseDisplay(dpy);
}

// Under a manager, which restores the size it kept: a change made while maximised still gives
// the rescaled size when the window is restored, by its caption or by the manager, and a smaller
// scale's minimum lets the manager take it down to that size.
TEST_F(Rescale, UnderAManagerTheRestoredWindowFollowsAChangeMadeWhileMaximised) {
  Openbox manager(*backend_);
  ASSERT_TRUE(manager.ready()) << "openbox did not start";
  const struct {
    const char* name;
    int start_dpi, dpi;
    const char16_t* layout;
    RECT place;  // where it stands at start_dpi, at its scale then
    bool by_manager;
    RECT expected;
  } cases[] = {
      {"96 -> 144, restored by its caption",
       96,
       144,
       u"LAYOUT:rescale_owner",
       {100, 80, 600, 400},
       false,
       {100, 80, 850, 560}},
      {"96 -> 144, restored by the manager",
       96,
       144,
       u"LAYOUT:rescale_owner",
       {100, 80, 600, 400},
       true,
       {100, 80, 850, 560}},
      {"made at 144 at its minimum, 144 -> 96: its minimum at 96",
       144,
       96,
       u"LAYOUT:dpi_host",
       {100, 80, 550, 455},
       false,
       {100, 80, 400, 330}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.start_dpi != 96) Merge(c.start_dpi);
    owners_.push_back(std::make_unique<SDlgBaseWnd>(c.layout));
    SDlgBaseWnd& window = *owners_.back();
    ASSERT_NE(window.CreateEx(nullptr, pw::WS_POPUP, 0, c.place.left, c.place.top, 0, 0), nullptr);
    const HWND hwnd = window.GetHwnd();
    pw::SendMessageW(hwnd, pw::WM_INITDIALOG, 0, 0);
    pw::SetWindowPos(hwnd, nullptr, c.place.left, c.place.top, WidthOf(c.place), HeightOf(c.place),
                     pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    pw::ShowWindow(hwnd, pw::SW_SHOW);
    ASSERT_TRUE(kit::test::RunUntil([&] { return WindowRect(hwnd) == c.place; })) << DescribeRect(WindowRect(hwnd));
    pw::ShowWindow(hwnd, pw::SW_SHOWMAXIMIZED);
    ASSERT_TRUE(kit::test::RunUntil([&] { return WindowRect(hwnd) == kScreen; })) << "maximised by the manager";
    Merge(c.dpi);
    EXPECT_EQ(window.GetScale(), NormalizeScale(c.dpi * 100 / 96));
    if (c.by_manager) {
      ManagerRestores(backend_->XWindowOf(hwnd));
    } else {
      pw::SendMessageW(hwnd, pw::WM_SYSCOMMAND, pw::SC_RESTORE, 0);
    }
    EXPECT_TRUE(kit::test::RunUntil([&] { return !pw::IsZoomed(hwnd) && WindowRect(hwnd) == c.expected; }))
        << DescribeRect(WindowRect(hwnd));
    owners_.clear();
    Merge(96);
  }
}

// The main window's order on a scale change: its layout sizes it where it stands, then the
// mixin moves it to the rectangle offered.
class SizedThenMoved : public SDlgBaseWnd {
 public:
  using SDlgBaseWnd::SDlgBaseWnd;
  void ApplyDpiScale(int scale, const RECT& target) override {
    const RECT now = WindowRect(GetHwnd());
    SDlgBaseWnd::ApplyDpiScale(scale, RECT{now.left, now.top, now.left + WidthOf(target), now.top + HeightOf(target)});
    pw::SetWindowPos(GetHwnd(), nullptr, target.left, target.top, 0, 0,
                     pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
  }
};

// Minimised before a change and restored, by the manager as a taskbar does (_NET_ACTIVE_WINDOW)
// or without one by the program (a second start): the window comes back at the new scale within
// the screen, its top-left kept where it fits, moved in the least where it would pass the
// screen's edge, and the server holds it there. Without a manager every rectangle the program
// asks for reaches the server, which the test watches: none of them, while the window is
// minimised or as it comes back, lies past the screen's edge.
TEST_F(Rescale, AWindowMinimisedThroughAChangeIsRestoredWithinTheScreen) {
  Display* view = XOpenDisplay(nullptr);
  ASSERT_NE(view, nullptr);
  auto held = [&](HWND hwnd) {
    ::Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    const ::Window xid = backend_->XWindowOf(hwnd);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(view, xid, &attributes) || attributes.map_state != IsViewable ||
        !XGetGeometry(view, xid, &root, &x, &y, &width, &height, &border, &depth) ||
        !XTranslateCoordinates(view, xid, root, 0, 0, &x, &y, &child)) {
      return RECT{};
    }
    return RECT{x, y, x + static_cast<LONG>(width), y + static_cast<LONG>(height)};
  };
  const struct {
    const char* name;
    int dpi;
    RECT place;  // at 100 %
    RECT expected;
  } cases[] = {
      {"100 -> 150 %: past the right and bottom edges", 144, {240, 150, 1040, 650}, {80, 50, 1280, 800}},
      {"100 -> 175 %: past the right and bottom edges", 168, {320, 200, 960, 600}, {160, 100, 1280, 800}},
      {"100 -> 150 %: fits where it stands", 144, {40, 30, 640, 430}, {40, 30, 940, 630}},
  };
  for (const bool by_manager : {false, true}) {
    SCOPED_TRACE(by_manager ? "restored by openbox" : "no manager, restored by the program");
    std::optional<Openbox> manager;
    if (by_manager) {
      manager.emplace(*backend_);
      ASSERT_TRUE(manager->ready()) << "openbox did not start";
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      owners_.push_back(std::make_unique<SizedThenMoved>(u"LAYOUT:rescale_owner"));
      SDlgBaseWnd& window = *owners_.back();
      ASSERT_NE(window.CreateEx(nullptr, pw::WS_POPUP, 0, c.place.left, c.place.top, 0, 0), nullptr);
      const HWND hwnd = window.GetHwnd();
      pw::SendMessageW(hwnd, pw::WM_INITDIALOG, 0, 0);
      pw::SetWindowPos(hwnd, nullptr, c.place.left, c.place.top, WidthOf(c.place), HeightOf(c.place),
                       pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
      pw::ShowWindow(hwnd, pw::SW_SHOW);
      ASSERT_TRUE(kit::test::RunUntil([&] { return held(hwnd) == c.place; })) << DescribeRect(held(hwnd));
      const ::Window xid = backend_->XWindowOf(hwnd);
      XSelectInput(view, xid, StructureNotifyMask);
      pw::SendMessageW(hwnd, pw::WM_SYSCOMMAND, pw::SC_MINIMIZE, 0);  // the caption's button
      ASSERT_TRUE(kit::test::RunUntil([&] { return pw::IsIconic(hwnd) && held(hwnd) == RECT{}; })) << "minimised";
      Merge(c.dpi);
      if (by_manager) {
        ASSERT_EQ(RunShell("wmctrl -i -a " + std::to_string(xid)), 0);
      } else {
        pw::SendMessageW(hwnd, pw::WM_SYSCOMMAND, pw::SC_RESTORE, 0);
      }
      EXPECT_TRUE(kit::test::RunUntil([&] {
        return !pw::IsIconic(hwnd) && WindowRect(hwnd) == c.expected && held(hwnd) == c.expected;
      })) << DescribeRect(WindowRect(hwnd))
          << ", the server's " << DescribeRect(held(hwnd));
      EXPECT_EQ(window.GetScale(), NormalizeScale(c.dpi * 100 / 96));
      XSelectInput(view, xid, NoEventMask);
      XSync(view, False);
      while (!by_manager && XPending(view) > 0) {
        XEvent e{};
        XNextEvent(view, &e);
        if (e.type != ConfigureNotify) continue;
        const RECT given{e.xconfigure.x, e.xconfigure.y, e.xconfigure.x + e.xconfigure.width,
                         e.xconfigure.y + e.xconfigure.height};
        EXPECT_TRUE(LiesWithin(given, kScreen)) << "asked for " << DescribeRect(given);
      }
      owners_.clear();
      Merge(96);
      while (XPending(view) > 0) {
        XEvent e{};
        XNextEvent(view, &e);
      }
    }
  }
  XCloseDisplay(view);
}

// A fast sequence of values while the manager is busy: it answers the window's request for one
// value only after the next value has come, so each answer arrives while a newer request waits.
// The untouched window, at its minimum, ends at its minimum at the last value.
TEST_F(Rescale, UnderABusyManagerAFastSequenceEndsAtTheLastValuesSize) {
  Openbox manager(*backend_);
  ASSERT_TRUE(manager.ready()) << "openbox did not start";
  owners_.push_back(std::make_unique<SDlgBaseWnd>(u"LAYOUT:dpi_host"));
  SDlgBaseWnd& window = *owners_.back();
  ASSERT_NE(window.CreateEx(nullptr, pw::WS_POPUP, 0, 100, 80, 300, 250), nullptr);
  const HWND hwnd = window.GetHwnd();
  pw::SendMessageW(hwnd, pw::WM_INITDIALOG, 0, 0);
  pw::ShowWindow(hwnd, pw::SW_SHOW);
  ASSERT_TRUE(kit::test::RunUntil([&] { return WidthOf(WindowRect(hwnd)) == 300; }));
  kit::test::RunUntilIdle();
  for (const int dpi : {144, 192, 110, 168, 120, 192, 130, 144, 100, 192, 168, 96}) {
    manager.Hold();
    // The value reaches the server first, then the manager answers what it was asked so far.
    ASSERT_EQ(RunShell("echo 'Xft.dpi: " + std::to_string(dpi) + "' | xrdb -merge"), 0);
    manager.LetGo();
    usleep(60000);
    manager.Hold();
    ASSERT_TRUE(kit::test::RunUntil([&] { return backend_->Dpi() == dpi; })) << "at " << dpi;
    kit::test::RunUntilIdle();
  }
  manager.LetGo();
  EXPECT_EQ(window.GetScale(), 100);
  const RECT expected{0, 0, 300, 250};  // its minimum at 100 %
  EXPECT_TRUE(kit::test::RunUntil([&] {
    const RECT r = WindowRect(hwnd);
    return WidthOf(r) == WidthOf(expected) && HeightOf(r) == HeightOf(expected);
  })) << DescribeRect(WindowRect(hwnd));
  owners_.clear();
}

}  // namespace
}  // namespace SOUI

namespace SOUI {
namespace {

// A desktop's scale setting run back and forth, a value every 0.1 s, ending at 168 (175 %).
constexpr const char* kScaleStream =
    "108 120 132 144 156 168 180 192 180 168 156 144 132 120 108 96 120 144 168 192 168 144 120 96 144 192 110 130 "
    "150 170 192 180 168";

// Where the server holds a window of ours, through a connection of the test's own.
class ServerView {
 public:
  ServerView() : dpy_(XOpenDisplay(nullptr)) {}
  ~ServerView() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  Display* display() const { return dpy_; }
  RECT RectOf(unsigned long xid) const {
    ::Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(dpy_, xid, &root, &x, &y, &width, &height, &border, &depth) ||
        !XTranslateCoordinates(dpy_, xid, root, 0, 0, &x, &y, &child)) {
      return RECT{};
    }
    return RECT{x, y, x + static_cast<LONG>(width), y + static_cast<LONG>(height)};
  }

 private:
  Display* dpy_;
};

// kit_late_manager (kit/testing/late_manager.cc), started for one test and ended with it: it
// answers each request late, whole and once more, and writes the display's scale values.
class LateManager {
 public:
  LateManager() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a test that crashed
      dup2(ends[1], STDIN_FILENO);
      close(ends[0]);
      close(ends[1]);
      execl(LATE_MANAGER, LATE_MANAGER, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[1]);
    to_ = ends[0];
  }
  ~LateManager() { Leave(); }
  void Send(const std::string& line) {
    const std::string text = line + "\n";
    if (to_ < 0) return;
    EXPECT_EQ(send(to_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }
  void Leave() {
    if (to_ < 0) return;
    Send("leave");
    close(to_);
    to_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // It has nothing left to do and has done nothing for `quiet`, as its check window says.
  bool Idle(const ServerView& server, std::chrono::milliseconds quiet) {
    Display* dpy = server.display();
    const ::Window check = ReadCardinals(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1)[0];
    const std::vector<long> state = ReadCardinals(dpy, check, "_LATE_MANAGER_STATE", XA_CARDINAL, 2);
    const auto now = std::chrono::steady_clock::now();
    if (state[0] != 0 || state[1] != work_) {
      work_ = state[1];
      since_ = now;
      return false;
    }
    return now - since_ >= quiet;
  }

 private:
  static std::vector<long> ReadCardinals(Display* dpy, ::Window on, const char* name, Atom type, size_t count) {
    std::vector<long> values(count, -1);
    Atom got_type = 0;
    int format = 0;
    unsigned long got = 0, after = 0;
    unsigned char* data = nullptr;
    if (on &&
        XGetWindowProperty(dpy, on, XInternAtom(dpy, name, False), 0, static_cast<long>(count), False, type, &got_type,
                           &format, &got, &after, &data) == Success &&
        data && format == 32) {
      for (size_t i = 0; i < count && i < got; ++i) values[i] = reinterpret_cast<const long*>(data)[i];
    }
    if (data) XFree(data);
    return values;
  }

  pid_t pid_ = -1;
  int to_ = -1;
  long work_ = -1;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};

// A stream of values 0.1 s apart under a manager that answers each request late, whole (its own
// notice and three synthetic ones) and once more 250 ms later: the main window stand-in ends at
// the last value's size, and a slow change after it takes it from there, with nothing open and
// with the question open, whose mask lies exactly over it, as the layer and the server both hold
// them. Without a manager another client's resize is the window's size, which the next change
// scales.
TEST_F(Rescale, UnderALateRepeatingManagerAStreamEndsAtTheLastValuesSize) {
  ServerView server;
  ASSERT_NE(server.display(), nullptr);
  LateManager manager;
  ASSERT_TRUE(kit::test::RunUntil([&] { return backend_->HasWindowManager(); }, 10000)) << "the manager did not start";
  auto held = [&](HWND hwnd) { return server.RectOf(backend_->XWindowOf(hwnd)); };
  auto sized = [&](HWND hwnd, SIZE size) {
    const RECT r = WindowRect(hwnd);
    return WidthOf(r) == size.cx && HeightOf(r) == size.cy && held(hwnd) == r;
  };
  // Settled: the manager has had nothing to do for longer than the layer waits for an answer.
  auto settle = [&](int dpi, HWND owner, SIZE size, int quiet_ms = 2500) {
    kit::test::RunUntil(
        [&] {
          return backend_->Dpi() == dpi && manager.Idle(server, std::chrono::milliseconds(quiet_ms)) &&
                 sized(owner, size);
        },
        30000);
  };
  auto expect_at = [&](HWND owner, HWND mask, SIZE size) {
    const RECT r = WindowRect(owner);
    EXPECT_TRUE(sized(owner, size)) << DescribeRect(r) << ", the server's " << DescribeRect(held(owner)) << ", want "
                                    << size.cx << "x" << size.cy;
    if (!mask) return;
    EXPECT_EQ(WindowRect(mask), r) << "mask " << DescribeRect(WindowRect(mask)) << " over " << DescribeRect(r);
    EXPECT_EQ(held(mask), held(owner)) << "the server's mask " << DescribeRect(held(mask)) << " over "
                                       << DescribeRect(held(owner));
  };
  auto stream_then_slow_change = [&](HWND owner, HWND mask) {
    manager.Send(std::string("stream 100 ") + kScaleStream);
    settle(168, owner, {1750, 1085});
    EXPECT_EQ(backend_->Dpi(), 168);
    expect_at(owner, mask, {1750, 1085});
    manager.Send("dpi 144");
    settle(144, owner, {1500, 930});
    EXPECT_EQ(backend_->Dpi(), 144);
    expect_at(owner, mask, {1500, 930});
    manager.Send("dpi 96");
    settle(96, owner, {1000, 620}, 300);
  };
  for (const bool question : {false, true}) {
    SCOPED_TRACE(question ? "the question open" : "nothing open");
    owners_.push_back(std::make_unique<SDlgBaseWnd>(u"LAYOUT:rescale_owner"));
    SDlgBaseWnd& owner = *owners_.back();
    ASSERT_NE(owner.CreateEx(nullptr, pw::WS_POPUP, pw::WS_EX_LAYERED, 100, 80, 1000, 620), nullptr);
    pw::ShowWindow(owner.GetHwnd(), pw::SW_SHOW);
    kit::test::RunUntil(
        [&] {
          return manager.Idle(server, std::chrono::milliseconds(300)) && sized(owner.GetHwnd(), {1000, 620});
        },
        10000);
    ASSERT_EQ(WindowRect(owner.GetHwnd()), (RECT{100, 80, 1100, 700}));
    if (!question) {
      stream_then_slow_change(owner.GetHwnd(), nullptr);
    } else {
      SDlgTipChina tip(u"Close the program?", u"OK", u"No");
      tip.AddText(u"The program ends.");
      testing::LoopDriver driver;
      driver.Then([&] {
        const HWND mask = pw::GetWindow(tip.GetHwnd(), pw::GW_OWNER);
        EXPECT_TRUE(mask && mask != owner.GetHwnd()) << "the question has its mask";
        stream_then_slow_change(owner.GetHwnd(), mask != owner.GetHwnd() ? mask : nullptr);
        tip.EndDialog(kTipResultNo);
      });
      EXPECT_EQ(tip.DoModal(owner.GetHwnd()), kTipResultNo);
    }
    owners_.clear();
    kit::test::RunUntil([&] { return manager.Idle(server, std::chrono::milliseconds(300)); }, 10000);
  }

  manager.Leave();
  ASSERT_TRUE(kit::test::RunUntil([&] { return !backend_->HasWindowManager(); }, 10000));
  SDlgBaseWnd& owner = Owner();
  const HWND hwnd = owner.GetHwnd();
  pw::SetWindowPos(hwnd, nullptr, 100, 80, 1000, 620, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
  kit::test::RunUntilIdle();
  ASSERT_EQ(RunShell("xdotool windowsize " + std::to_string(backend_->XWindowOf(hwnd)) + " 1132 768"), 0);
  EXPECT_TRUE(kit::test::RunUntil([&] {
    return sized(hwnd, {1132, 768}) && WidthOf(owner.GetRoot()->GetWindowRect()) == 1132 &&
           HeightOf(owner.GetRoot()->GetWindowRect()) == 768;
  })) << DescribeRect(WindowRect(hwnd))
      << ", the server's " << DescribeRect(held(hwnd)) << ", the layout's "
      << DescribeRect(owner.GetRoot()->GetWindowRect());
  Merge(144, [&] { return sized(hwnd, {1698, 1152}); });
  EXPECT_TRUE(sized(hwnd, {1698, 1152})) << DescribeRect(WindowRect(hwnd)) << ", the server's "
                                         << DescribeRect(held(hwnd));
  owners_.clear();
}

// Values written by another client, `gap_ms` apart, as a desktop's scale setting run fast does;
// Ended() once it has written the last.
class ScaleStream {
 public:
  ScaleStream(const std::vector<int>& values, int gap_ms) {
    std::string script = "for v in";
    for (const int dpi : values) script += " " + std::to_string(dpi);
    script += "; do echo \"Xft.dpi: $v\" | xrdb -merge; sleep " + std::to_string(gap_ms / 1000.0) + "; done";
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~ScaleStream() {
    if (pid_ > 0 && !ended_) waitpid(pid_, nullptr, 0);
  }
  bool Ended() {
    if (!ended_ && pid_ > 0) ended_ = waitpid(pid_, nullptr, WNOHANG) == pid_;
    return ended_ || pid_ <= 0;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// The largest a mask is shown while a stream runs, watched from a thread of its own every 10 ms
// (the UI thread, busy with the stream, looks only between its turns): as the layer holds it (its
// table is read from any thread) and as the server does (through the watcher's own connection).
class MaskWatch {
 public:
  MaskWatch(HWND mask, HWND owner, unsigned long mask_xid, unsigned long owner_xid)
      : thread_([=, this] {
          while (!stop_) {
            Note(WindowRect(mask), WindowRect(owner), &layer_);
            Note(view_.RectOf(mask_xid), view_.RectOf(owner_xid), &server_);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~MaskWatch() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  struct Largest {
    SIZE size{};
    std::string seen;  // the mask and its owner then
  };
  // After Stop.
  const Largest& layer() const { return layer_; }
  const Largest& server() const { return server_; }

 private:
  static void Note(const RECT& mask, const RECT& owner, Largest* largest) {
    if (WidthOf(mask) <= largest->size.cx && HeightOf(mask) <= largest->size.cy) return;
    largest->size = SIZE{std::max(largest->size.cx, WidthOf(mask)), std::max(largest->size.cy, HeightOf(mask))};
    largest->seen = "mask " + DescribeRect(mask) + " over " + DescribeRect(owner);
  }

  ServerView view_;
  std::atomic<bool> stop_{false};
  Largest layer_, server_;
  std::thread thread_;
};

// The question open over the main window stand-in through a fast stream of values: its mask lies
// over the owner as the server shows the owner, never at the size a change's ratio gives it as it
// gives the owner's other windows: opened at 150 % (the mask made at another scale than the
// display's) and over a maximised owner (held at the work area), it is never larger than the
// owner ever is, which would cover what lies around the owner, the screen at worst, and take its
// input; and it lies exactly over the owner once the stream has ended.
TEST_F(Rescale, TheQuestionsMaskLiesOverItsOwnerThroughAStream) {
  ServerView server;
  ASSERT_NE(server.display(), nullptr);
  const struct {
    const char* name;
    int open_dpi;
    int show;
    std::vector<int> stream;
    SIZE largest;  // the owner's at the stream's largest step
  } cases[] = {
      {"opened at 150 %", 144, pw::SW_SHOW, {168, 120, 192, 108, 180, 144, 156}, {1000, 640}},
      {"over a maximised owner", 96, pw::SW_SHOWMAXIMIZED, {144, 192, 120, 168, 96, 180, 110}, {1280, 800}},
  };
  auto held = [&](HWND hwnd) { return server.RectOf(backend_->XWindowOf(hwnd)); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.open_dpi != 96) Merge(c.open_dpi);
    const HWND hwnd = OwnerAtTheDisplaysScale(c.show).GetHwnd();
    SDlgTipChina tip(u"Close the program?", u"OK", u"No");
    tip.AddText(u"The program ends.");
    testing::LoopDriver driver;
    driver.Then([&] {
      const HWND mask = pw::GetWindow(tip.GetHwnd(), pw::GW_OWNER);
      ASSERT_TRUE(mask && mask != hwnd) << "the question has its mask";
      MaskWatch watch(mask, hwnd, backend_->XWindowOf(mask), backend_->XWindowOf(hwnd));
      {
        ScaleStream stream(c.stream, 50);
        kit::test::RunUntil([&] { return stream.Ended(); }, 20000);
      }
      EXPECT_TRUE(kit::test::RunUntil([&] {
        return backend_->Dpi() == c.stream.back() && held(mask) == held(hwnd) && WindowRect(mask) == WindowRect(hwnd);
      })) << "the server's mask "
          << DescribeRect(held(mask)) << " over " << DescribeRect(held(hwnd));
      watch.Stop();
      for (const auto& [where, largest] : {std::pair{"the layer", watch.layer()}, {"the server", watch.server()}}) {
        EXPECT_TRUE(largest.size.cx <= c.largest.cx && largest.size.cy <= c.largest.cy)
            << where << ": " << largest.seen << ", larger than the owner ever is";
      }
      tip.EndDialog(kTipResultNo);
    });
    EXPECT_EQ(tip.DoModal(hwnd), kTipResultNo);
    owners_.clear();
    Merge(96);
  }
}

// Under a manager the question's mask takes its owner's rectangle as the manager gives it, not
// when the program's thread is next free to read the manager's notice: the change asked while
// the manager is held, the manager let go while the thread stays away from its loop (a long
// paint at the new scale holds it so), the server must show the mask over the owner by then,
// growing and shrinking, and never beyond it, each look at the server taken under a grab.
TEST_F(Rescale, UnderAManagerTheQuestionsMaskTakesItsOwnersRectangleAsTheManagerGivesIt) {
  Openbox manager(*backend_);
  ASSERT_TRUE(manager.ready()) << "openbox did not start";
  ServerView server;
  ASSERT_NE(server.display(), nullptr);
  auto held = [&](HWND hwnd) { return server.RectOf(backend_->XWindowOf(hwnd)); };
  const HWND hwnd = OwnerAtTheDisplaysScale(pw::SW_SHOW).GetHwnd();
  SDlgTipChina tip(u"Close the program?", u"OK", u"No");
  tip.AddText(u"The program ends.");
  testing::LoopDriver driver;
  driver.Then([&] {
    const HWND mask = pw::GetWindow(tip.GetHwnd(), pw::GW_OWNER);
    ASSERT_TRUE(mask && mask != hwnd) << "the question has its mask";
    ASSERT_TRUE(kit::test::RunUntil([&] { return held(mask) == held(hwnd) && held(hwnd) == WindowRect(hwnd); }))
        << "the mask " << DescribeRect(held(mask)) << " over " << DescribeRect(held(hwnd));
    for (const int dpi : {144, 96}) {
      SCOPED_TRACE(dpi == 144 ? "growing" : "shrinking");
      const RECT before = held(hwnd);
      manager.Hold();
      ASSERT_EQ(RunShell("echo 'Xft.dpi: " + std::to_string(dpi) + "' | xrdb -merge"), 0);
      ASSERT_TRUE(kit::test::RunUntil([&] { return backend_->Dpi() == dpi; }));
      // Asked; the thread runs no message from here until the server has been looked at.
      const RECT asked = WindowRect(hwnd);
      ASSERT_NE(asked, before);
      manager.LetGo();
      RECT shown_owner{}, shown_mask{};
      std::string beyond;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < deadline) {
        XGrabServer(server.display());
        shown_owner = held(hwnd);
        shown_mask = held(mask);
        XUngrabServer(server.display());
        XFlush(server.display());
        if (beyond.empty() && !LiesWithin(shown_mask, shown_owner))
          beyond = "mask " + DescribeRect(shown_mask) + " over " + DescribeRect(shown_owner);
        if (shown_owner == asked && shown_mask == asked) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      EXPECT_EQ(shown_owner, asked) << "the manager gave the owner " << DescribeRect(shown_owner);
      EXPECT_EQ(shown_mask, shown_owner) << "the mask " << DescribeRect(shown_mask) << " over "
                                         << DescribeRect(shown_owner) << " while the thread is busy";
      EXPECT_EQ(beyond, "") << "beyond its owner";
      EXPECT_TRUE(kit::test::RunUntil([&] { return WindowRect(mask) == asked && held(mask) == asked; }));
    }
    tip.EndDialog(kTipResultNo);
  });
  EXPECT_EQ(tip.DoModal(hwnd), kTipResultNo);
  owners_.clear();
}

}  // namespace
}  // namespace SOUI

namespace SOUI {
namespace {

// A resize of the user's (a script, a tiling tool, a resize that ends on that size) to a size the
// program asked before, once every request was answered and the bound has passed: the window
// keeps it, and the next change scales from it. With and without a manager.
TEST_F(Rescale, TheUsersResizeToASizeOnceAskedIsKept) {
  ServerView server;
  ASSERT_NE(server.display(), nullptr);
  for (const bool under_openbox : {false, true}) {
    SCOPED_TRACE(under_openbox ? "under openbox" : "no manager");
    std::optional<Openbox> manager;
    if (under_openbox) {
      manager.emplace(*backend_);
      ASSERT_TRUE(manager->ready()) << "openbox did not start";
    }
    SDlgBaseWnd& owner = Owner();
    const HWND hwnd = owner.GetHwnd();
    pw::SetWindowPos(hwnd, nullptr, 100, 80, 1000, 620, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    auto held = [&] { return server.RectOf(backend_->XWindowOf(hwnd)); };
    auto sized = [&](SIZE size) {
      const RECT r = WindowRect(hwnd);
      return WidthOf(r) == size.cx && HeightOf(r) == size.cy && held() == r;
    };
    ASSERT_TRUE(kit::test::RunUntil([&] { return sized({1000, 620}); })) << DescribeRect(held());
    Merge(120, [&] { return sized({1250, 775}); });
    Merge(96, [&] { return sized({1000, 620}); });
    ASSERT_TRUE(sized({1000, 620})) << DescribeRect(WindowRect(hwnd)) << ", the server's " << DescribeRect(held());
    // Past the bound after the manager's last word.
    const auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(SizeRequests::kAnswerBoundMs + 500);
    kit::test::RunUntil([&] { return std::chrono::steady_clock::now() >= quiet; }, 10000);
    ASSERT_EQ(RunShell("xdotool windowsize " + std::to_string(backend_->XWindowOf(hwnd)) + " 1250 775"), 0);
    EXPECT_TRUE(kit::test::RunUntil([&] {
      return sized({1250, 775}) && WidthOf(owner.GetRoot()->GetWindowRect()) == 1250;
    })) << DescribeRect(WindowRect(hwnd))
        << ", the server's " << DescribeRect(held());
    // Still so once whatever it set off has come back.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    kit::test::RunUntil([&] { return std::chrono::steady_clock::now() >= settled; }, 5000);
    EXPECT_TRUE(sized({1250, 775})) << DescribeRect(WindowRect(hwnd)) << ", the server's " << DescribeRect(held());
    Merge(144, [&] { return sized({1875, 1162}); });
    EXPECT_TRUE(sized({1875, 1162})) << DescribeRect(WindowRect(hwnd)) << ", the server's " << DescribeRect(held());
    owners_.clear();
    Merge(96);
  }
}

// Under openbox a move back to a place the program asked before, within the bound after a scale
// change, comes as the manager's own notice of a rectangle once answered, as a repeat of its
// answer would: the window stands where the server shows it, the question's mask covers it whole
// and the next change scales from there. The layer's clock stands still from the last change's
// request to the move, so the move falls within the bound however slowly the machine runs; it is
// moved on by hand past the bound where a case says so.
TEST_F(Rescale, UnderAManagerAMoveBackToAPlaceOnceAskedWithinTheBoundIsWhereTheWindowStands) {
  Openbox manager(*backend_);
  ASSERT_TRUE(manager.ready()) << "openbox did not start";
  ServerView server;
  ASSERT_NE(server.display(), nullptr);
  const struct {
    const char* name;
    bool quiet_before;  // the bound passes between the two changes
  } cases[] = {
      {"the last change made past the bound after the one before", true},
      // openbox merges a rectangle asked twice in a row into one answer, which leaves the
      // second request waiting: the window moves before that request stops waiting.
      {"the last change made right after the one before", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HWND hwnd = Owner().GetHwnd();
    const RECT opened{200, 120, 1200, 740};
    pw::SetWindowPos(hwnd, nullptr, opened.left, opened.top, WidthOf(opened), HeightOf(opened),
                     pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    auto held = [&](HWND w) { return server.RectOf(backend_->XWindowOf(w)); };
    auto at = [&](const RECT& r) { return WindowRect(hwnd) == r && held(hwnd) == r; };
    auto described = [&] { return DescribeRect(WindowRect(hwnd)) + ", the server's " + DescribeRect(held(hwnd)); };
    ASSERT_TRUE(kit::test::RunUntil([&] { return at(opened); })) << described();
    // Larger than the screen: its top-left at the screen's.
    Merge(192, [&] {
      const RECT r = WindowRect(hwnd);
      return r.left == 0 && r.top == 0 && held(hwnd) == r;
    });
    pw::FakeClock still(pw::LayerTickCountMs());
    pw::SetLayerClockForTesting(&still);
    struct RealClock {
      ~RealClock() { pw::SetLayerClockForTesting(nullptr); }
    } real_clock;
    if (c.quiet_before) still.Advance(SizeRequests::kAnswerBoundMs);
    Merge(96, [&] { return at({0, 0, 1000, 620}); });
    ASSERT_TRUE(at({0, 0, 1000, 620})) << described();
    ASSERT_EQ(RunShell("xdotool windowmove " + std::to_string(backend_->XWindowOf(hwnd)) + " " +
                       std::to_string(opened.left) + " " + std::to_string(opened.top)),
              0);
    ASSERT_TRUE(kit::test::RunUntil([&] { return held(hwnd) == opened; })) << described();
    if (!c.quiet_before) still.Advance(SizeRequests::kAnswerBoundMs);
    EXPECT_TRUE(kit::test::RunUntil([&] { return at(opened); })) << described();
    // Still so once whatever it set off has come back.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    kit::test::RunUntil([&] { return std::chrono::steady_clock::now() >= settled; }, 5000);
    EXPECT_TRUE(at(opened)) << described();
    pw::SetLayerClockForTesting(nullptr);

    SDlgTipChina tip(u"Close the program?", u"OK", u"No");
    tip.AddText(u"The program ends.");
    testing::LoopDriver driver;
    driver.Then([&] {
      const HWND mask = pw::GetWindow(tip.GetHwnd(), pw::GW_OWNER);
      ASSERT_TRUE(mask && mask != hwnd) << "the question has its mask";
      EXPECT_TRUE(kit::test::RunUntil([&] { return WindowRect(mask) == opened && held(mask) == opened; }))
          << "the mask " << DescribeRect(WindowRect(mask)) << ", the server's " << DescribeRect(held(mask));
      tip.EndDialog(kTipResultNo);
    });
    EXPECT_EQ(tip.DoModal(hwnd), kTipResultNo);

    // 1250 x 775 from 200,120, moved the least that keeps it on the screen.
    Merge(120, [&] { return at({30, 25, 1280, 800}); });
    EXPECT_TRUE(at({30, 25, 1280, 800})) << described();
    owners_.clear();
    Merge(96);
  }
}

}  // namespace
}  // namespace SOUI
