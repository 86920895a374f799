#include "kit/testing/x11_driving.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace kit::test {

using namespace std::chrono_literals;

std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

int Sh(const std::string& command) { return std::system(command.c_str()); }

// Bounded: "--sync" waits for a focus or map that a broken run may never give.
void RequireTools(std::initializer_list<const char*> tools) {
  for (const char* tool : tools) {
    if (Sh(std::string("command -v ") + tool + " >/dev/null 2>&1") != 0) {
      FAIL() << tool << " is not installed: bash scripts/install-packages.sh test";
    }
  }
}

void Xdo(const std::string& args) { ASSERT_EQ(Sh("timeout 60 xdotool " + args), 0) << args; }

std::string Num(long n) { return std::to_string(n); }

DemoProcess::DemoProcess(std::vector<std::string> args, bool headless) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // A test that dies (a timeout, a failed assertion in a helper) takes its demo along, so the
    // demo's windows never stay on the shared display for the next test.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(fds[1], 1);
    if (headless) unsetenv("DISPLAY");
    std::vector<char*> argv{const_cast<char*>(DEMO_PROGRAM)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(DEMO_PROGRAM, argv.data());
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

DemoProcess::~DemoProcess() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
}

std::string DemoProcess::WaitFor(const std::string& prefix, std::chrono::milliseconds limit, size_t from) {
  std::unique_lock lock(mu_);
  std::string found;
  cv_.wait_for(lock, limit, [&] {
    for (size_t i = from; i < lines_.size(); ++i) {
      if (lines_[i].rfind(prefix, 0) == 0) {
        found = lines_[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<std::string> DemoProcess::Lines() {
  std::lock_guard lock(mu_);
  return lines_;
}

std::string DemoProcess::Transcript() {
  std::string all;
  for (const std::string& line : Lines()) all += line + "\n";
  return all;
}

size_t DemoProcess::LineCount() {
  std::lock_guard lock(mu_);
  return lines_.size();
}

ScreenRect DemoProcess::RectOf(const std::string& name) {
  std::istringstream in(WaitFor("rect " + name + " ").substr(6 + name.size()));
  ScreenRect r;
  in >> r.l >> r.t >> r.r >> r.b;
  return r;
}

int DemoProcess::Exit(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

namespace {

// Other clients' windows go away while a test lists and asks about them: a window destroyed
// between listing and asking is no failure, where Xlib's default handler would end the test
// process and leave its demo running.
int IgnoreVanishedWindows(Display*, XErrorEvent* e) {
  if (e->error_code != BadWindow && e->error_code != BadDrawable) ADD_FAILURE() << "X error " << int(e->error_code);
  return 0;
}

}  // namespace

void X11Screen::SetUp() {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  old_handler_ = XSetErrorHandler(&IgnoreVanishedWindows);
  dpy_ = XOpenDisplay(nullptr);
  ASSERT_NE(dpy_, nullptr);
  std::filesystem::create_directories(KIT_X11_SHOTS);
}

void X11Screen::TearDown() {
  if (trayer_ > 0) {
    kill(trayer_, SIGTERM);
    waitpid(trayer_, nullptr, 0);
  }
  if (dpy_) XCloseDisplay(dpy_);
  XSetErrorHandler(old_handler_);
}

int X11Screen::FocusInsDuring(const std::vector<::Window>& windows, const std::function<void()>& during,
                              std::chrono::milliseconds settle) {
  for (::Window w : windows) XSelectInput(dpy_, w, FocusChangeMask);
  XSync(dpy_, False);
  XEvent e;
  while (XCheckMaskEvent(dpy_, FocusChangeMask, &e)) {
  }
  during();
  std::this_thread::sleep_for(settle);
  XSync(dpy_, False);
  int count = 0;
  while (XCheckMaskEvent(dpy_, FocusChangeMask, &e)) {
    if (e.type == FocusIn && e.xfocus.mode == NotifyNormal && e.xfocus.detail != NotifyPointer) ++count;
  }
  return count;
}

uint32_t X11Screen::ScreenPixel(int x, int y) {
  XImage* image = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xDEADBEEF;
  const auto pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

::Window X11Screen::WindowNamed(const std::string& pattern) {
  std::istringstream in(Capture("xdotool search --name '" + pattern + "' 2>/dev/null"));
  ::Window w = 0;
  in >> w;
  return w;
}

XWindowAttributes X11Screen::Attributes(::Window w) {
  XWindowAttributes a{};
  XGetWindowAttributes(dpy_, w, &a);
  return a;
}

ScreenRect X11Screen::RectOnScreen(::Window w) {
  XWindowAttributes a = Attributes(w);
  int x = 0, y = 0;
  ::Window child;
  XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
  return {x, y, x + a.width, y + a.height};
}

std::vector<std::pair<::Window, ScreenRect>> X11Screen::Popups() {
  std::vector<std::pair<::Window, ScreenRect>> out;
  ::Window root, parent, *children = nullptr;
  unsigned int count = 0;
  XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &count);
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a = Attributes(children[i]);
    if (a.override_redirect && a.map_state == IsViewable && a.width > 1 && a.height > 1) {
      out.push_back({children[i], ScreenRect{a.x, a.y, a.x + a.width, a.y + a.height}});
    }
  }
  if (children) XFree(children);
  return out;
}

void X11Screen::FindEmbedded(::Window w, std::vector<::Window>* out) {
  Atom info = XInternAtom(dpy_, "_XEMBED_INFO", False);
  int n = 0;
  Atom* props = XListProperties(dpy_, w, &n);
  for (int i = 0; i < n; ++i) {
    if (props[i] == info) out->push_back(w);
  }
  if (props) XFree(props);
  ::Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(dpy_, w, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) FindEmbedded(children[i], out);
  if (children) XFree(children);
}

::Window X11Screen::DockedTrayIcon() {
  std::vector<::Window> icons;
  const bool docked = Eventually([&] {
    icons.clear();
    FindEmbedded(DefaultRootWindow(dpy_), &icons);
    if (icons.size() != 1) return false;
    ::Window root, parent, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(dpy_, icons[0], &root, &parent, &children, &count);
    if (children) XFree(children);
    return parent != root && Attributes(icons[0]).map_state == IsViewable;
  });
  return docked ? icons[0] : 0;
}

void X11Screen::StartTrayer() {
  trayer_ = fork();
  if (trayer_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execlp("trayer", "trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--height", "24",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  Atom tray = XInternAtom(dpy_, "_NET_SYSTEM_TRAY_S0", False);
  ASSERT_TRUE(Eventually([&] { return XGetSelectionOwner(dpy_, tray) != 0; }, 10s)) << "trayer owns the tray";
}

void X11Screen::AskToClose(::Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy_, w, False, NoEventMask, &e);
  XFlush(dpy_);
}

void X11Screen::Screenshot(const std::string& name) {
  // import picks the format from the name's ending: a bare name would ask for PostScript.
  const bool png = name.size() >= 4 && name.compare(name.size() - 4, 4, ".png") == 0;
  const std::string shot = std::string(KIT_X11_SHOTS) + "/" + name + (png ? "" : ".png");
  ASSERT_EQ(Sh("import -window root " + shot), 0);
  std::printf("screenshot: %s\n", shot.c_str());
}

void X11Screen::CheckCloseQuestion(DemoProcess& demo, const std::string& shot_prefix) {
  ASSERT_TRUE(demo.Saw("ready"));
  const ScreenRect close = demo.RectOf("btn_close");
  auto click = [](const ScreenRect& r) { Xdo("mousemove " + Num(r.cx()) + " " + Num(r.cy()) + " click 1"); };
  auto button_of_question = [&](const std::string& name, size_t from) {
    const std::string line = demo.WaitFor("rect " + name + " ", std::chrono::seconds(30), from);
    ScreenRect r;
    if (line.empty()) return r;
    std::istringstream in(line.substr(6 + name.size()));
    in >> r.l >> r.t >> r.r >> r.b;
    return r;
  };
  int lost = 0;
  for (int round = 0; round < 20; ++round) {
    const size_t from = demo.LineCount();
    click(close);
    const ScreenRect stay = button_of_question("question_no", from);
    ASSERT_GT(stay.r, stay.l) << demo.Transcript();
    click(stay);  // at once: no waiting for the window to settle
    if (!demo.Saw("question 2", std::chrono::seconds(30), from)) {
      ++lost;
      Xdo("key Escape");  // the question still open: answered so the next round starts clean
      ASSERT_TRUE(demo.Saw("question 2", std::chrono::seconds(30), from)) << demo.Transcript();
    }
  }
  EXPECT_EQ(lost, 0) << "first clicks lost of 20";

  // Modal: the owner's close button does nothing while the question is open; Escape answers it.
  size_t from = demo.LineCount();
  click(close);
  const ScreenRect stay = button_of_question("question_no", from);
  ASSERT_GT(stay.r, stay.l) << demo.Transcript();
  ASSERT_TRUE(demo.Saw("raised", std::chrono::seconds(30), from)) << demo.Transcript();
  click(close);
  click(close);
  std::this_thread::sleep_for(500ms);
  Screenshot(shot_prefix + "_close_question.png");
  // Still on top after the main window was brought up: the question's panel shows between its
  // buttons.
  EXPECT_TRUE(Eventually([&] { return ScreenPixel(stay.l - 5, stay.cy()) == 0x37474F; }))
      << std::hex << ScreenPixel(stay.l - 5, stay.cy());
  Xdo("key Escape");
  EXPECT_TRUE(demo.Saw("question 2", std::chrono::seconds(30), from)) << demo.Transcript();
  std::this_thread::sleep_for(500ms);
  size_t questions = 0;
  const std::vector<std::string> lines = demo.Lines();
  for (size_t i = from; i < lines.size(); ++i) questions += lines[i] == "question opening";
  EXPECT_EQ(questions, 1u) << demo.Transcript();

  // Return takes the question's first button: the demo closes.
  from = demo.LineCount();
  click(close);
  const ScreenRect ok = button_of_question("question_ok", from);
  ASSERT_GT(ok.r, ok.l) << demo.Transcript();
  ASSERT_TRUE(demo.Saw("raised", std::chrono::seconds(30), from)) << demo.Transcript();
  Xdo("key Return");
  EXPECT_TRUE(demo.Saw("question 1", std::chrono::seconds(30), from)) << demo.Transcript();
  EXPECT_EQ(demo.Exit(std::chrono::seconds(30)), 3);
}

void X11Screen::CheckCaptionMoveAndEdgeResize(::Window main, int min_width, int min_height,
                                              const std::string& shot_prefix, bool caption_moves) {
  auto is_at = [&](const ScreenRect& want) {
    const ScreenRect r = RectOnScreen(main);
    return r.l == want.l && r.t == want.t && r.r == want.r && r.b == want.b;
  };
  // Pressed, dragged and held at the end until the window is where it should be, as a person
  // lets go once the window has followed: a manager may begin the move or size late on a busy
  // machine. It follows motion only, so the pointer steps off the end and back while it waits.
  auto drag = [&](int x, int y, int to_x, int to_y, const ScreenRect& want) {
    Xdo("mousemove " + Num(x) + " " + Num(y));
    Xdo("mousedown 1");
    std::this_thread::sleep_for(100ms);
    for (int step = 1; step <= 4; ++step) {
      Xdo("mousemove " + Num(x + (to_x - x) * step / 4) + " " + Num(y + (to_y - y) * step / 4));
      std::this_thread::sleep_for(60ms);
    }
    Eventually(
        [&] {
          if (is_at(want)) return true;
          Xdo("mousemove " + Num(to_x + 1) + " " + Num(to_y) + " mousemove " + Num(to_x) + " " + Num(to_y));
          std::this_thread::sleep_for(200ms);
          return false;
        },
        60s);
    Xdo("mouseup 1");
  };
  auto at = [&](const ScreenRect& want) { return Eventually([&] { return is_at(want); }, 10s); };
  auto text = [](const ScreenRect& r) {
    return Num(r.l) + "," + Num(r.t) + " " + Num(r.r - r.l) + "x" + Num(r.b - r.t);
  };
  ScreenRect r = RectOnScreen(main);
  struct Drag {
    int from_x, dx, dy;
  };
  // On the caption's text, then on its empty part between the text and the buttons.
  const std::vector<Drag> moves =
      caption_moves ? std::vector<Drag>{{40, 60, 40}, {500, -90, -60}} : std::vector<Drag>{};
  for (const Drag& d : moves) {
    const int y = r.t + 17;
    const ScreenRect want{r.l + d.dx, r.t + d.dy, r.r + d.dx, r.b + d.dy};
    drag(r.l + d.from_x, y, r.l + d.from_x + d.dx, y + d.dy, want);
    EXPECT_TRUE(at(want)) << "moved to " << text(RectOnScreen(main)) << ", not " << text(want);
    r = RectOnScreen(main);
  }
  // The bottom right corner follows the pointer; far inwards it stops at the minimum size.
  ScreenRect want{r.l, r.t, r.r + 100, r.b + 50};
  drag(r.r - 2, r.b - 2, r.r + 98, r.b + 48, want);
  EXPECT_TRUE(at(want)) << "sized to " << text(RectOnScreen(main)) << ", not " << text(want);
  Screenshot(shot_prefix + "_resized.png");
  // The left edge sizes it from the left.
  r = RectOnScreen(main);
  want = {r.l + 50, r.t, r.r, r.b};
  drag(r.l + 2, r.cy(), r.l + 52, r.cy(), want);
  EXPECT_TRUE(at(want)) << "sized to " << text(RectOnScreen(main)) << ", not " << text(want);
  r = RectOnScreen(main);
  want = {r.l, r.t, r.l + min_width, r.t + min_height};
  drag(r.r - 2, r.b - 2, r.l + 300, r.t + 200, want);
  EXPECT_TRUE(at(want)) << "sized to " << text(RectOnScreen(main)) << ", not " << text(want);
  // A double click on the caption maximises, a second restores.
  r = RectOnScreen(main);
  Xdo("mousemove " + Num(r.l + 500) + " " + Num(r.t + 17) + " click --repeat 2 --delay 80 1");
  const int screen_w = DisplayWidth(dpy_, DefaultScreen(dpy_)), screen_h = DisplayHeight(dpy_, DefaultScreen(dpy_));
  EXPECT_TRUE(Eventually(
      [&] {
        const ScreenRect m = RectOnScreen(main);
        return m.r - m.l == screen_w && m.b - m.t == screen_h;
      },
      10s))
      << "maximised: " << text(RectOnScreen(main));
  Xdo("mousemove 500 17 click --repeat 2 --delay 80 1");
  EXPECT_TRUE(at(r)) << "restored to " << text(RectOnScreen(main)) << ", not " << text(r);
}

bool ManagerRunning(Display* dpy) {
  Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  bool running = false;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      data && count == 1) {
    XWindowAttributes a;
    running = XGetWindowAttributes(dpy, *reinterpret_cast<::Window*>(data), &a) != 0;
  }
  if (data) XFree(data);
  return running;
}

pid_t StartOpenbox() {
  Display* dpy = XOpenDisplay(nullptr);
  // openbox names itself on the root before it is ready: a window mapped in between is dropped.
  // It sets the client list when it is: the one a manager before it left is removed first.
  const Atom client_list = dpy ? XInternAtom(dpy, "_NET_CLIENT_LIST", False) : None;
  if (dpy) {
    XDeleteProperty(dpy, DefaultRootWindow(dpy), client_list);
    XSync(dpy, False);
  }
  const pid_t manager = fork();
  if (manager == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a test that crashed
    execlp("openbox", "openbox", "--replace", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (dpy) {
    auto ready = [&] {
      int count = 0;
      Atom* props = XListProperties(dpy, DefaultRootWindow(dpy), &count);
      bool listed = false;
      for (int i = 0; i < count; ++i) listed = listed || props[i] == client_list;
      if (props) XFree(props);
      return listed && ManagerRunning(dpy);
    };
    for (int i = 0; i < 500 && !ready(); ++i) usleep(20000);
    // Even then a busy openbox may still drop a map request: it is ready once it has shown a
    // window of ours, and that window is gone from its client list before a test begins.
    const ::Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 8, 8, 0, 0, 0);
    XMapWindow(dpy, probe);
    XSync(dpy, False);
    auto shown = [&] {
      XWindowAttributes a{};
      return XGetWindowAttributes(dpy, probe, &a) && a.map_state == IsViewable;
    };
    for (int i = 0; i < 500 && !shown(); ++i) usleep(20000);
    XDestroyWindow(dpy, probe);
    XSync(dpy, False);
    auto listed = [&] {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      bool found = false;
      if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), client_list, 0, 1024, False, XA_WINDOW, &type, &format,
                             &count, &after, &data) == Success &&
          data && format == 32) {
        const auto* windows = reinterpret_cast<const ::Window*>(data);
        for (unsigned long i = 0; i < count; ++i) found = found || windows[i] == probe;
      }
      if (data) XFree(data);
      return found;
    };
    for (int i = 0; i < 250 && listed(); ++i) usleep(20000);
    XCloseDisplay(dpy);
  }
  return manager;
}

void StopOpenbox(pid_t manager) {
  if (manager <= 0) return;
  kill(manager, SIGTERM);
  waitpid(manager, nullptr, 0);
  // The next test must find no manager at all.
  if (Display* dpy = XOpenDisplay(nullptr)) {
    for (int i = 0; i < 250 && ManagerRunning(dpy); ++i) usleep(20000);
    XCloseDisplay(dpy);
  }
}

pid_t StartFramingManager(const char* program, int place_after_ms) {
  const pid_t manager = fork();
  if (manager == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a test that crashed
    const std::string delay = std::to_string(place_after_ms);
    execl(program, program, delay.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (Display* dpy = XOpenDisplay(nullptr)) {
    for (int i = 0; i < 500 && !ManagerRunning(dpy); ++i) usleep(20000);
    XCloseDisplay(dpy);
  }
  return manager;
}

void StopFramingManager(pid_t manager) {
  if (manager <= 0) return;
  kill(manager, SIGTERM);
  waitpid(manager, nullptr, 0);
  // Ended by a signal, it leaves its name on the root: taken off, the next test finds none.
  if (Display* dpy = XOpenDisplay(nullptr)) {
    XDeleteProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False));
    XSync(dpy, False);
    XCloseDisplay(dpy);
  }
}

}  // namespace kit::test
