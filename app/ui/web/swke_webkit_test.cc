// The web-view control on the real engine, in a small host double that records what the
// control asks of its host; pages come from a loopback server and from files.
#include "app/ui/web/swke_webkit.h"
#include "app/ui/testing/webkit_host_double.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "app/online/testing/loopback_server.h"
#include "app/ui/web/web_fetcher.h"
#include "app/ui/web/wke_engine_loader.h"
#include "app/ui/web/wke_view_registry.h"
#include "kit/testing/test_pixels.h"
#include "platform/testing/temp_tree.h"
#include "platform/win/cursor.h"
#include "platform/win/gdi.h"
#include "platform/win/test_window.h"

namespace sarnovel::ui {
namespace {

namespace pw = platform;
using online_testing::LoopbackServer;
using online_testing::Reply;
using platform::testing::PumpUntil;
using SOUI::SWkeWebkit;

// Lies in the WM_APP range, well apart from the control's own message 1158, so the two cannot be
// confused in the window's log.
constexpr pw::UINT kRunTasks = pw::WM_APP + 32;

using HostDouble = sarnovel::ui::testing::WebkitHostDouble;

// Members are declared in order of dependence: the queue needs the window, the fetcher the queue,
// the loader the fetcher. They are destroyed in reverse, so the engine loader goes before what it
// uses.
class WebkitTest : public ::testing::Test {
 protected:
  WebkitTest() {
    // Finished background tasks run when this message is dispatched, so they make progress only
    // while a test pumps messages. Other messages return nullopt and are left to the window.
    window.SetHandler([this](pw::HWND, pw::UINT msg, pw::WPARAM, pw::LPARAM) -> std::optional<pw::LRESULT> {
      if (msg != kRunTasks) return std::nullopt;
      queue.RunPending();
      return 0;
    });
    // Puts the configuration root inside a temporary tree, so the cookie file a control names lies
    // there and not in the user's own settings. It must be set before a test calls Make.
    setenv("XDG_CONFIG_HOME", config.root().c_str(), 1);
  }
  ~WebkitTest() override { unsetenv("XDG_CONFIG_HOME"); }

  // A control made from a layout element, as the kit makes it.
  std::unique_ptr<SWkeWebkit> Make(const std::string& element) {
    auto control = std::make_unique<SWkeWebkit>();
    // The container has to be there before InitFromXml, which ends by creating the view: OnCreate
    // takes the host window and the animation frames from it.
    control->SetContainer(&host);
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(element.c_str()));
    // Subscribed before the element is read, because the first load already starts during
    // InitFromXml and its early events would be lost.
    control->SubscribeEvent(SOUI::EventWkeNotify::kEventId, [this](SOUI::EventArgs* e) {
      codes.push_back(static_cast<SOUI::EventWkeNotify*>(e)->nCode);
      return true;
    });
    control->InitFromXml(doc.first_child());
    return control;
  }
  // Load results posted to the host window, in order.
  std::vector<intptr_t> Results() const {
    std::vector<intptr_t> out;
    // The codes come back signed, so a failure reads as -9999 and not as a huge unsigned number.
    for (const auto& m : window.Log())
      if (m.msg == SWkeWebkit::kLoadResultMessage) out.push_back(static_cast<intptr_t>(m.wparam));
    return out;
  }
  bool Saw(int code) const { return std::count(codes.begin(), codes.end(), code) > 0; }

