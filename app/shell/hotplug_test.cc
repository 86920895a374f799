/*
 * Drives the hot-plug functions against real module builds copied into a temporary program folder.
 * The test builds export a hook that lists the calls they received, so most checks compare that
 * text with the expected order of get, start, events, stop and free. Teardown is checked through a
 * second dlopen handle, which keeps the module and its call list readable after the code under
 * test has let go. The headless desktop supplies the count and content of message boxes.
 */
#include "app/shell/hotplug.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/foundation/base/diagnostic_log.h"
#include "app/online/config_root.h"
#include "app/online/product_facts.h"
#include "platform/sys/message_box.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"
#include "platform/win/headless_desktop.h"

namespace sarnovel::shell {
namespace {

using platform::testing::TempTree;

// A program folder holding the chosen module builds under the chosen names, a config.ini
// beside it, and the headless desktop that records the message boxes.
class HotPlugTest : public ::testing::Test {
 protected:
  // Unloads what a test left loaded while the temporary folder still exists. Tests that already
  // shut down are fine, since an empty slot makes this a no-op.
  void TearDown() override { ShutdownHotPlug(slot_); }

  // copy_file refuses to overwrite, so a test that places a second build under the same name has
  // to remove the first one.
  void Place(const char* build, const char* name) { std::filesystem::copy_file(build, tree_.Path("program/") + name); }
  // Rewrites the same file on each call, so the path stays the same and with it the "savedir" in
  // the record.
  std::u16string Config(const std::string& online) {
    return platform::Utf8ToUtf16Lossless(tree_.Write("cfg/config.ini", "[Online]\n" + online));
  }
  void Start(const std::string& online = {}) { StartHotPlug(slot_, Config(online), tree_.Path("program")); }
  // What the loaded test module saw, one call a line.
  std::string Calls() const {
    // Needs a loaded module, so tests assert that slot_->module is set before calling this. The
    // hook's text is copied into the returned string, because the next hook call overwrites the
    // module's static buffer.
    auto hook = reinterpret_cast<const char* (*)()>(dlsym(slot_->module, "hotPlugStandInCalls"));
    return hook != nullptr ? hook() : "<no hook>";
  }
  size_t Boxes() const { return desktop_.MessageBoxes().size(); }

  TempTree tree_;
  platform::HeadlessDesktop desktop_;
  HotPlugModule* slot_ = nullptr;

