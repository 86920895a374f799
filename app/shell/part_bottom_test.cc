// The bottom bar on a main-window stand-in with the program's bundle and global resources, the
// ad module's stand-in and a configuration root of its own. Pages open through the system
// desktop, whose browser launcher is a fake "xdg-open" that writes down its arguments.
#include "app/shell/part_bottom.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/foundation/desktop/parent_window_registry.h"
#include "app/shell/testing/settings_roots.h"
#include "app/ui/dialogs/dlg_base_wnd.h"
#include "app/ui/testing/theme_test_app.h"
#include "app/ui/theme/language_packages.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/theme/theme_names.h"
#include "app/ui/tip/dlg_toast.h"
#include "app/ui/web/swke_webkit.h"
#include "kit/layout/layout_units.h"
#include "kit/testing/kit_test.h"
#include "platform/testing/temp_tree.h"
#include "platform/win/clipboard.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

// Declared at global scope: inside namespace SOUI these lines would name different functions.
const KitResourceBundle* brevalo_ui_bundle();
const KitResourceBundle* shell_bottom_bar_fixture();

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using sarnovel::platform::testing::TempTree;

// Writes down the commands the host offers its parts.
class CommandProbe : public ISCtrlPartHandler {
 public:
  using ISCtrlPartHandler::ISCtrlPartHandler;
  void OnInitDialog(UINT, WPARAM, LPARAM) override {}
  void OnCommand(UINT code, UINT id, LPARAM) override {
    // Written as id, then code, so the update button's command 4 with code 0 reads "4/0".
    commands.push_back(std::to_string(id) + "/" + std::to_string(code));
  }
  LRESULT OnUserMessage(UINT, WPARAM, LPARAM) override { return 0; }
  void OnCopyData(WPARAM, LPARAM) override {}
  std::vector<std::string> commands;
};

