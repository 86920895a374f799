// The windowed program started in conditions a person seldom sets up but the system allows:
// standard input, output and error closed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace kit::test
