// kit_late_manager: a window manager of the tests' own, ICCCM-legal and slow, as a busy desktop's
// may be. It maps what asks to be mapped at once, applies each configure request 300-600 ms late
// in the order it was asked, follows each applied geometry with three synthetic ConfigureNotify
// of it and repeats one 250 ms later. No frames: a window stands where it is put. A process of
// its own, so that it answers while the program under test is busy.
//
// Commands on stdin, one a line: "dpi N" writes Xft.dpi N into the root's RESOURCE_MANAGER (as a
// desktop's scale setting does), "stream MS N..." writes each value MS ms after the one before,
// "leave" gives up the manager's name and ends. Its check window's _LATE_MANAGER_STATE
// (CARDINAL[2]) says how many things it has left to do and how many it has done.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <random>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

int g_refused = 0;  // another manager holds the redirect

int OnError(Display*, XErrorEvent* e) {
  // A window may go between its request and the answer; only the redirect's refusal matters.
  if (e->error_code == BadAccess) g_refused = 1;
  return 0;
}

struct Job {
  Clock::time_point at;
  ::Window window;
  XWindowChanges changes;
  unsigned int mask;  // 0: a repeated notice of the geometry in `changes`
};

class Manager {
 public:
  explicit Manager(Display* dpy) : dpy_(dpy), root_(DefaultRootWindow(dpy)) {}

  bool Start() {
    check_ = XCreateSimpleWindow(dpy_, root_, -10, -10, 1, 1, 0, 0, 0);
    state_ = XInternAtom(dpy_, "_LATE_MANAGER_STATE", False);
    Publish();
    XSelectInput(dpy_, root_, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(dpy_, False);
    if (g_refused) return false;
    const Atom supporting = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
    for (::Window on : {check_, root_}) {
      XChangeProperty(dpy_, on, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check_),
                      1);
    }
    XSync(dpy_, False);
    return true;
  }

