// `ui_demo list` on a real X server, driven with xdotool as a person would: a rubber band over
// five rows, then a drag of the selection to another place. The demo prints what happened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

int Sh(const std::string& command) { return std::system(command.c_str()); }

// The demo as a child process whose output is read line by line.
class Demo {
 public:
  explicit Demo(std::vector<std::string> args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      std::vector<char*> argv{const_cast<char*>(UI_DEMO)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(UI_DEMO, argv.data());
      _exit(127);
    }
    close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] {
      std::string partial;
      char buffer[512];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        partial.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = partial.find('\n')) != std::string::npos) {
          std::lock_guard lock(mu_);
          lines_.push_back(partial.substr(0, end));
          partial.erase(0, end + 1);
          cv_.notify_all();
        }
      }
      close(fd);
    });
  }
  ~Demo() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
  }
  // The first line from `from` on that starts with `prefix`; empty after the timeout.
  std::string WaitFor(const std::string& prefix, size_t* from = nullptr, std::chrono::seconds timeout = 20s) {
    std::unique_lock lock(mu_);
    size_t start = from ? *from : 0;
    std::string found;
    cv_.wait_for(lock, timeout, [&] {
      for (size_t i = start; i < lines_.size(); ++i)
        if (lines_[i].rfind(prefix, 0) == 0) {
          found = lines_[i];
          if (from) *from = i + 1;
          return true;
        }
      return false;
    });
    return found;
  }

 private:
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

void Xdo(const std::string& args) { ASSERT_EQ(Sh("xdotool " + args), 0) << args; }

TEST(UiDemoList, ABandOverFiveRowsThenADragOfThemPrintSelectionAndDropIndex) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  if (Sh("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "no xdotool";
  Demo demo({"list", "--rows", "100000"});
  std::istringstream rows(demo.WaitFor("rows "));
  std::string word;
  int l = 0, t = 0, r = 0, b = 0;
  rows >> word >> l >> t >> r >> b;
  ASSERT_GT(b, t);
  std::istringstream pitch_line(demo.WaitFor("pitch "));
  int pitch = 0;
  pitch_line >> word >> pitch;
  ASSERT_GT(pitch, 0);
  ASSERT_EQ(demo.WaitFor("ready"), "ready");
  std::this_thread::sleep_for(300ms);
  auto row_y = [&](int row, int offset) { return std::to_string(t + row * pitch + offset); };
  const std::string x = std::to_string(l + 30);

  // A band from row 2 to row 6.
  size_t seen = 0;
  Xdo("mousemove " + x + " " + row_y(2, pitch / 2));
  Xdo("mousedown 1");
  for (int step = 3; step <= 6; ++step) Xdo("mousemove " + x + " " + row_y(step, pitch / 2));
  Xdo("mouseup 1");
  EXPECT_EQ(demo.WaitFor("selection ", &seen), "selection 2-6");

  // Press on a selected row, hold past the drag delay, drop over the lower half of row 10.
  Xdo("mousemove " + x + " " + row_y(4, pitch / 2));
  Xdo("mousedown 1");
  std::this_thread::sleep_for(250ms);
  Xdo("mousemove " + x + " " + row_y(7, pitch / 2));
  Xdo("mousemove " + x + " " + row_y(10, pitch - 4));
  Xdo("mouseup 1");
  EXPECT_EQ(demo.WaitFor("drop ", &seen), "drop 11");
}

}  // namespace