  platform::testing::TempTree config;
  platform::testing::TempTree files;
  pw::testing::TestWindow window;
  pw::UiTaskQueue queue{window.hwnd(), kRunTasks};
  LoopbackServer server;
  WebFetcher fetcher{&queue};
  WkeEngineLoader loader{&fetcher, WKE_ENGINE_DIR};
  // The test's pages stand for the program folder's own.
  const bool local_root_set =
      WkeEngineLoader::Api() != nullptr && (WkeEngineLoader::Api()->brevaloWebSetLocalRoot(files.root().c_str()), true);
  HostDouble host{window.hwnd()};
  std::vector<int> codes;
};

TEST_F(WebkitTest, LayoutUrlLoadsOnceAtCreationHtmlAndFileOnlyWhenSetLater) {
  server.Static("/page", [] {
    Reply r;
    r.body = "<h1>Hello</h1>";
    return r;
  }());
  const std::string file = files.Write("f.html", "<p>file</p>");
  auto control = Make("<wkeWebkit url='" + server.Url("/page") + "' html='&lt;p&gt;x&lt;/p&gt;' file='" + file + "'/>");
  ASSERT_NE(control->GetWebView(), nullptr);
  EXPECT_EQ(FindWebkitByView(control->GetWebView()), control.get());
  PumpUntil([&] { return Saw(1) && !Results().empty(); });
  // One request and one load event show that only the url was loaded; the html and file attributes
  // of the same element were merely stored.
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(Results(), (std::vector<intptr_t>{0}));
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 1), 1);  // one load: the url
  EXPECT_TRUE(Saw(3) && Saw(4) && Saw(6));

  // Later settings load; with url_changeLoad the same address does not reload.
  codes.clear();
  control->SetFile(SOUI::U16(file));
  PumpUntil([&] { return Saw(1); });
  control->SetAttribute(u"url_changeLoad", u"1");
  control->SetUrl(SOUI::U16(server.Url("/page")));
  // A reload that should not happen cannot be waited for, so a few rounds of pumping give it the
  // chance to show up.
  for (int i = 0; i < 5; ++i) pw::testing::PumpPending();
  EXPECT_EQ(server.Requests().size(), 1u);
  // With the option off, setting an unchanged address loads the page again, which the server sees
  // as its second request.
  control->SetAttribute(u"url_changeLoad", u"0");
  control->SetUrl(SOUI::U16(server.Url("/page")));
  PumpUntil([&] { return server.Requests().size() == 2; });

  // Kept aside because the control clears its own copy on WM_DESTROY, and the registry is then
  // asked about the old handle.
  const wkeWebView view = control->GetWebView();
  control->SSendMessage(pw::WM_DESTROY);
  EXPECT_EQ(control->GetWebView(), nullptr);
  EXPECT_EQ(FindWebkitByView(view), nullptr);
  EXPECT_EQ(host.timeline, nullptr);
}

