// The update launcher with the real stand-in updater: the copy it starts, the options it
// passes, the verdicts and questions over the channel, the host windows during the wait and
// the start failures.
#include "app/online/app_update.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "app/foundation/base/file_ini.h"
#include "app/foundation/desktop/main_thread_task.h"
#include "app/foundation/desktop/parent_window_registry.h"
#include "app/foundation/kit_helpers/kit_app_for_test.h"
#include "platform/os/unix_socket.h"
#include "platform/sys/message_box.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"
#include "platform/win/test_window.h"
#include "platform/win/window.h"

namespace sarnovel {
namespace {

namespace pw = platform;

// A newline at the very end adds no empty last element, so "a\nend\n" gives "a" and "end" and
// Finished can look at back(). Empty text gives no elements.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct Box {
  std::u16string text, caption;
  pw::HWND owner;
};

// Records the timer ticks of the wait and whether the host window was enabled at each.
class TickWatch : public Wnd2MsgListener {
 public:
  // A null host is allowed: ticks are still counted and enabled_ticks stays 0.
  explicit TickWatch(pw::HWND host) : host_(host) {}
  void OnCommand(pw::UINT, pw::UINT, pw::LPARAM) override {}
  void OnUserMessage(pw::UINT, pw::WPARAM, pw::LPARAM) override {}
  void OnCopyData(pw::WPARAM, pw::LPARAM) override {}
  void OnTimer(pw::UINT_PTR id) override {
    // Only the launcher's own timer counts, so another timer on the same window cannot make a wait
    // look as if it had happened.
    if (id != kUpdaterTimerId) return;
    ++ticks;
    if (host_ && pw::IsWindowEnabled(host_)) ++enabled_ticks;
    // Runs once, since the count passes 1 only once. It is called from inside StartUpdater's
    // nested message loop, the one place where a test can act while the wait is on.
    if (on_first_tick && ticks == 1) on_first_tick();
  }
  pw::HWND host_;
  int ticks = 0;
  int enabled_ticks = 0;
  std::function<void()> on_first_tick;
};

// Each test gets its own program and config folders and drives the updater through the
// environment: KESTRUP_RECORD names the file it writes its arguments and answers to,
// KESTRUP_SCRIPT the steps it takes. Both must be set before StartUpdater, because a process
// receives its environment when it starts.
class AppUpdateTest : public ::testing::Test {
 protected:
  AppUpdateTest() {
    ::mkdir(tree.Path("program").c_str(), 0700);
    ::mkdir(tree.Path("config").c_str(), 0700);
    // The fixture creates only the folders. This file does not exist; its path is what counts, as
    // the value of "/appfile" and as the folder in which InstallUpdater puts the updater.
    facts.program_file = tree.Path16("program/brevalo");
    facts.config_file = tree.Path16("config/config.ini");
    // The pair needs a comparison by number: 10 is greater than 9, while as text "2.0.10" sorts
    // before "2.0.9". An automatic start with these facts would fail under a text comparison.
    facts.online_version = u"2.0.10";
    facts.current_version = u"2.0.9";
    facts.version_info = u"2.0.9 test";
    setenv("KESTRUP_RECORD", record.c_str(), 1);
    // Tests that set no script rely on the updater's default, which is recorded as the single
    // answer "2=0".
    unsetenv("KESTRUP_SCRIPT");
    // Error boxes are collected instead of shown, so no test blocks on one. The handler captures
    // this fixture, so the destructor has to take it out before `boxes` is gone.
    pw::SetMessageBoxHandler([this](pw::HWND owner, std::u16string_view text, std::u16string_view caption, pw::UINT) {
      boxes.push_back({std::u16string(text), std::u16string(caption), owner});
      return pw::IDOK;
    });
  }
  ~AppUpdateTest() override {
    pw::SetMessageBoxHandler(nullptr);
    unsetenv("KESTRUP_RECORD");
    unsetenv("KESTRUP_SCRIPT");
  }
  void CopyUpdater(const std::string& relative) {
    std::ifstream in(KESTRUP_PROGRAM, std::ios::binary);
    // The temporary stream closes at the end of this statement. The file is therefore complete
    // before the mode changes, and no open writer keeps the system from executing it.
    std::ofstream(tree.Path(relative), std::ios::binary) << in.rdbuf();
    ::chmod(tree.Path(relative).c_str(), 0755);
  }
  void InstallUpdater() { CopyUpdater("program/Kestrup"); }
  // Steps are separated by commas and run in order. The setting reaches updaters started later,
  // not one already running.
  void Script(const std::string& steps) { setenv("KESTRUP_SCRIPT", steps.c_str(), 1); }
  // The updater may still be writing after its verdict ended the wait: read once it ended.
  std::vector<std::string> Finished() const {
    // 2000 rounds of 10 ms give the updater about 20 seconds to finish.
    for (int i = 0; i < 2000; ++i) {
      const std::vector<std::string> lines = Lines(pw::testing::TempTree::Read(record));
      // The "end" line marks a complete record. It is checked first and then cut off, so callers
      // compare only arguments and answers and never a half-written record.
      if (!lines.empty() && lines.back() == "end") return {lines.begin(), lines.end() - 1};
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the updater did not end";
    return Lines(pw::testing::TempTree::Read(record));
  }
  // Waits through Finished, then keeps the answer lines without their seven-character prefix:
  // "answer 2=0" becomes "2=0", and "arg" lines are dropped.
  std::vector<std::string> Answers() const {
    std::vector<std::string> out;
    for (const std::string& l : Finished())
      if (l.rfind("answer ", 0) == 0) out.push_back(l.substr(7));
    return out;
  }
  bool Started() const { return ::access(record.c_str(), F_OK) == 0; }
  // A new reader on each call takes the value from the file and not from the launcher's memory.
  // The default "absent" keeps a missing key apart from a stored "0".
  std::u16string StoredTip() const {
    CFileIni ini;
    ini.SetFile(facts.config_file);
    ini.SetSection(u"APP");
    return ini.GetString(u"last_tip_update_time", u"absent");
  }

  // Members are built in this order and destroyed in reverse, so `kit` outlives the rest, and
  // `tree` must stay above `record`, whose initializer uses it.
  testing::KitApp kit;
  pw::testing::TempTree tree;
  std::string record = tree.Path("record.txt");
  UpdaterFacts facts;
  std::vector<Box> boxes;
};

// Three automatic checks in a row: equal versions, a newer version with a recent tip, and the same
// tip without the throttle. Only the last may start the updater.
TEST_F(AppUpdateTest, NoNewerVersionOrARecentTipStartsNothingAutomatically) {
  InstallUpdater();
  facts.online_version = u"2.0.9";
  {
    CBLLAppUpdate launcher(facts);
    EXPECT_FALSE(launcher.StartUpdater(nullptr, u"https://apps.example/", false, true));
  }
  EXPECT_FALSE(Started());
  // A missing copy shows that the decision falls before any file is placed beside config.ini.
  EXPECT_NE(::access(tree.Path("config/Kestrup").c_str(), F_OK), 0) << "nothing copied";

  facts.online_version = u"2.0.10";
  // File times count units of 100 ns, so 864000000000 of them make one day and the tip is three
  // days old, still recent enough for the throttle to hold the start back.
  ASSERT_TRUE(StoreTipTime(facts.config_file, false, CurrentFileTime() - 3 * 864000000000LL));
  {
    CBLLAppUpdate launcher(facts);
    EXPECT_FALSE(launcher.StartUpdater(nullptr, u"https://apps.example/", false, true));
  }
  EXPECT_FALSE(Started());
  {
    CBLLAppUpdate launcher(facts);  // the throttle applies only when asked for
    EXPECT_FALSE(launcher.StartUpdater(nullptr, u"https://apps.example/", false, false));
  }
  EXPECT_EQ(Answers(), (std::vector<std::string>{"2=0"}));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(AppUpdateTest, AManualCheckStartsTheCopyWithOneArgumentPerOption) {
  InstallUpdater();
  // With equal versions an automatic check would stop here; the manual one must go on, and
  // "/olver" then repeats the current version.
  facts.online_version = facts.current_version;
  CBLLAppUpdate launcher(facts);
  // The window exists from construction on, because its handle has to be ready to be passed as
  // "/msghandle".
  ASSERT_NE(launcher.GetHwnd(), nullptr);
  pw::testing::TestWindow owner;
  EXPECT_FALSE(launcher.StartUpdater(owner.hwnd(), u"https://apps.example/", true, false));
  const std::string window = std::to_string(reinterpret_cast<uintptr_t>(launcher.GetHwnd()));
  const std::string program = tree.Path("program/brevalo"), ini = tree.Path("config/config.ini");
  // The whole list is compared, so a missing, extra or reordered option fails. "/verinfo=2.0.9
  // test" also shows that a value with a space stays one argument.
  EXPECT_EQ(Finished(),
            (std::vector<std::string>{"arg /appfile=" + program, "arg /company=morvessa", "arg /curver=2.0.9",
                                      "arg /force=0", "arg /inipath=" + ini, "arg /msghandle=" + window,
                                      "arg /olver=2.0.9", "arg /oversea=1", "arg /ppid=" + std::to_string(::getpid()),
                                      "arg /urlbasemain=https://apps.example/", "arg /verinfo=2.0.9 test",
                                      "arg /wndhandle=" + std::to_string(reinterpret_cast<uintptr_t>(owner.hwnd())),
                                      "answer 2=0"}));
  // It ran from the copy beside config.ini, which keeps the program folder's time.
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat(tree.Path("program/Kestrup").c_str(), &a), 0);
  ASSERT_EQ(::stat(tree.Path("config/Kestrup").c_str(), &b), 0);
  // Seconds and nanoseconds are both compared, so a copy whose time was cut to whole seconds would
  // fail.
  EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
  EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec);
  EXPECT_TRUE(boxes.empty());
}

// Each row runs one script against a fresh launcher and checks the return value, the answers the
// updater got, the tip time left in config.ini and the count of refused records.
TEST_F(AppUpdateTest, TheUpdatersVerdictsAndQuestions) {
  InstallUpdater();
  const int64_t recent = CurrentFileTime() - 864000000000LL;
  // In an answer the message stands left of "=" and the launcher's reply right of it. Message 4 is
  // answered 1 when no recent tip is stored and 0 when one is. Message 3 changes that: "3:1"
  // stores "0", so the following 4 gets 1 even though a day-old tip was there before, while "3:0"
  // stores the present time, so the following 4 gets 0. The "short" record gets no answer.
  struct Row {
    const char* script;
    bool stored_recent;  // a tip a day old before the run
    bool result;
    std::vector<std::string> answers;
    const char* tip_after;  // "absent", "0", "kept" (the stored one) or "now"
  } rows[] = {
      {"1", false, true, {"1=0"}, "absent"},
      {"2", false, false, {"2=0"}, "absent"},
      {"exit", false, false, {}, "absent"},
      {"4,2", false, false, {"4=1", "2=0"}, "absent"},
      {"4,2", true, false, {"4=0", "2=0"}, "kept"},
      {"3:1,4,1", true, true, {"3:1=0", "4=1", "1=0"}, "0"},
      {"3:0,4,2", false, false, {"3:0=0", "4=0", "2=0"}, "now"},
      {"7,2", false, false, {"7=0", "2=0"}, "absent"},
      {"short", false, false, {"short=none"}, "absent"},
  };
  for (const Row& r : rows) {
    // Each row starts without a record and without config.ini. An old record would already end in
    // "end" and satisfy Finished at once, and an old tip would change the answer to message 4.
    SCOPED_TRACE(r.script);
    ::unlink(record.c_str());
    ::unlink(tree.Path("config/config.ini").c_str());
    if (r.stored_recent) {
      ASSERT_TRUE(StoreTipTime(facts.config_file, false, recent));
    }
    Script(r.script);
    CBLLAppUpdate launcher(facts);
    EXPECT_EQ(launcher.StartUpdater(nullptr, u"https://apps.example/", true, false), r.result);
    EXPECT_EQ(Answers(), r.answers);
    const std::string tip = r.tip_after;
    if (tip == "now") {
      // The exact time of storing cannot be known here, only that it is later than the day-old
      // value.
      EXPECT_GT(WToI64(StoredTip()), recent);
    } else if (tip == "kept") {
      EXPECT_EQ(WToI64(StoredTip()), recent);
    } else {
      // The expected words are plain ASCII, so widening them character by character is enough;
      // "absent" matches the default that StoredTip returns.
      EXPECT_EQ(StoredTip(), std::u16string(tip.begin(), tip.end()));
    }
    EXPECT_EQ(launcher.channel().refused(), std::string(r.script) == "short" ? 1 : 0);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(AppUpdateTest, HostWindowsAreDisabledOnlyWhileTheUpdaterRuns) {
  InstallUpdater();
  pw::testing::TestWindow host;
  auto& registry = ParentWindowRegistry::Instance();
  registry.AddWindow(host.hwnd());
  const std::string go = tree.Path("go");
  // The updater holds its verdict back until the file `go` exists. Without that it could finish
  // before the first tick, and nothing would be seen of the wait.
  Script("wait:" + go + ",2");
  CBLLAppUpdate launcher(facts);
  TickWatch watch(host.hwnd());
  // Let the updater go on only after the wait has seen a few ticks.
  watch.on_first_tick = [&] { std::ofstream(go) << "go"; };
  launcher.AddListener(&watch);
  EXPECT_TRUE(pw::IsWindowEnabled(host.hwnd()));
  EXPECT_FALSE(launcher.StartUpdater(nullptr, u"https://apps.example/", true, false));
  EXPECT_GE(watch.ticks, 1);
  // This counts only together with the check for at least one tick; with no ticks it would hold
  // for a host that was never disabled.
  EXPECT_EQ(watch.enabled_ticks, 0);
  EXPECT_TRUE(pw::IsWindowEnabled(host.hwnd()));
  EXPECT_EQ(Answers(), (std::vector<std::string>{"2=0"}));
  // The registry is shared by the whole process, so the handle has to leave it before `host` is
  // destroyed.
  registry.RemoveWindow(host.hwnd());
}

// A second connection sends a well-formed "update now" while the real updater is held back. The
// result must come from the updater alone, so StartUpdater still returns false.
TEST_F(AppUpdateTest, ARecordFromAnotherProcessIsRefused) {
  InstallUpdater();
  const std::string go = tree.Path("go");
  Script("wait:" + go + ",2");
  CBLLAppUpdate launcher(facts);
  // The address is built from the process id and the window handle, the same two values the
  // updater receives as "/ppid" and "/msghandle".
  const std::string path = UpdaterSocketPath(std::to_string(::getpid()),
                                             std::to_string(reinterpret_cast<uintptr_t>(launcher.GetHwnd())), nullptr);
  ASSERT_FALSE(path.empty());
  TickWatch watch(nullptr);
  std::thread intruder;
  // recv returns 0 at the end of the connection and -1 on an error, so -2 marks that it was not
  // reached.
  ssize_t intruder_got = -2;
  // This process is not the updater: its "update now" must not count.
  watch.on_first_tick = [&] {
    // The tick runs on the thread that waits for the updater. Blocking there for a reply would
    // hold up the very loop that has to deal with this connection, hence a thread of its own.
    intruder = std::thread([&] {
      sockaddr_un addr{};
      ASSERT_TRUE(pw::MakeUnixAddress(path, &addr));
      // A SEQPACKET socket keeps message boundaries, so one send arrives as one record.
      const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        // Code 1 is the verdict that makes StartUpdater return true when the real updater sends
        // it.
        const auto bytes = EncodeUpdaterRecord({kUpdaterMessage, 1, 0});
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        unsigned char answer[16];
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 20000);
        intruder_got = ::recv(fd, answer, sizeof answer, 0);
      }
      ::close(fd);
      // Written whether or not the connection succeeded, and only once the attempt is over. The
      // updater thus stays alive during the attempt and is not left waiting after it.
      std::ofstream(go) << "go";
    });
  };
  launcher.AddListener(&watch);
  EXPECT_FALSE(launcher.StartUpdater(nullptr, u"https://apps.example/", true, false));
  // The join comes before the checks because the thread writes `intruder_got` without a lock.
  intruder.join();
  EXPECT_LE(intruder_got, 0) << "closed unanswered";
  EXPECT_EQ(launcher.channel().refused(), 1);
  EXPECT_EQ(Answers(), (std::vector<std::string>{"2=0"}));
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket is gone after the wait";
}

TEST_F(AppUpdateTest, AStartFailureShowsTheBoxWithTheErrorNumber) {
  std::optional<pw::testing::ScopedFolders> runtime;  // set by a row, kept for the rows after it
  // The rows depend on their order, since each finds the files the earlier ones left. The number
  // at the end of the text tells the causes apart: 2 for no updater at all, 1 for a file that is
  // refused, 8 for one that cannot be executed, 36 for a socket path that is too long.
  struct Row {
    const char* name;
    std::function<void()> arrange;
    std::u16string text;
  } rows[] = {
      {"no updater anywhere", [] {}, u"Error:无法启动更新器,2"},
      {"a planted copy others may change, no source",
       [&] {
         // The program folder is still empty in this row, so the launcher has no source from which
         // to replace the group-writable copy.
         CopyUpdater("config/Kestrup");
         ::chmod(tree.Path("config/Kestrup").c_str(), 0775);
       },
       u"Error:无法启动更新器,1"},
      {"a link in the copy's place",
       [&] {
         ::unlink(tree.Path("config/Kestrup").c_str());
         // The link leads to the real updater, so the refusal is about the link and not about what
         // it points to.
         ASSERT_EQ(::symlink(KESTRUP_PROGRAM, tree.Path("config/Kestrup").c_str()), 0);
       },
       u"Error:无法启动更新器,1"},
      {"a copy that is not a program",
       [&] {
         ::unlink(tree.Path("config/Kestrup").c_str());
         // Owner and mode are in order here, which lets the file get as far as the start itself,
         // where its content fails.
         tree.Write("program/Kestrup", "not a program");
         ::chmod(tree.Path("program/Kestrup").c_str(), 0755);
       },
       u"Error:无法启动更新器,8"},
      {"a runtime folder too deep for a socket address",
       [&] {
         // Overwrites the previous row's text file with a working updater, so only the socket path
         // can fail.
         InstallUpdater();
         // A name of 120 characters is legal for one folder, yet alone exceeds the 108 bytes that
         // a Linux socket address has for its path.
         const std::string deep = tree.Path(std::string(120, 'r'));
         ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
         pw::FolderInputs inputs;
         inputs.xdg_runtime_dir = deep;
         runtime.emplace(inputs);
       },
       u"Error:无法启动更新器,36"},
      {"an updater in the program folder that another user owns",
       [&] {
         InstallUpdater();
         // Giving a file to another user takes privileges, so this row needs a test run that has
         // them. The deep runtime folder is still in force, and getting 1 instead of 36 shows that
         // the owner is checked before the socket path.
         ASSERT_EQ(::chown(tree.Path("program/Kestrup").c_str(), 65534, 65534), 0);
         ::unlink(tree.Path("config/Kestrup").c_str());
       },
       u"Error:无法启动更新器,1"},
  };
  pw::testing::TestWindow host, owner;
  ParentWindowRegistry::Instance().AddWindow(host.hwnd());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    boxes.clear();
    r.arrange();
    CBLLAppUpdate launcher(facts);
    TickWatch watch(nullptr);
    launcher.AddListener(&watch);
    EXPECT_FALSE(launcher.StartUpdater(owner.hwnd(), u"https://apps.example/", true, false));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, r.text);
    EXPECT_EQ(boxes[0].caption, u"提示");
    EXPECT_EQ(boxes[0].owner, owner.hwnd());
    EXPECT_EQ(watch.ticks, 0) << "no wait";
    // The host is registered as in the wait test, so a failed start that left it disabled would
    // show here.
    EXPECT_TRUE(pw::IsWindowEnabled(host.hwnd()));
    EXPECT_FALSE(Started());
  }
  ParentWindowRegistry::Instance().RemoveWindow(host.hwnd());
}

