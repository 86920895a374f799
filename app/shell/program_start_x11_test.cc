// The windowed program started in conditions a person seldom sets up but the system allows:
// standard input, output and error closed, no /proc to find its own folder by, or a low limit of
// open files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/testing/program_copy.h"
#include "app/shell/testing/program_screen.h"
#include "kit/testing/x11_driving.h"
#include "platform/testing/temp_tree.h"

namespace kit::test {
namespace {

namespace fs = std::filesystem;
using sarnovel::platform::testing::TempTree;
using sarnovel::shell::testing::ProgramCase;
using sarnovel::shell::testing::ProgramRun;
using sarnovel::shell::testing::ProgramScreen;
using sarnovel::shell::testing::StartConditions;
using namespace std::chrono_literals;

// What descriptor `fd` of process `pid` is open on ("closed" for none).
std::string OpenOn(pid_t pid, int fd) {
  char target[512];
  const ssize_t n =
      ::readlink(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  return n < 0 ? "closed" : std::string(target, static_cast<size_t>(n));
}

class ProgramStart : public ProgramScreen {};

// Started with 0-2 closed, the window opens with /dev/null on all three: the single-instance
// lock, the log and the settings took other numbers, and nothing meant for standard error went
// into them.
TEST_F(ProgramStart, WithClosedStandardDescriptorsTheyAreOnDevNull) {
  ProgramCase c;
  StartConditions start;
  start.standard_closed = true;
  ProgramRun program(c.program(), {}, c.Environment(), c.tree().Path("out.txt"), start);
  const ::Window main = WaitViewable("^Brevalo$");
  ASSERT_NE(main, 0u);
  for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(OpenOn(program.pid(), fd), "/dev/null") << "descriptor " << fd;
  const std::string lock = c.Folder("run") + "/MUTEX_SARNOVEL.lock";
  ASSERT_TRUE(fs::exists(lock));
  CloseThroughTheQuestion(main);
  EXPECT_EQ(program.Exit(60s), 0);
  EXPECT_EQ(TempTree::Read(lock), "");
  EXPECT_EQ(TempTree::Read(c.log()).find("Brevalo:"), std::string::npos);
}

// Without /proc the program cannot find its own path: it refuses before any module is looked
// for, with a line and a box of its own, where each module's box would have named a module that
// is there. Linux's own case: the path comes from /proc/self/exe.
TEST_F(ProgramStart, WithoutProcItSaysItCannotFindItsOwnFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "hiding /proc needs a mount namespace (root)";
  ProgramCase c;
  StartConditions start;
  start.without_proc = true;
  // The leak check reads the process's threads from /proc.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  ProgramRun program(c.program(), {}, c.Environment({{"ASAN_OPTIONS", options}, {"LANG", "en_US.UTF-8"}}),
                     c.tree().Path("out.txt"), start);
  const ::Window box = WaitViewable("^Brevalo$");
  ASSERT_NE(box, 0u) << program.Output();
  Screenshot("program_without_proc.png");
  AskToClose(box);
  EXPECT_EQ(program.Exit(60s), 1) << program.Output();
  const std::string output = program.Output();
  EXPECT_NE(output.find("Brevalo: not starting: it cannot find its own folder"), std::string::npos) << output;
  EXPECT_NE(output.find("caption=\"Brevalo\" text=\"Brevalo cannot find its own folder, so it cannot check or load "
                        "its modules.\""),
            std::string::npos)
      << output;
  for (const char* module : {"ZtBLL", "dornquil", "libsarnovel_core"}) {
    EXPECT_EQ(output.find(module), std::string::npos) << module << " named in\n" << output;
  }
}

struct ShownWidget {
  std::string name, text;
  int left = 0, right = 0;
};

// The named widgets the widget map (written with their texts) shows in hosts titled `title`.
std::vector<ShownWidget> ShownWidgets(const std::string& map, const std::string& title) {
  std::vector<ShownWidget> out;
  std::istringstream in(TempTree::Read(map));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() == 8 && f[0] == title) out.push_back({f[1], f[7], std::stoi(f[2]), std::stoi(f[4])});
  }
  return out;
}