 public:
  HotPlugTest() { tree_.Folder("program"); }
};

// The line the test module logs for a start: StartHotPlug passes an empty name and flags 0, which
// leaves nothing between "name=" and the space.
std::string StartLine(const std::string& record) { return "start name= flags=0 record=" + record + "\n"; }

TEST_F(HotPlugTest, StartRecordCarriesIdentityFolderAndLoadInfo) {
  struct Case {
    const char* config;
    const char* doloadinfo;  // null: member left out
  } cases[] = {
      {"", nullptr},
      {R"({"res":{"url":"https://x.invalid/p","n":[1,2]}})", R"({"n":[1,2],"url":"https://x.invalid/p"})"},
      {R"({"res":"text"})", R"("text")"},
      {R"({"other":1})", nullptr},
      {"[1,2]", nullptr},
      {"{not json", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    const std::u16string ini = Config("UserId=user-7\nHotPlugConfig=" + std::string(c.config) + "\n");
    const nlohmann::json record = nlohmann::json::parse(HotPlugStartRecord(ini));
    EXPECT_EQ(record["m_id"], platform::Utf16ToUtf8Lossless(MachineCode()));
    EXPECT_EQ(record["package_name"], "OvBrevaloTessin");
    EXPECT_EQ(record["u_id"], "user-7");
    EXPECT_EQ(record["version_information"], "2.0.5");
    EXPECT_EQ(record["key"], "");
    EXPECT_EQ(record["savedir"], tree_.Path("cfg/Plug"));
    if (c.doloadinfo == nullptr) {
      EXPECT_FALSE(record.contains("doloadinfo"));
    } else {
      // Compared as parsed JSON rather than text, so the order of the members and the spacing do
      // not matter.
      EXPECT_EQ(record["doloadinfo"], nlohmann::json::parse(c.doloadinfo));
    }
  }
  // A settings path without a folder, and a missing file: "Plug" alone, empty settings.
  const nlohmann::json bare = nlohmann::json::parse(HotPlugStartRecord(u"config.ini"));
  EXPECT_EQ(bare["savedir"], "Plug");
  EXPECT_EQ(bare["u_id"], "");
  EXPECT_FALSE(bare.contains("doloadinfo"));
}

TEST_F(HotPlugTest, PluginHearsStartAndEventsAndIsUnloadedAtTeardown) {
  Place(HOTPLUG_TEST, kHotPlugModuleName);
  Start("UserId=u1\n");
  ASSERT_NE(slot_, nullptr);
  ASSERT_NE(slot_->module, nullptr);
  NotifyHotPlug(slot_, kHotPlugEventStarted);
  NotifyHotPlug(slot_, kHotPlugEventCloseConfirmed);
  // Built again from the same settings, this gives the exact text the plug-in was sent, so the
  // whole call list can be compared. A single "get" in it shows that the object was fetched once
  // for the start and both events.
  const std::string record = HotPlugStartRecord(Config("UserId=u1\n"));
  EXPECT_EQ(Calls(), "get\n" + StartLine(record) + "event code=0 text=\nevent code=6 text=\n");
  EXPECT_EQ(Boxes(), 0u);

  // A second start reuses the record and sends the start record again.
  Start("UserId=u1\n");
  EXPECT_EQ(Calls(), "get\n" + StartLine(record) + "event code=0 text=\nevent code=6 text=\n" + StartLine(record));

  // Keep the module mapped to read what teardown did, then check it was the last reference.
  const std::string path = tree_.Path("program/ZtHotPlug.dll");
  // RTLD_NOLOAD loads nothing: it gives a handle only if the module is already in the process, and
  // adds a reference. Two references are now held, so the dlclose inside ShutdownHotPlug leaves
  // the module mapped and its call list readable.
  void* extra = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(extra, nullptr);
  ShutdownHotPlug(slot_);
  EXPECT_EQ(slot_, nullptr);
  auto hook = reinterpret_cast<const char* (*)()>(dlsym(extra, "hotPlugStandInCalls"));
  ASSERT_NE(hook, nullptr);
  const std::string calls = hook();
  // Only the tail is compared, as the earlier calls were checked above. "free own" means the
  // module got back the very pointer it handed out, and only after "stop".
  EXPECT_EQ(calls.substr(calls.size() - std::string("stop\nfree own\n").size()), "stop\nfree own\n");
  dlclose(extra);
  EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);

  // After teardown events and a second teardown do nothing.
  NotifyHotPlug(slot_, kHotPlugEventCloseConfirmed);
  ShutdownHotPlug(slot_);
  EXPECT_EQ(slot_, nullptr);
}

TEST_F(HotPlugTest, SecondNameAloneLoads) {
  Place(HOTPLUG_TEST, kHotPlugModuleSecondName);
  Start();
  ASSERT_NE(slot_->module, nullptr);
  // Ten characters cover "get\n" (4) and "start " (6), enough to show that the object was fetched
  // and then started.
  EXPECT_EQ(Calls().substr(0, 10), "get\nstart ");
  EXPECT_EQ(Boxes(), 0u);
}

TEST_F(HotPlugTest, MissingModuleSaysSoOnceAndEveryCallIsHarmless) {
  Start();
  ASSERT_NE(slot_, nullptr);
  EXPECT_EQ(slot_->module, nullptr);
  // The slot already holds a record without a module, so this start must not raise a second box.
  Start();
  NotifyHotPlug(slot_, kHotPlugEventStarted);
  NotifyHotPlug(slot_, kHotPlugEventCloseConfirmed);
  const auto boxes = desktop_.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"can't load ZtHotPlug");
  EXPECT_EQ(boxes[0].caption, u"Tip");
  EXPECT_EQ(boxes[0].type, platform::MB_SYSTEMMODAL);
  EXPECT_EQ(boxes[0].owner, nullptr);
  ShutdownHotPlug(slot_);
  EXPECT_EQ(slot_, nullptr);
}

TEST(HotPlugSlot, IsOneProcessWideSlotEmptyUntilStarted) {
  // Comparing the addresses shows that both calls refer to the same variable. It is still null
  // here because the fixture's tests work on their own slot_.
  EXPECT_EQ(&HotPlugModuleSlot(), &HotPlugModuleSlot());
  EXPECT_EQ(HotPlugModuleSlot(), nullptr);
}

// Only an absolute program folder is looked in, never the library search path.
TEST_F(HotPlugTest, RelativeProgramFolderLoadsNothing) {
  // The module is really there, so the refusal can only come from the folder being relative.
  Place(HOTPLUG_TEST, kHotPlugModuleName);
  StartHotPlug(slot_, Config(""), "program");
  EXPECT_EQ(slot_->module, nullptr);
  EXPECT_EQ(Boxes(), 1u);
}

// Without an object from the module the no-op object serves, and the module never receives it.
TEST_F(HotPlugTest, NoObjectFromModuleMeansNoOpObjectNeverHandedBack) {
  struct Case {
    const char* build;
    const char* calls_after_events;
  } cases[] = {{HOTPLUG_TEST_WITHOUT_GET, ""}, {HOTPLUG_TEST_NULL_EXPORT, "get\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build);
    std::filesystem::remove(tree_.Path("program/ZtHotPlug.dll"));
    Place(c.build, kHotPlugModuleName);
    Start();
    ASSERT_NE(slot_->module, nullptr);
    NotifyHotPlug(slot_, kHotPlugEventStarted);
    NotifyHotPlug(slot_, kHotPlugEventCloseConfirmed);
    EXPECT_EQ(Calls(), c.calls_after_events);
    const std::string path = tree_.Path("program/ZtHotPlug.dll");
    void* extra = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(extra, nullptr);
    ShutdownHotPlug(slot_);
    auto hook = reinterpret_cast<const char* (*)()>(dlsym(extra, "hotPlugStandInCalls"));
    // The list is unchanged after teardown: neither "stop" nor a "free" line reached the module.
    EXPECT_EQ(std::string(hook()), c.calls_after_events);
    dlclose(extra);
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(Boxes(), 0u);
  }
}

// The stand-in shipped beside the program writes the start and the events to the event log.
TEST_F(HotPlugTest, StandInWritesStartAndEventsToTheEventLog) {
  Place(HOTPLUG_STANDIN, kHotPlugModuleName);
  Start();
  // This build lacks the hook, so its behaviour has to be read from the event log instead.
  EXPECT_EQ(dlsym(slot_->module, "hotPlugStandInCalls"), nullptr);
  NotifyHotPlug(slot_, kHotPlugEventCloseConfirmed);
  ShutdownHotPlug(slot_);
  const std::string log =
      TempTree::Read(platform::Utf16ToUtf8Lossless(MakeDiagnosticLogPath(GetExecutableDirectory())));
  const std::string start = "event=\"hotplug.start\" detail=\"savedir=" + tree_.Path("cfg/Plug") + "\"";
  const size_t at = log.find(start);
  ASSERT_NE(at, std::string::npos) << log;
  // Searching from the start entry onwards also proves the order: the event must be logged after
  // the start.
  EXPECT_NE(log.find("event=\"hotplug.event\" detail=\"code=6\"", at), std::string::npos);
}

}  // namespace
}  // namespace sarnovel::shell
