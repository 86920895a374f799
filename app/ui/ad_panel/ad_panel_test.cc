// The ad panel with the stand-in ad module and the real web engine: clicks from the page reach
// the module, the module's statuses reach the page's adStatus exactly as sent, and a missing
// module or export ends the program after its box.
#include "app/ui/ad_panel/ad_panel.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/web/wke_engine_loader.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"
#include "platform/win/headless_desktop.h"
#include "platform/win/test_window.h"
#include "platform/win/win_messages.h"

namespace sarnovel {
namespace {

namespace pw = platform;

// Globals because AdStatus is a plain function that the engine calls without a fixture object. The
// fixture's constructor clears both lists, so a test starts without the statuses of the one
// before.
const ui::WkeApi* g_api = nullptr;
std::vector<std::u16string> g_statuses;
std::vector<std::thread::id> g_status_threads;  // where each status ran

std::u16string FromWide(const wchar_t* w) {
  std::u16string out;
  for (; w && *w; ++w) pw::AppendUtf16(out, static_cast<char32_t>(*w));
  return out;
}

// The page's side: what adStatus was called with, decoded by the engine.
jsValue AdStatus(jsExecState es, void*) {
  g_statuses.push_back(FromWide(g_api->jsToStringW(es, g_api->jsArg(es, 0))));
  g_status_threads.push_back(std::this_thread::get_id());
  return g_api->jsUndefined();
}

// The stand-in module's test hooks.
struct StandIn {
  StandIn() {
    // RTLD_NOLOAD yields a handle only when the module is already in the process, so the hooks act
    // on the copy a panel has loaded, and a panel must exist before this object is made. The
    // handle still counts as a reference, which the destructor gives back.
    module = ::dlopen((std::string(OSTREL_DIR) + "/ostrel.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
    send = reinterpret_cast<bool (*)(const char16_t*)>(::dlsym(module, "ostrelStandInSendStatus"));
    clicks = reinterpret_cast<const char16_t* (*)()>(::dlsym(module, "ostrelStandInClicks"));
    user_id = reinterpret_cast<const char16_t* (*)()>(::dlsym(module, "ostrelStandInUserId"));
    reset = reinterpret_cast<void (*)()>(::dlsym(module, "ostrelStandInReset"));
  }
  ~StandIn() {
    if (module) ::dlclose(module);
  }
  void* module;
  bool (*send)(const char16_t*);
  const char16_t* (*clicks)();
  const char16_t* (*user_id)();
  void (*reset)();
};

// The bottom bar's part: passes the user id on each click; runs the status records.
class Owner : public IBLLAdvertiseUI {
 public:
  virtual ~Owner() = default;
  void OnAdClicked(CBLLAdvertiseUI* ui) override {
    ++notified;
    // OnAdClick notifies the owner before it calls the manager, so the id is in place when the
    // click arrives.
    ui->manager()->SetUserId(u"user-7");
  }
  int notified = 0;
};

// Plays the host window's part: its handler passes WM_COPYDATA to RunAdStatusRecord with the
// test's view and leaves other messages unanswered. The page side is the bound AdStatus function,
// so a status is checked after the full round trip.
class AdPanelTest : public ::testing::Test {
 protected:
  AdPanelTest() {
    g_api = ui::WkeEngineLoader::Api();
    g_statuses.clear();
    g_status_threads.clear();
    host.SetHandler([this](pw::HWND, pw::UINT msg, pw::WPARAM, pw::LPARAM lparam) -> std::optional<pw::LRESULT> {
      if (msg != pw::WM_COPYDATA) return std::nullopt;
      // Adds 1 for a record that ran and 0 for a refused one. The view is read when the message
      // arrives, by which time SetUp has created it.
      ran += RunAdStatusRecord(view, lparam);
      return 1;
    });
  }
  void SetUp() override {
    ASSERT_NE(g_api, nullptr);
    view = g_api->wkeCreateWebView();
    ASSERT_NE(view, nullptr);
    g_api->wkeJsBindFunction("adStatus", AdStatus, nullptr, 1);
    // Checked before the first hook is called: a null here means the module was not loaded or
    // lacks the export.
    ASSERT_NE(hooks.send, nullptr);
    hooks.reset();
  }
  void TearDown() override {
    if (view) g_api->wkeDestroyWebView(view);
  }
  std::string ScriptLog() const {
    char log[8192] = {};
    g_api->brevaloWebScriptLog(view, log, sizeof log);
    return log;
  }

  // The order of these members matters. The desktop and the engine come up before the window and
  // the panel that use them, and the panel loads the module before hooks looks it up. Destruction
  // runs in reverse, so hooks gives back its handle before the panel releases the module.
  pw::HeadlessDesktop desktop;
  ui::WkeEngineLoader loader{nullptr, WKE_ENGINE_DIR};
  pw::testing::TestWindow host;
  CBLLAdvertiseUI panel{nullptr, OSTREL_DIR};
  StandIn hooks;
  Owner owner;
  wkeWebView view = nullptr;
  int ran = 0;
};

// Four clicks notify the owner four times but leave three lines in the module's record, because
// the check for an empty first argument comes after the owner's call.
TEST_F(AdPanelTest, ClicksReachTheModuleUnlessTheFirstArgumentIsEmpty) {
  panel.SetHostWindow(host.hwnd());
  panel.SetOwner(&owner);
  ASSERT_TRUE(panel.BindScript());
  g_api->wkeRunJSW(view, L"adClick('banner', 'https://ads.example/x?a=1', '3')");
  g_api->wkeRunJSW(view, L"adClick('', 'skipped', '')");
  g_api->wkeRunJSW(view, L"adClick('only')");
  // The doubled backslashes leave the escapes for the script engine to decode. The emoji then
  // comes back as one wide character, which FromWide has to split into a surrogate pair again.
  g_api->wkeRunJSW(view, L"adClick('\\u00e9t\\u00e9 \\ud83d\\ude00', 'b', 'c')");
  EXPECT_EQ(owner.notified, 4);
  // Missing arguments read as the engine's text of undefined.
  EXPECT_EQ(std::u16string(hooks.clicks()),
            u"banner|https://ads.example/x?a=1|3\nonly|undefined|undefined\nété 😀|b|c\n");
  EXPECT_EQ(std::u16string(hooks.user_id()), u"user-7");
}

// The engine still holds the token of the destroyed panel. OnAdClick finds no entry for it and
// answers undefined without reaching the owner or the manager.
TEST_F(AdPanelTest, AClickAfterTheBoundPanelIsGoneReachesNothing) {
  auto gone = std::make_unique<CBLLAdvertiseUI>(nullptr, OSTREL_DIR);
  gone->SetOwner(&owner);
  ASSERT_TRUE(gone->BindScript());
  gone.reset();
  g_api->wkeRunJSW(view, L"adClick('banner', 'https://ads.example/x', '1')");
  EXPECT_EQ(owner.notified, 0);
  EXPECT_EQ(std::u16string(hooks.clicks()), u"");
  // The next panel bound serves the page again.
  panel.SetOwner(&owner);
  // Binding the same name again puts this panel's live token in place of the stale one.
  ASSERT_TRUE(panel.BindScript());
  g_api->wkeRunJSW(view, L"adClick('banner', 'b', 'c')");
  EXPECT_EQ(owner.notified, 1);
}

// The page records each text after the engine has parsed the literal, so equality shows that the
// escapes of JsQuoted decode to the original characters. The samples include those that could end
// the literal early, such as quotes, a trailing backslash and line breaks.
TEST_F(AdPanelTest, StatusesReachThePageExactlyAsSent) {
  const std::u16string statuses[] = {
      u"ready",
      u"it's \"quoted\"",
      u"back\\slash\\",
      u"two\nlines\r\n",
      u"</script><script>x()",
      u"sep\u2028arators\u2029",
      u"tab\tand\x01control",
      u"');evil('",
  };
  EXPECT_TRUE(hooks.send(u"before the host window"));  // no host window: nothing sent
  EXPECT_EQ(ran, 0);
  panel.SetHostWindow(host.hwnd());
  for (const auto& s : statuses) EXPECT_TRUE(hooks.send(s.c_str()));
  EXPECT_EQ(ran, static_cast<int>(std::size(statuses)));
  EXPECT_EQ(g_statuses, std::vector<std::u16string>(std::begin(statuses), std::end(statuses)));
  const std::string log = ScriptLog();
  EXPECT_NE(log.find("adStatus(\"ready\")\n"), std::string::npos) << log;
  // The offset is 9 for "adStatus(", 1 for the log's opening quote and 3 for the characters ');
  // before the word. The first "evil(" in the log must sit exactly there, inside the argument, so
  // it was not logged earlier as a call of its own.
  EXPECT_EQ(log.find("evil("), log.rfind("adStatus(") + 13) << "the last status stayed one string: " << log;
}

TEST_F(AdPanelTest, AStatusFromAnotherThreadRunsOnTheHostWindowsThread) {
  panel.SetHostWindow(host.hwnd());  // made on this thread
  std::atomic<bool> done{false};
  std::thread::id worker_id;
  std::thread worker([&] {
    worker_id = std::this_thread::get_id();
    hooks.send(u"from a worker");
    // Set only after the send has returned, so the pumping goes on until the status has been
    // handled.
    done = true;
  });
  // The worker's send waits for the host window's thread, which runs the status while it pumps.
  pw::testing::PumpUntil([&] { return done.load(); });
  // The join comes before worker_id is read, since the worker writes that variable without a lock.
  worker.join();
  EXPECT_EQ(g_statuses, std::vector<std::u16string>{u"from a worker"});
  EXPECT_EQ(ran, 1) << "one record through the host window";
  ASSERT_EQ(g_status_threads.size(), 1u);
  EXPECT_EQ(g_status_threads[0], std::this_thread::get_id());
  EXPECT_NE(g_status_threads[0], worker_id);
}

// 528 is the offset of the script pointer, so the shorter record ends just before it. The sizes
// are only claims in the message: the same full record is passed in each row, and the comparison
// of cbData has to refuse the wrong ones.
TEST_F(AdPanelTest, OnlyA536ByteRecordWithCode20002Runs) {
  const std::u16string script = u"adStatus('direct')";
  struct Row {
    const char* name;
    int32_t code;
    pw::DWORD size;
    bool runs;
  } rows[] = {
      {"the status record", kAdStatusCode, 536, true},
      {"another code", 20001, 536, false},
      {"a shorter record", kAdStatusCode, 528, false},
      {"a longer record", kAdStatusCode, 600, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    g_statuses.clear();
    AdStatusRecord record;
    record.code = r.code;
    record.script = script.c_str();
    pw::COPYDATASTRUCT data{0, r.size, &record};
    EXPECT_EQ(RunAdStatusRecord(view, reinterpret_cast<pw::LPARAM>(&data)), r.runs);
    EXPECT_EQ(g_statuses.size(), r.runs ? 1u : 0u);
  }
  // The right size without data, and below it no COPYDATASTRUCT at all: both must be refused
  // before a pointer is followed.
  pw::COPYDATASTRUCT empty{0, 536, nullptr};
  EXPECT_FALSE(RunAdStatusRecord(view, reinterpret_cast<pw::LPARAM>(&empty)));
  EXPECT_FALSE(RunAdStatusRecord(view, 0));
}

// EXPECT_EXIT runs each construction in a child process, so the _exit in Fatal ends the child and
// not the test. The pattern is matched against the child's stderr, which is where the box's
// caption and text have to appear.
TEST(AdPanelDeathTest, AMissingModuleOrExportEndsTheProgramAfterItsBox) {
  GTEST_FLAG_SET(death_test_style, "fast");
  pw::testing::TempTree empty;
  EXPECT_EXIT(CBLLAdvertiseMgrLoader loader(empty.root()), ::testing::ExitedWithCode(0),
              "caption=\"提示\" text=\"error:can't load ostrel,please reinstall\"");
  // Here the module opens but the chain of lookups does not reach its end, so the second message
  // is expected.
  EXPECT_EXIT(CBLLAdvertiseMgrLoader loader(OSTREL_WITHOUT_RELEASE2_DIR), ::testing::ExitedWithCode(0),
              "caption=\"提示\" text=\"error:can't get ostrel function,,please reinstall\"");
  // A relative folder is never searched.
  EXPECT_EXIT(CBLLAdvertiseMgrLoader loader("relative"), ::testing::ExitedWithCode(0), "can't load ostrel");
  // A module someone else could have put in the program folder counts as missing.
  pw::testing::TempTree planted;
  // The bytes are those that load from OSTREL_DIR in the other tests, so a refusal cannot come
  // from the module's content.
  const std::string copy = planted.Path("ostrel.dll");
  ASSERT_EQ(std::system(("cp '" + std::string(OSTREL_DIR) + "/ostrel.dll' '" + copy + "'").c_str()), 0);
  // Giving a file to another user takes root rights on Linux, so this assertion fails for an
  // ordinary user.
  ASSERT_EQ(::chown(copy.c_str(), 65534, 65534), 0);
  EXPECT_EXIT(CBLLAdvertiseMgrLoader loader(planted.root()), ::testing::ExitedWithCode(0),
              "caption=\"提示\" text=\"error:can't load ostrel,please reinstall\"");
}

}  // namespace
}  // namespace sarnovel