// Every listener hears what the window gets, in order; UI-thread tasks go to the dispatcher.
class Recorder : public Wnd2MsgListener {
 public:
  // Recorders share one log, which makes the order between listeners visible as well as the order
  // of messages.
  Recorder(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void OnCommand(pw::UINT code, pw::UINT id, pw::LPARAM l) override {
    Add("command " + std::to_string(code) + " " + std::to_string(id) + " " + std::to_string(l));
  }
  void OnUserMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l) override {
    Add("user " + std::to_string(msg) + " " + std::to_string(w) + " " + std::to_string(l));
  }
  void OnCopyData(pw::WPARAM w, pw::LPARAM l) override {
    Add("copydata " + std::to_string(w) + " " + std::to_string(l));
  }
  void OnTimer(pw::UINT_PTR id) override { Add("timer " + std::to_string(id)); }

 private:
  void Add(const std::string& what) { log_->push_back(name_ + ": " + what); }
  std::vector<std::string>* log_;
  std::string name_;
};

TEST(Wnd2MsgTest, ListenersHearCommandsCopiesTimersAndUserMessagesInOrder) {
  testing::KitApp kit;
  SWnd2Msg window;
  const pw::HWND hwnd = window.CreateMessageWindow();
  ASSERT_NE(hwnd, nullptr);
  char16_t title[16] = {};
  pw::GetWindowTextW(hwnd, title, 16);
  EXPECT_EQ(std::u16string(title), u"Wnd2Msg");
  std::vector<std::string> log;
  Recorder first(&log, "first"), second(&log, "second");
  window.AddListener(&first);
  window.AddListener(&second);
  // WM_COMMAND packs the code into the high word and the id into the low word, so (7 << 16) | 5 is
  // heard as code 7 and id 5.
  pw::SendMessageW(hwnd, pw::WM_COMMAND, (7u << 16) | 5u, 9);
  pw::SendMessageW(hwnd, pw::WM_COPYDATA, 3, 4);
  pw::SendMessageW(hwnd, pw::WM_TIMER, 100, 0);
  pw::SendMessageW(hwnd, kUpdaterMessage, 1, 2);
  pw::SendMessageW(hwnd, pw::WM_PAINT, 0, 0);  // below WM_USER: the kit's alone
  window.RemoveListener(&first);
  // Sent after the first listener was removed, so only the second may log it. WM_USER is 1024,
  // which makes this message 1025.
  pw::SendMessageW(hwnd, pw::WM_USER + 1, 0, -1);
  EXPECT_EQ(log, (std::vector<std::string>{"first: command 7 5 9", "second: command 7 5 9", "first: copydata 3 4",
                                           "second: copydata 3 4", "first: timer 100", "second: timer 100",
                                           "first: user 2024 1 2", "second: user 2024 1 2", "second: user 1025 0 -1"}));

  // A task posted for the dispatcher's target runs when its message reaches this window.
  MainThreadDispatcher::Instance().SetTargetWindow(hwnd);
  int ran = 0;
  {
    CMgrMainThreadTask owner;
    // The posted task needs a message to reach the window, so it runs while PumpUntil handles
    // messages.
    owner.PostFunction([&](int32_t, uintptr_t, uintptr_t) { ++ran; }, 0, 0, 0, false);
    pw::testing::PumpUntil([&] { return ran == 1; });
    EXPECT_EQ(owner.GetPendingCount(), 0);
  }
  // The dispatcher is shared by the process and must let go of the handle before the window is
  // destroyed.
  MainThreadDispatcher::Instance().SetTargetWindow(nullptr);
  // `second` still listens at this point, so a task message passed on to listeners would have left
  // a line with 31027.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("31027") != l.npos; }), 0)
      << "UI-thread tasks end at the dispatcher";
}

}  // namespace
}  // namespace sarnovel