// Gives each test its own configuration root, resources and launcher. A test writes its settings,
// calls Bind to build the host and the bar, then clicks the buttons and looks at what came out.
class BottomBar : public ::testing::Test {
 protected:
  BottomBar() {
    app.AddBundle(brevalo_ui_bundle());
    app.AddBundle(shell_bottom_bar_fixture());
    RegisterPartControls(app.app());
    app.app().TplRegisterFactory<SWkeWebkit>();
    // A web-page theme has to be set before Bind, because the bar's constructor throws without
    // one.
    __SetThemeNameV2(u"morvessa", u"morvessa");
    globals.Load(nullptr);
    SetDefaultUnit(LayoutUnit::px);
    opened_ = files.Path("xdg-open-args");
    files.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + opened_ + "'\n");
    EXPECT_EQ(::chmod(files.Path("bin/xdg-open").c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    // The variable may be unset, and a std::string must not be built from null.
    old_path_ = path ? path : "";
    ::setenv("PATH", (files.Path("bin") + ":" + old_path_).c_str(), 1);
  }
  // Undoes the process-wide changes as well as the fixture's own: the toast, the search path, the
  // window registry and the theme names would otherwise reach the next test.
  ~BottomBar() override {
    host.reset();  // the window first: its part holds the bar
    bar.reset();
    SDlgToast::ResetInstance();
    kit::test::RunUntilIdle();
    ::setenv("PATH", old_path_.c_str(), 1);
    globals.Release();
    auto& registry = sarnovel::ParentWindowRegistry::Instance();
    while (!registry.hosts().empty()) registry.RemoveWindow(registry.hosts().back());
    registry.main_window = nullptr;
    __SetThemeNameV2(u"", u"");
  }

  // Replaces the whole configuration file, so a key left out is unset again. Call it before Bind
  // when the update button matters, since its visibility is decided there; the page addresses are
  // read at the click.
  void Settings(const std::string& online) {
    roots.tree().Write("config/OvBrevaloTessin/config.ini", "[Online]\n" + online);
  }

  // Builds the host and binds the bar as the main window does: construct, give the part its
  // layout, make the bar its handler (which initialises it).
  void Bind(std::u16string_view layout = kPartBottomLayout) {
    // The old host goes before the old bar, as in the destructor, because its part still points at
    // the bar. This makes repeated calls in one test possible.
    host.reset();
    bar.reset();
    host = std::make_unique<SDlgBaseWnd>(u"LAYOUT:host_bottom");
    ASSERT_NE(host->Create(nullptr, 0, 0, 800, 200), nullptr);
    pw::ShowWindow(host->GetHwnd(), pw::SW_SHOW);
    kit::test::RunUntilIdle();
    part = host->FindChildByName2<SCtrlPart>(u"part_bottom");
    ASSERT_NE(part, nullptr);
    auto* probe_part = host->FindChildByName2<SCtrlPart>(u"part_probe");
    // A second part on the same host, which sees the commands that the host receives from the bar.
    probe = std::make_unique<CommandProbe>(host.get(), probe_part);
    probe_part->SetPartHandler(probe.get());
    host->AddPart(probe_part);
    bar = std::make_unique<SPartBottomOvs>(host.get(), part, roots.env(), OSTREL_DIR);
    // The layout comes before the handler: setting the handler initialises the bar, which looks up
    // its buttons among the part's children at that moment.
    part->SetAttribute(u"src", layout);
    part->SetPartHandler(bar.get());
    host->AddPart(part);
    kit::test::RunUntilIdle();
    host->UpdateNow();
  }
  SWindow* Child(std::u16string_view name) const { return part->FindChildByName(name); }
  // Gives an empty string for a missing child or skin, so a test fails on the comparison instead
  // of crashing.
  std::string SkinOf(std::u16string_view name) const {
    SWindow* w = Child(name);
    ISkinObj* skin = w ? w->GetBkgndSkin() : nullptr;
    return skin ? U8(skin->GetName()) : "";
  }
  std::string Opened() const { return TempTree::Read(opened_); }
  // Clicks and waits until the launcher wrote `lines` lines in all.
  bool ClickAndWaitForOpened(std::u16string_view button, size_t lines) {
    if (!kit::test::Click(*host, button)) return false;
    // The launcher is a process of its own and writes some time after the click, so the messages
    // are pumped until the line count is reached. `lines` counts from the start of the test, not
    // from this click.
    return kit::test::RunUntil(
        [&] {
          const std::string text = Opened();
          return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines;
        },
        30000);
  }

  // Declared before the bar, which keeps a reference to this root's environment and must not
  // outlive it.
  sarnovel::shell::testing::SettingsRoots roots;
  TempTree files;
  testing::ThemeTestApp app;
  SSouiResourceManager globals;
  kit::test::FakeClockScope clock;
  std::unique_ptr<SDlgBaseWnd> host;
  std::unique_ptr<CommandProbe> probe;
  // Declared after the host, so plain member destruction would take the bar first; the fixture's
  // destructor therefore resets the host by hand.
  std::unique_ptr<SPartBottomOvs> bar;
  SCtrlPart* part = nullptr;

 private:
  // Path of the file in which the fake launcher writes its lines.
  std::string opened_;
  std::string old_path_;
};

TEST_F(BottomBar, ButtonSkinsFollowTheWebPageTheme) {
  struct Case {
    // The theme names are compared whole and with their case: "Dark" and "vuzod2" get the plain
    // skins, not the "_black" ones.
    const char16_t* theme;
    const char* suffix;
  } cases[] = {{u"morvessa", ""}, {u"vuzod", "_black"}, {u"dark", "_black"}, {u"Dark", ""}, {u"vuzod2", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.theme));
    // Set ahead of Bind, because the skins are chosen while the bar is constructed.
    __SetThemeNameV2(c.theme, u"morvessa");
    Bind();
    EXPECT_EQ(SkinOf(u"btn_web"), std::string("gs_os_btn_web") + c.suffix);
    EXPECT_EQ(SkinOf(u"btn_customer"), std::string("gs_os_btn_customer") + c.suffix);
    EXPECT_EQ(SkinOf(u"btn_update"), std::string("gs_os_btn_update") + c.suffix);
  }
  // Later skins reach the buttons at once; an empty name keeps the one there.
  bar->SetBtnSkins(u"gs_os_btn_share", u"", u"gs_os_btn_web");
  EXPECT_EQ(SkinOf(u"btn_web"), "gs_os_btn_share");
  // The last case was "vuzod2", so the kept customer skin is the one without a suffix.
  EXPECT_EQ(SkinOf(u"btn_customer"), "gs_os_btn_customer");
  EXPECT_EQ(SkinOf(u"btn_update"), "gs_os_btn_web");
}

TEST_F(BottomBar, WithoutAWebPageThemeConstructionThrows) {
  __SetThemeNameV2(u"", u"morvessa");
  // Null windows are enough here, as the theme is looked up in the constructor and the exception
  // comes before any button is needed. The other theme name stays set, which shows that the
  // web-page name alone decides.
  EXPECT_THROW(SPartBottomOvs(nullptr, nullptr, roots.env(), OSTREL_DIR), ThemeNameNotSet);
}