  void Leave() {
    XDeleteProperty(dpy_, root_, XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False));
    XDestroyWindow(dpy_, check_);
    XSync(dpy_, False);
  }

  // A command line; false: "leave".
  bool Command(const std::string& line) {
    std::istringstream in(line);
    std::string what;
    in >> what;
    if (what == "leave") return false;
    if (what == "dpi") {
      int dpi = 0;
      if (in >> dpi) values_.push_back({Clock::now(), dpi});
    } else if (what == "stream") {
      int ms = 0, dpi = 0;
      in >> ms;
      Clock::time_point at = Clock::now();
      while (in >> dpi) {
        values_.push_back({at, dpi});
        at += milliseconds(ms);
      }
    }
    ++work_;
    return true;
  }

  void ReadEvents() {
    while (XPending(dpy_) > 0) {
      XEvent e{};
      XNextEvent(dpy_, &e);
      if (e.type == MapRequest) {
        XMapWindow(dpy_, e.xmaprequest.window);
        ++work_;
      } else if (e.type == ConfigureRequest) {
        const XConfigureRequestEvent& r = e.xconfigurerequest;
        Clock::time_point at = Clock::now() + milliseconds(std::uniform_int_distribution<int>(300, 600)(random_));
        if (!configures_.empty()) at = std::max(at, configures_.back().at);
        XWindowChanges c{};
        c.x = r.x;
        c.y = r.y;
        c.width = r.width;
        c.height = r.height;
        c.stack_mode = r.detail;
        configures_.push_back(Job{at, r.window, c, static_cast<unsigned int>(r.value_mask)});
        ++work_;
      } else if (e.type == DestroyNotify) {
        const ::Window gone = e.xdestroywindow.window;
        auto of_gone = [gone](const Job& job) { return job.window == gone; };
        configures_.erase(std::remove_if(configures_.begin(), configures_.end(), of_gone), configures_.end());
        repeats_.erase(std::remove_if(repeats_.begin(), repeats_.end(), of_gone), repeats_.end());
      }
    }
  }

  // Does what is due; returns how long until the next thing is.
  int RunDue() {
    const Clock::time_point now = Clock::now();
    while (!values_.empty() && values_.front().first <= now) {
      const std::string text = "Xft.dpi:\t" + std::to_string(values_.front().second) + "\n";
      XChangeProperty(dpy_, root_, XInternAtom(dpy_, "RESOURCE_MANAGER", False), XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
      values_.pop_front();
      ++work_;
    }
    while (!configures_.empty() && configures_.front().at <= now) {
      Apply(configures_.front());
      configures_.pop_front();
      ++work_;
    }
    while (!repeats_.empty() && repeats_.front().at <= now) {
      Notify(repeats_.front().window, repeats_.front().changes);
      repeats_.pop_front();
      ++work_;
    }
    Publish();
    XFlush(dpy_);
    Clock::time_point next = now + milliseconds(1000);
    if (!values_.empty()) next = std::min(next, values_.front().first);
    if (!configures_.empty()) next = std::min(next, configures_.front().at);
    if (!repeats_.empty()) next = std::min(next, repeats_.front().at);
    return static_cast<int>(std::chrono::duration_cast<milliseconds>(next - now).count()) + 1;
  }

 private:
  void Notify(::Window window, const XWindowChanges& c) {
    XEvent e{};
    e.xconfigure.type = ConfigureNotify;
    e.xconfigure.event = window;
    e.xconfigure.window = window;
    e.xconfigure.x = c.x;  // no frame: the place on the root
    e.xconfigure.y = c.y;
    e.xconfigure.width = c.width;
    e.xconfigure.height = c.height;
    e.xconfigure.above = 0;
    e.xconfigure.override_redirect = False;
    XSendEvent(dpy_, window, False, StructureNotifyMask, &e);
  }

  void Apply(const Job& job) {
    XWindowChanges c = job.changes;
    XConfigureWindow(dpy_, job.window, job.mask & (CWX | CWY | CWWidth | CWHeight | CWStackMode), &c);
    if ((job.mask & (CWX | CWY | CWWidth | CWHeight)) == 0) return;  // a restack only
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(dpy_, job.window, &root, &x, &y, &width, &height, &border, &depth)) return;
    XWindowChanges now{};
    now.x = x;
    now.y = y;
    now.width = static_cast<int>(width);
    now.height = static_cast<int>(height);
    for (int i = 0; i < 3; ++i) Notify(job.window, now);
    repeats_.push_back(Job{Clock::now() + milliseconds(250), job.window, now, 0});
  }

  void Publish() {
    const long left = static_cast<long>(configures_.size() + repeats_.size() + values_.size());
    if (left == published_[0] && static_cast<long>(work_) == published_[1]) return;
    published_[0] = left;
    published_[1] = static_cast<long>(work_);
    XChangeProperty(dpy_, check_, state_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(published_), 2);
  }

  Display* dpy_;
  ::Window root_, check_ = 0;
  Atom state_ = 0;
  std::deque<Job> configures_;  // in the order asked, each due after the one before
  std::deque<Job> repeats_;
  std::deque<std::pair<Clock::time_point, int>> values_;
  unsigned long work_ = 0;
  long published_[2] = {-1, -1};
  std::mt19937 random_{131};
};

}  // namespace

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 2;
  XSetErrorHandler(OnError);
  Manager manager(dpy);
  if (!manager.Start()) return 1;
  std::string input;
  bool running = true;
  int wait_ms = 0;
  while (running) {
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // Xlib may hold events read already: those are served without waiting.
    poll(fds, 2, XPending(dpy) > 0 ? 0 : wait_ms);
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buffer[4096];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) running = false;  // the test is gone
      if (n > 0) input.append(buffer, static_cast<size_t>(n));
      for (size_t end; running && (end = input.find('\n')) != std::string::npos;) {
        running = manager.Command(input.substr(0, end));
        input.erase(0, end + 1);
      }
    }
    manager.ReadEvents();
    wait_ms = manager.RunDue();
  }
  manager.Leave();
  XCloseDisplay(dpy);
  return 0;
}