// A box the kit shows before the user's language is installed speaks the locale's language, as
// the boxes before the kit (zenity's) do, and its one button sits at the right end of its row. A
// config.ini too large to read keeps the language from being saved: its box ends start-up.
TEST_F(ProgramStart, ABoxBeforeTheLanguageSpeaksTheLocalesWithItsButtonAtTheRightEnd) {
  const struct {
    std::vector<std::pair<std::string, std::string>> locale;
    const char* ok;
  } rows[] = {
      {{{"LANG", "zh_CN.UTF-8"}}, "确定"},
      {{{"LANG", "es_ES.UTF-8"}}, "Aceptar"},
      {{{"LC_ALL", "tr_TR.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, "Tamam"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ok);
    ProgramCase c;
    c.tree().Write("config/OvBrevaloTessin/identity-migration-v1.complete", "");
    c.tree().Write("config/OvBrevaloTessin/config.ini", "[App]\nlang=" + std::string(5 << 20, 'x') + "\n");
    const std::string map = c.tree().Path("widget_map.txt");
    std::vector<std::pair<std::string, std::string>> env = row.locale;
    env.insert(env.end(), {{"BREVALO_TEST_WIDGET_MAP", map}, {"BREVALO_TEST_WIDGET_MAP_TEXTS", "1"}});
    ProgramRun program(c.program(), {}, c.Environment(env), c.tree().Path("out.txt"));
    const ::Window box = WaitViewable("^Brevalo$");
    ASSERT_NE(box, 0u) << program.Output();
    ShownWidget ok, text;
    ASSERT_TRUE(Eventually(
        [&] {
          for (const ShownWidget& w : ShownWidgets(map, "Brevalo")) {
            if (w.name == "btn_ok") ok = w;
            if (w.name == "msgtext") text = w;
          }
          return !ok.name.empty() && !text.name.empty();
        },
        30s))
        << TempTree::Read(map);
    EXPECT_EQ(ok.text, row.ok);
    EXPECT_EQ(ok.right, text.right) << "the button ends where the text does, at the row's right end";
    AskToClose(box);
    EXPECT_EQ(program.Exit(60s), 255) << program.Output();
    EXPECT_NE(program.Output().find("Unable to save the language setting."), std::string::npos) << program.Output();
  }
}

// The descriptors below 64 that process `pid` holds (one inherited from far above counts against
// no limit).
int LowDescriptors(pid_t pid) {
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    count += std::stoi(entry.path().filename().string()) < 64;
  }
  return count;
}

// Under a limit of open files the window shows, or the program says what ran out and ends with
// its start-up failure's code: never a window that does not show with nothing said. The limits
// are what the shown window holds (all of them taken: a font could not load) and a few more (the
// sanitizers' own checks take a pipe now and then).
TEST_F(ProgramStart, UnderALowLimitOfOpenFilesTheWindowShowsOrItSaysWhatRanOut) {
  int held = 0;
  {
    ProgramCase c;
    ProgramRun program(c.program(), {}, c.Environment(), c.tree().Path("out.txt"));
    const ::Window main = WaitViewable("^Brevalo$");
    ASSERT_NE(main, 0u) << program.Output();
    held = LowDescriptors(program.pid());
    CloseThroughTheQuestion(main);
    EXPECT_EQ(program.Exit(60s), 0) << program.Output();
  }
  // The box comes after the language is installed: it speaks the user's.
  const struct {
    int limit;
    const char* lang;
    const char* text;
  } runs[] = {
      {held, "en_US.UTF-8", "Brevalo cannot open its main window: too many files are open (the limit is "},
      {held, "de_DE.UTF-8",
       "Brevalo kann sein Hauptfenster nicht öffnen: Es sind zu viele Dateien geöffnet (die Grenze liegt bei "},
      {held + 4, "en_US.UTF-8", ""},
  };
  for (const auto& [limit, lang, text] : runs) {
    SCOPED_TRACE("limit " + std::to_string(limit) + " " + lang);
    ProgramCase c;
    StartConditions start;
    start.open_files_limit = static_cast<unsigned long>(limit);
    ProgramRun program(c.program(), {}, c.Environment({{"LANG", lang}}), c.tree().Path("out.txt"), start);
    const ::Window shown = WaitViewable("^Brevalo$");
    ASSERT_NE(shown, 0u) << program.Output();
    if (limit != held) {
      CloseThroughTheQuestion(shown);
      EXPECT_EQ(program.Exit(60s), 0) << program.Output();
      continue;
    }
    Screenshot("program_open_files_limit_" + std::string(lang, 2) + ".png");
    AskToClose(shown);
    EXPECT_EQ(program.Exit(60s), 1) << program.Output();
    const std::string output = program.Output();
    EXPECT_NE(output.find("Brevalo: not starting: too many open files: "), std::string::npos) << output;
    EXPECT_NE(output.find("caption=\"Brevalo\" text=\"" + std::string(text) + std::to_string(limit) + ")."),
              std::string::npos)
        << output;
  }
}

// At a limit of 9 the maker's module is the first file that cannot be opened: the line and the
// box blame the limit, not the module, the box in the locale's language as its button is.
TEST_F(ProgramStart, AModuleLeftUnopenedForWantOfDescriptorsNamesTheLimit) {
  const struct {
    const char* lang;
    const char* text;
  } runs[] = {
      {"en_US.UTF-8", "Brevalo cannot load its module ZtBLL.dll: too many files are open (the limit is 9)."},
      {"de_DE.UTF-8",
       "Brevalo kann sein Modul ZtBLL.dll nicht laden: Es sind zu viele Dateien geöffnet (die Grenze liegt bei 9)."},
  };
  for (const auto& [lang, text] : runs) {
    SCOPED_TRACE(lang);
    ProgramCase c;
    StartConditions start;
    start.open_files_limit = 9;
    ProgramRun program(c.program(), {}, c.Environment({{"LANG", lang}}), c.tree().Path("out.txt"), start);
    const ::Window box = WaitViewable("^Brevalo$");
    ASSERT_NE(box, 0u) << program.Output();
    Screenshot("program_module_open_files_limit_" + std::string(lang, 2) + ".png");
    AskToClose(box);
    EXPECT_EQ(program.Exit(60s), 1) << program.Output();
    const std::string output = program.Output();
    EXPECT_NE(output.find("Brevalo: not starting: too many open files: ZtBLL.dll could not be loaded with "),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("caption=\"Brevalo\" text=\"" + std::string(text)), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace kit::test