TEST_F(BottomBar, VersionTextInSourceLanguageAndEnglish) {
  Bind();
  EXPECT_TRUE(bar->initialised());
  EXPECT_EQ(U8(Child(u"version")->GetWindowText()), "版本号：v2.0.5");
  EXPECT_EQ(U8(Child(u"btn_web")->GetWindowText()), "官方网站");
  ASSERT_TRUE(LoadLanguagePackage(u"en", u"lang", u"en", u"LANGGLOBAL"));
  // The version text is translated once, during initialisation, so the new language needs a new
  // bar.
  Bind();
  EXPECT_EQ(U8(Child(u"version")->GetWindowText()), "Version: v2.0.5");
  EXPECT_EQ(U8(Child(u"btn_web")->GetWindowText()), "Website");
  EXPECT_EQ(U8(Child(u"btn_update")->GetWindowText()), "Update");
}

TEST_F(BottomBar, UpdateButtonOnlyForANewerVersionAndItAsksTheMainWindowToCheck) {
  // The versions compare as numbers. As text, "21" would rank above "205" and "1000" below it, yet
  // the first must hide the button and the second show it. "0205" equals 205 and hides it too.
  struct Case {
    const char* online;
    bool shown;
  } cases[] = {{"", false},     {"205", false}, {"206", true}, {"21", false},
               {"0205", false}, {"1000", true}, {"2050", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.online);
    Settings(std::string("OnlineVersion=") + c.online + "\n");
    Bind();
    EXPECT_EQ(Child(u"btn_update")->IsVisible(), c.shown);
  }
  // The last case, 2050, left the button visible, so it can be clicked. Bind made a new probe for
  // that case, hence exactly one command is expected.
  ASSERT_TRUE(kit::test::Click(*host, u"btn_update"));
  kit::test::RunUntilIdle();
  EXPECT_EQ(probe->commands, std::vector<std::string>{"4/0"});
}

TEST_F(BottomBar, WebAndCustomerPagesOpenWithTheirFallbacks) {
  // The customer cases cover how the contact address is joined: a site ending in a slash gets no
  // second one, and a site with a path, ".../en", keeps it and gives ".../en/contact". The "&" in
  // the chat address has to reach the launcher unchanged.
  struct Case {
    const char* settings;
    const char16_t* button;
    const char* opened;
  } cases[] = {
      {"ProductWebUrl=https://brevalo.example/\nDataRecoveryPageUrl=https://recovery.example/page\n", u"btn_web",
       "https://brevalo.example/"},
      {"DataRecoveryPageUrl=https://recovery.example/page\n", u"btn_web", "https://recovery.example/page"},
      {"CustomerServiceUrl=https://help.example/chat?a=1&b=2\nMakerSiteUrl=https://maker.example/\n", u"btn_customer",
       "https://help.example/chat?a=1&b=2"},
      {"MakerSiteUrl=https://maker.example/\n", u"btn_customer", "https://maker.example/contact"},
      {"MakerSiteUrl=https://maker.example/en\n", u"btn_customer", "https://maker.example/en/contact"},
  };
  // The launcher's file grows over the whole test, so both the line count and the expected text
  // add up from case to case.
  size_t lines = 0;
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opened);
    Settings(c.settings);
    Bind();
    ASSERT_TRUE(ClickAndWaitForOpened(c.button, ++lines));
    expected += std::string("1|") + c.opened + "\n";
    EXPECT_EQ(Opened(), expected);
  }
}

TEST_F(BottomBar, OnlyWebAddressesOpenAndNothingSetOpensNothing) {
  // The first four cases have an address that is refused as a page, the last two have none; the
  // log line tells the two outcomes apart. The fourth shows that a contact page built from a
  // refused site address is refused as well.
  struct Case {
    const char* settings;
    const char16_t* button;
    const char* logged;
  } cases[] = {
      {"ProductWebUrl=javascript:alert(1)\n", u"btn_web", "web page could not be opened"},
      {"ProductWebUrl=file:///etc/passwd\n", u"btn_web", "web page could not be opened"},
      {"CustomerServiceUrl=/usr/bin/xterm\n", u"btn_customer", "customer-service page could not be opened"},
      {"MakerSiteUrl=javascript:alert(1)//\n", u"btn_customer", "customer-service page could not be opened"},
      {"", u"btn_web", "no address is set for the web page"},
      {"", u"btn_customer", "no address is set for the customer-service page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    Settings(c.settings);
    Bind();
    ::testing::internal::CaptureStderr();
    // The click itself succeeds even though no page opens, so the outcome has to be read from the
    // captured log.
    EXPECT_TRUE(kit::test::Click(*host, c.button));
    kit::test::RunUntilIdle();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(c.logged), std::string::npos);
  }
  // A page that opens afterwards is the only line the launcher ever wrote.
  Settings("ProductWebUrl=https://brevalo.example/\n");
  Bind();
  ASSERT_TRUE(ClickAndWaitForOpened(u"btn_web", 1));
  EXPECT_EQ(Opened(), "1|https://brevalo.example/\n");
}

