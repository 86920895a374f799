// Test helper: one start of a program with a main window, as the application shell does it.
//
//   single_instance_helper serve <status file>  first instance: create the main window
//       minimised and without activation, write "ready", run the loop; once the window is the
//       foreground window and restored, write "activated" and exit 0. Exit 11 (after writing
//       "second") when another instance already runs.
//   single_instance_helper probe <status file>  only check: write "first" (exit 10) or
//       "second" (exit 11).
//
// The runtime folder comes from the environment (XDG_RUNTIME_DIR), as in the program.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/foundation/desktop/single_exe.h"
#include "platform/win/input_state.h"
#include "platform/win/message_loop.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace {

namespace pw = sarnovel::platform;

constexpr char16_t kMainClass[] = u"MainClsSARNOVEL";
constexpr char16_t kMainTitle[] = u"Brevalo";

void Note(const char* path, const char* line) {
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = std::string(line) + "\n";
  [[maybe_unused]] ssize_t n = write(fd, text.data(), text.size());
  close(fd);
}

pw::LRESULT MainProc(pw::HWND hwnd, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
  // Activation arrives as direct calls while the loop waits; a posted no-op lets the loop
  // return from its wait and look again when idle.
  if (msg == pw::WM_ACTIVATE || msg == pw::WM_SIZE) pw::PostMessageW(hwnd, pw::WM_NULL, 0, 0);
  return pw::DefWindowProcW(hwnd, msg, w, l);
}

class ActivationWatch : public pw::IdleHandler {
 public:
  ActivationWatch(pw::HWND main, const char* status, pw::MessageLoop* loop)
      : main_(main), status_(status), loop_(loop) {}
  void OnIdle() override {
    if (!done_ && pw::GetForegroundWindow() == main_ && !pw::IsIconic(main_)) {
      done_ = true;
      Note(status_, "activated");
      loop_->Quit(0);
    }
  }

 private:
  pw::HWND main_;
  const char* status_;
  pw::MessageLoop* loop_;
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1];
  const char* status = argv[2];
  sarnovel::InitSingleInstanceGlobals();
  sarnovel::CSingleExe& single = sarnovel::SingleExeInstance();
  single.SetMutexName(u"MUTEX_SARNOVEL");
  single.SetWindowClass(kMainClass);
  single.SetWindowTitle(kMainTitle);
  sarnovel::UseShortSingleExeTimeout();
  const bool first = single.Check();
  if (!first) {
    Note(status, "second");
    return 11;
  }
  if (mode == "probe") {
    Note(status, "first");
    return 10;
  }
  pw::WNDCLASSEXW wc;
  wc.lpfnWndProc = &MainProc;
  wc.lpszClassName = kMainClass;
  pw::RegisterClassExW(&wc);
  pw::HWND main = pw::CreateWindowExW(0, kMainClass, kMainTitle, pw::WS_POPUP, 100, 100, 800, 600, nullptr, 0, nullptr);
  if (main == nullptr) return 3;
  pw::ShowWindow(main, pw::SW_SHOWMINNOACTIVE);
  pw::MessageLoop loop;
  ActivationWatch watch(main, status, &loop);
  loop.AddIdleHandler(&watch);
  Note(status, "ready");
  int code = loop.Run();
  pw::DestroyWindow(main);
  single.Release();
  return code;
}