// Cookies and local storage share "cookie.dat" in the configuration root. The file is the
// program's own: owner-only, replaced whole, and a link in its place is neither read nor
// written through.
TEST_F(WebkitTest, CookiesStayInTheConfigurationRootsCookieDatNeverThroughALink) {
  const std::string root = config.root() + "/OvBrevaloTessin";
  // The control only names a file in this directory and does not make the directory, so the test
  // does it.
  ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);  // made at start-up
  const std::string jar = root + "/cookie.dat";
  const std::string theirs = "127.0.0.1\tFALSE\t/\tFALSE\t0\tstolen\tyes\n";
  const std::string linked = files.Write("theirs.txt", theirs);
  ASSERT_EQ(::symlink(linked.c_str(), jar.c_str()), 0);
  Reply set;
  set.headers = {{"Set-Cookie", "session=abc; Path=/"}};
  set.body = "<p>set</p>";
  server.Static("/set", set);
  Reply echo;
  echo.body = "<p>echo</p>";
  server.Static("/echo", echo);

  // The engine keeps the local-storage path without using it: the call itself is watched.
  static std::wstring storage;
  // The function table is shared by the whole process, so one entry is swapped for a recorder and
  // put back straight after Make. That is long enough, since the control sets the path during
  // creation. The recorder captures nothing, as a plain function pointer requires, which is why
  // the string above is static.
  auto* api = const_cast<WkeApi*>(WkeEngineLoader::Api());
  const auto engine_own = api->wkeSetLocalStorageFullPath;
  api->wkeSetLocalStorageFullPath = [](wkeWebView, const wchar_t* path) { storage = path; };
  auto control = Make("<wkeWebkit url='" + server.Url("/set") + "'/>");
  api->wkeSetLocalStorageFullPath = engine_own;
  EXPECT_EQ(storage, std::wstring(jar.begin(), jar.end()));
  PumpUntil([&] { return !Results().empty(); });
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].HeaderCount("Cookie"), 0u);  // nothing read through the link
  EXPECT_EQ(platform::testing::TempTree::Read(linked), theirs);
  struct stat st {};
  // lstat looks at the name itself and does not follow a link, so a regular file here proves that
  // the link was replaced. The linked file was found unchanged just before.
  ASSERT_EQ(::lstat(jar.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(platform::testing::TempTree::Read(jar).find("\tsession\tabc"), std::string::npos);

  control->SetUrl(SOUI::U16(server.Url("/echo")));  // the next load sends it back
  // The second request carries the session cookie set by the first page, so cookies work from one
  // load to the next within the same view.
  PumpUntil([&] { return server.Requests().size() == 2; });
  EXPECT_EQ(server.Requests()[1].Header("Cookie"), "session=abc");
}

TEST_F(WebkitTest, FailuresAndTheWatchdogPostTheirCodes) {
  std::string refused;
  {
    // The server is destroyed at the end of this block, so nothing listens on its port any more
    // and the load is refused.
    LoopbackServer gone;
    refused = gone.Url("/x");
  }
  auto failing = Make("<wkeWebkit url='" + refused + "'/>");
  PumpUntil([&] { return Saw(2) && !Results().empty(); });
  ASSERT_EQ(Results(), (std::vector<intptr_t>{-9999}));
  EXPECT_EQ(window.Log().back().wparam, static_cast<pw::WPARAM>(intptr_t{-9999}));  // sign-extended
  // The first control goes before the log and the codes are cleared, so nothing it does can mix
  // with the results of the second.
  failing.reset();

  Reply stall;
  stall.body = std::string(100, 'x');
  // The headers arrive but the 100 bytes of body do not, so the load neither finishes nor fails by
  // itself.
  stall.fault = Reply::Fault::kStallAfterHeaders;
  server.Static("/stall", stall);
  window.ClearLog();
  codes.clear();
  auto control = Make("<wkeWebkit url='" + server.Url("/stall") + "'/>");
  PumpUntil([&] { return server.Requests().size() == 1; });
  // The frames are driven by hand: 3,099 of 10 ms make 30,990 ms, just under the limit of 31,000,
  // and one more reaches it. No real half minute passes.
  host.Frames(3099);
  EXPECT_FALSE(Saw(7));
  host.Frames(1);
  EXPECT_TRUE(Saw(7));
  // Still set at this point: the engine's own result for the stopped load has not come in yet.
  EXPECT_TRUE(control->timed_out_);
  PumpUntil([&] { return !Results().empty(); });
  EXPECT_EQ(Results(), (std::vector<intptr_t>{-9998}));
  // The stopped load's own finish comes late and is swallowed once.
  PumpUntil([&] { return !control->timed_out_; });
  // Clearing the flag must not lead to a report: after more pumping there is still the one timeout
  // code and neither a success nor a failure event.
  for (int i = 0; i < 5; ++i) pw::testing::PumpPending();
  EXPECT_EQ(Results(), (std::vector<intptr_t>{-9998}));
  EXPECT_FALSE(Saw(1) || Saw(2));
}

TEST_F(WebkitTest, FileAddressesAndAnEmptyUrlAreNeverWatched) {
  auto control = Make("<wkeWebkit/>");
  for (const char16_t* url : {u"", u"FiLe:///tmp/x.html", u"file:///"}) {
    // Arming is decided inside SetUrl itself, so the flag can be read at once without pumping
    // messages.
    control->SetUrl(url);
    EXPECT_FALSE(control->watchdog_armed_) << SOUI::U8(url);
  }
  control->SetUrl(u"file:/");  // shorter than the file prefix: an ordinary address
  EXPECT_TRUE(control->watchdog_armed_);
}

TEST_F(WebkitTest, ViewCoordinatesScaleByTheEngineDpiOverTheControlScale) {
  // 144 dots per inch are 150 percent of 96, so with the control at scale 100 the ratio is 1.5.
  // The loader holds the percentage, which is why it is refreshed after each change.
  pw::SetDisplayDpiForTesting(144);
  WkeEngineLoader::UpdateEngineDpiPercent();
  auto control = Make("<wkeWebkit/>");
  control->Move(SOUI::RECT{0, 0, 200, 100});
  // Layout is what resizes the view, so without it the image would not have the 300 by 150 pixels
  // checked below.
  control->UpdateLayout();
  const SOUI::POINT p = control->ToViewPoint(10, 20);
  EXPECT_EQ(p.x, 15);
  EXPECT_EQ(p.y, 30);
  const auto* image = static_cast<const wkeViewImage*>(WkeEngineLoader::Api()->wkeGetViewDC(control->GetWebView()));
  EXPECT_EQ(image->width, 300);
  EXPECT_EQ(image->height, 150);
  // The display setting outlasts this test, so it is put back to 96 for those that follow.
  pw::SetDisplayDpiForTesting(96);
  WkeEngineLoader::UpdateEngineDpiPercent();
}

TEST_F(WebkitTest, CaptionBandMovesTheHostWindowAndCornerClipsPainting) {
  WkeEngineLoader::UpdateEngineDpiPercent();
  ASSERT_EQ(WkeEngineLoader::EngineDpiPercent(), 100);
  auto control = Make("<wkeWebkit corner='6'/>");
  EXPECT_EQ(control->round_style(), u"6,6");
  control->Move(SOUI::RECT{0, 0, 200, 100});
  control->UpdateLayout();
  const int before = window.Count(pw::WM_SYSCOMMAND);
  // The default caption height is 40 and its last row belongs to the band: a press at y = 41 goes
  // to the page and sends no system command, while the press at y = 40 sends one.
  control->SSendMessage(pw::WM_LBUTTONDOWN, 1, pw::MAKELPARAM(5, 41));
  control->SSendMessage(pw::WM_LBUTTONUP, 0, pw::MAKELPARAM(5, 41));
  EXPECT_EQ(window.Count(pw::WM_SYSCOMMAND), before);
  control->SSendMessage(pw::WM_LBUTTONDOWN, 1, pw::MAKELPARAM(5, 40));
  EXPECT_EQ(window.Count(pw::WM_SYSCOMMAND), before + 1);
  EXPECT_EQ(window.Log().back().wparam, 0xF012u);
  EXPECT_EQ(host.focus, control->GetSwnd());

  // An opaque page fills the control except outside the rounded corners.
  const WkeApi* api = WkeEngineLoader::Api();
  // The view is created transparent. It is made opaque and blue here, so that a pixel left
  // untouched can be told from a painted one.
  api->wkeSetTransparent(control->GetWebView(), 0);
  wkeViewSettings blue{0, 0xFF0000FF};
  api->wkeSetViewSettings(control->GetWebView(), &blue);
  control->UpdateLayout();
  auto rt = SOUI::CreateRenderFactory()->CreateRenderTarget(200, 100);
  control->PaintTree(rt.get(), SOUI::RECT{0, 0, 200, 100});
  // The outermost pixels of two opposite corners fall outside the radius of 6 and stay empty,
  // whereas 6,6 lies inside the curve and is painted.
  EXPECT_TRUE(SOUI::testing::Clean(rt.get(), 0, 0));
  EXPECT_TRUE(SOUI::testing::Clean(rt.get(), 199, 99));
  EXPECT_TRUE(SOUI::testing::Inked(rt.get(), 100, 50));
  EXPECT_TRUE(SOUI::testing::Inked(rt.get(), 6, 6));
  EXPECT_EQ(SOUI::testing::BlueOf(SOUI::testing::PixelOf(rt.get(), 100, 50)), 0xFF);
}

TEST_F(WebkitTest, CursorsFollowThePageAndNewWindowsOpenInPlace) {
  const std::string target = files.Write("t.html", "<p>target</p>");
  const std::string page = files.Write("p.html", "<a href='t.html' target='_blank'>open it here</a>");
  auto control = Make("<wkeWebkit url='file://" + page + "'/>");
  control->Move(SOUI::RECT{0, 0, 300, 100});
  control->UpdateLayout();
  PumpUntil([&] { return Saw(1); });
  const wkeWebView view = control->GetWebView();
  // Far from the link the page asks for the arrow. This is checked first so that the hand seen
  // later must come from the move onto the link.
  control->SSendMessage(pw::WM_MOUSEMOVE, 0, pw::MAKELPARAM(100, 90));
  EXPECT_EQ(pw::CursorId(pw::GetCursor()), pw::kIdcArrow);
  control->SSendMessage(pw::WM_MOUSEMOVE, 0, pw::MAKELPARAM(14, 60));
  control->SSendMessage(pw::WM_MOUSEMOVE, 0, pw::MAKELPARAM(14, 16));
  EXPECT_EQ(pw::CursorId(pw::GetCursor()), pw::kIdcHand);
  codes.clear();
  control->SetCaptionHeight(0);  // the link lies inside the default caption band
  control->SSendMessage(pw::WM_LBUTTONDOWN, 1, pw::MAKELPARAM(14, 16));
  control->SSendMessage(pw::WM_LBUTTONUP, 0, pw::MAKELPARAM(14, 16));
  EXPECT_TRUE(Saw(0));
  // The address changes first and the load finishes later, so the two are awaited in that order.
  PumpUntil([&] { return Saw(6); });
  PumpUntil([&] { return Saw(1); });
  EXPECT_EQ(control->GetWebView(), view);  // the same view shows the new page
  (void)target;
}

TEST_F(WebkitTest, PaintingGoesThroughTheStyleAlphaAndARepaintOfPartShowsThatPart) {
  const std::string page = files.Write("h.html", "<h1>Hello there</h1><p>A second line of text.</p>");
  // Paints the dirty rectangle into a fresh target.
  const auto paint = [](SWkeWebkit& control, SOUI::RECT dirty) {
    auto rt = SOUI::CreateRenderFactory()->CreateRenderTarget(200, 100);
    // OnPaint cuts its work to the clip box of the target, so the clip is set to the dirty
    // rectangle here, replacing whatever was there before.
    rt->PushClipRect(dirty, SOUI::RGN_COPY);
    control.PaintTree(rt.get(), dirty);
    rt->PopClip();
    return rt;
  };
  // Compares two pixels channel by channel and allows a difference of 12 in each, to absorb what
  // filtering does to a scaled image.
  const auto near = [](uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16, 24})
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 12) return false;
    return true;
  };
  for (int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    pw::SetDisplayDpiForTesting(dpi);
    WkeEngineLoader::UpdateEngineDpiPercent();
    auto control = Make("<wkeWebkit url='file://" + page + "'/>");
    control->Move(SOUI::RECT{0, 0, 200, 100});
    control->UpdateLayout();
    codes.clear();
    PumpUntil([&] { return Saw(1); });
    const WkeApi* api = WkeEngineLoader::Api();
    api->wkeSetTransparent(control->GetWebView(), 0);
    wkeViewSettings white{0, 0xFFFFFFFF};
    api->wkeSetViewSettings(control->GetWebView(), &white);
    control->UpdateLayout();

    auto whole = paint(*control, SOUI::RECT{0, 0, 200, 100});
    // At 144 dots per inch this rectangle maps to view pixels 45,15 to 195,90. A wrong offset in
    // that mapping would shift the text and show up in the comparison.
    auto part = paint(*control, SOUI::RECT{30, 10, 130, 60});
    int inked = 0;
    // Samples start and end two pixels inside the repainted part, which keeps the filtered edges
    // out of the comparison.
    for (int y = 12; y < 58; y += 3) {
      for (int x = 32; x < 128; x += 3) {
        const uint32_t want = SOUI::testing::PixelOf(whole.get(), x, y);
        const uint32_t got = SOUI::testing::PixelOf(part.get(), x, y);
        // At 96 the image is drawn one to one, so both paintings must agree exactly; at 144 it is
        // scaled down and only near equality can be asked.
        if (dpi == 96)
          ASSERT_EQ(got, want) << x << "," << y;
        else
          ASSERT_TRUE(near(got, want)) << x << "," << y << std::hex << " " << got << " " << want;
        // Counts dark pixels, because two blank areas would also compare equal.
        inked += SOUI::testing::RedOf(want) < 0x80;
      }
    }
    EXPECT_GT(inked, 10) << "the text lies in the part repainted";
    EXPECT_TRUE(SOUI::testing::Clean(part.get(), 150, 80)) << "nothing is drawn outside the part";
    EXPECT_EQ(SOUI::testing::AlphaOf(SOUI::testing::PixelOf(whole.get(), 190, 90)), 0xFF);

    // The style's alpha: the opaque page comes through at half.
    control->SetAttribute(u"alpha", u"128");
    auto faded = paint(*control, SOUI::RECT{0, 0, 200, 100});
    EXPECT_NEAR(SOUI::testing::AlphaOf(SOUI::testing::PixelOf(faded.get(), 190, 90)), 128, 1);
  }
  pw::SetDisplayDpiForTesting(96);
  WkeEngineLoader::UpdateEngineDpiPercent();
}

// Uses no fixture, so no loader exists and the function table is null, which the first assertion
// makes certain.
TEST(WebkitWithoutEngineTest, CreationFailsCleanly) {
  ASSERT_EQ(WkeEngineLoader::Api(), nullptr);
  SWkeWebkit control;
  pugi::xml_document doc;
  doc.load_string("<wkeWebkit url='http://127.0.0.1:1/'/>");
  control.InitFromXml(doc.first_child());
  EXPECT_EQ(control.GetWebView(), nullptr);
  // A further WM_CREATE answers 1, the failure value of OnCreate. The calls after it return early
  // or go to the base class because the control has no view, and the content size is zero.
  EXPECT_EQ(control.SSendMessage(pw::WM_CREATE), 1);
  control.SetUrl(u"http://127.0.0.1:1/other");
  control.SSendMessage(pw::WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(control.GetContentSize().cx, 0);
}

}  // namespace
}  // namespace sarnovel::ui