TEST_F(BottomBar, ShareCopiesTheLinkAndShowsTheToast) {
  Bind();
  EXPECT_EQ(Child(u"btn_share"), nullptr) << "the main window's bar has no share button";

  Settings("DataRecoveryPageUrl=https://recovery.example/page\nShareId=ab12\n");
  // This other layout of the bar has the share button, which the default one lacks.
  Bind(u"LAYOUTGLOBAL:part_main_bottom");
  ASSERT_TRUE(kit::test::Click(*host, u"btn_share"));
  kit::test::RunUntilIdle();
  pw::OpenClipboard(nullptr);
  const pw::HANDLE copied = pw::GetClipboardData(pw::CF_UNICODETEXT);
  const auto* text = static_cast<const char16_t*>(pw::GlobalLock(copied));
  // Compared while the block is locked and the clipboard open, because the clipboard owns the
  // memory. A failed lock reads as an empty text and fails the check.
  EXPECT_EQ(std::u16string(text ? text : u""), u"https://recovery.example/page?id=ab12");
  pw::GlobalUnlock(copied);
  pw::CloseClipboard();
  SDlgToast& toast = SDlgToast::Instance();
  ASSERT_NE(toast.GetHwnd(), nullptr);
  EXPECT_TRUE(pw::IsWindowVisible(toast.GetHwnd()));
  // The handler passes an empty second text to the toast, and that adds no entry.
  ASSERT_EQ(toast.texts().size(), 1u);
  EXPECT_EQ(U8(toast.texts()[0]), "分享链接已复制到剪贴板!");

  // Without a page to share nothing is copied and no toast comes.
  SDlgToast::ResetInstance();
  Settings("ShareId=ab12\n");
  Bind(u"LAYOUTGLOBAL:part_main_bottom");
  pw::OpenClipboard(nullptr);
  // The first half of the test left its link on the clipboard; without emptying it the check below
  // would find that text.
  pw::EmptyClipboard();
  pw::CloseClipboard();
  ASSERT_TRUE(kit::test::Click(*host, u"btn_share"));
  kit::test::RunUntilIdle();
  EXPECT_FALSE(pw::IsClipboardFormatAvailable(pw::CF_UNICODETEXT));
  // The toast was reset above, so a missing window shows that the handler returned before creating
  // it.
  EXPECT_EQ(SDlgToast::Instance().GetHwnd(), nullptr);
}

TEST_F(BottomBar, HoldsTheAdModuleWhileItLives) {
  // A newer version makes the update button visible, which the click at the end of the test relies
  // on.
  Settings("OnlineVersion=206\n");
  Bind();
  EXPECT_EQ(Child(u"ui_ad") == nullptr || !Child(u"ui_ad")->IsVisible(), true) << "the ad view stays hidden";
  const std::string module = std::string(OSTREL_DIR) + "/ostrel.dll";
  // RTLD_NOLOAD loads nothing: it gives a handle only if the module is already in the process,
  // here through the bar. The handle counts as a reference, so it has to be closed before the
  // unloading can be checked.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  auto send = reinterpret_cast<bool (*)(const char16_t*)>(::dlsym(handle, "ostrelStandInSendStatus"));
  ASSERT_NE(send, nullptr);
  // The manager holds the bar's bridge; with no ad view a status changes nothing.
  EXPECT_TRUE(send(u"ready"));
  sarnovel::AdStatusRecord record;
  record.code = sarnovel::kAdStatusCode;
  record.script = u"adStatus('ready')";
  pw::COPYDATASTRUCT copy{0, sizeof record, &record};
  // Sent, not posted, so the handler has finished with the record on this stack frame when the
  // call returns.
  EXPECT_EQ(pw::SendMessageW(host->GetHwnd(), pw::WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)), 0);
  ::dlclose(handle);
  // Gone with the bar (its part let go of it first, as the main window does): the manager
  // released and the module unloaded.
  part->SetPartHandler(nullptr);
  // Here the host outlives the bar, the reverse of the fixture's usual order, so that the button
  // remains to be clicked.
  bar.reset();
  EXPECT_EQ(::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  // A button that outlives the bar calls nothing.
  EXPECT_TRUE(kit::test::Click(*host, u"btn_update"));
  kit::test::RunUntilIdle();
  // The button's handler could not lock the weak pointer to the bar, so no command was posted to
  // the host.
  EXPECT_TRUE(probe->commands.empty());
}

}  // namespace
}  // namespace SOUI
