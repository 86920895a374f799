// kit_framing_manager PLACE_AFTER_MS: a window manager of the tests' own that frames what it
// maps, ICCCM-legal and slow to place. A window asking to be mapped is taken into a frame made at
// the screen's corner, and moved inside it to the frame's corner (the server tells the window so,
// with a real ConfigureNotify); only PLACE_AFTER_MS later is the frame put where the window asked
// to be, and shown. The window then stands where it asked: nothing more is said to it, as a
// manager that places a window where it asked need not. A configure request moves and sizes the
// frame and the window at once, followed by a synthetic ConfigureNotify of where it stands.
// It runs until it is ended (SIGTERM); its frames are given back to the root as it goes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

namespace {

int g_refused = 0;  // another manager holds the redirect

int OnError(Display*, XErrorEvent* e) {
  // A window may go between its request and the answer; only the redirect's refusal matters.
  if (e->error_code == BadAccess) g_refused = 1;
  return 0;
}

class Manager {
 public:
  Manager(Display* dpy, int place_after_ms) : dpy_(dpy), root_(DefaultRootWindow(dpy)), delay_ms_(place_after_ms) {}

  bool Start() {
    XSelectInput(dpy_, root_, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(dpy_, False);
    if (g_refused) return false;
    const ::Window check = XCreateSimpleWindow(dpy_, root_, -10, -10, 1, 1, 0, 0, 0);
    const Atom supporting = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
    for (::Window on : {check, root_}) {
      XChangeProperty(dpy_, on, supporting, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&check), 1);
    }
    XSync(dpy_, False);
    return true;
  }

  void Serve() {
    for (;;) {
      XEvent e{};
      XNextEvent(dpy_, &e);
      if (e.type == MapRequest) {
        Map(e.xmaprequest.window);
      } else if (e.type == ConfigureRequest) {
        Configure(e.xconfigurerequest);
      } else if (e.type == UnmapNotify) {
        auto it = frames_.find(e.xunmap.window);
        if (it != frames_.end() && e.xunmap.event == it->second) XUnmapWindow(dpy_, it->second);
      } else if (e.type == DestroyNotify) {
        auto it = frames_.find(e.xdestroywindow.window);
        if (it != frames_.end()) {
          XDestroyWindow(dpy_, it->second);
          frames_.erase(it);
        }
      }
      XFlush(dpy_);
    }
  }

 private:
  void Map(::Window window) {
    if (auto it = frames_.find(window); it != frames_.end()) {
      XMapWindow(dpy_, window);
      XMapWindow(dpy_, it->second);
      return;
    }
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy_, window, &a)) return;
    XSetWindowAttributes attrs{};
    attrs.colormap = a.colormap;
    attrs.border_pixel = 0;
    attrs.background_pixmap = None;
    attrs.event_mask = SubstructureRedirectMask | SubstructureNotifyMask;
    const ::Window frame =
        XCreateWindow(dpy_, root_, 0, 0, static_cast<unsigned int>(a.width), static_cast<unsigned int>(a.height), 0,
                      a.depth, InputOutput, a.visual, CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attrs);
    XAddToSaveSet(dpy_, window);
    XReparentWindow(dpy_, window, frame, 1, 1);
    XMoveWindow(dpy_, window, 0, 0);
    XMapWindow(dpy_, window);
    XSync(dpy_, False);
    frames_[window] = frame;
    usleep(static_cast<useconds_t>(delay_ms_) * 1000);
    XMoveWindow(dpy_, frame, a.x, a.y);
    XMapWindow(dpy_, frame);
  }

  void Configure(const XConfigureRequestEvent& r) {
    auto it = frames_.find(r.window);
    if (it == frames_.end()) {
      XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
      XConfigureWindow(dpy_, r.window, static_cast<unsigned int>(r.value_mask), &c);
      return;
    }
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy_, it->second, &a)) return;
    const int x = (r.value_mask & CWX) ? r.x : a.x, y = (r.value_mask & CWY) ? r.y : a.y;
    const int width = (r.value_mask & CWWidth) ? r.width : a.width;
    const int height = (r.value_mask & CWHeight) ? r.height : a.height;
    XMoveResizeWindow(dpy_, it->second, x, y, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    XResizeWindow(dpy_, r.window, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    XEvent e{};
    e.xconfigure.type = ConfigureNotify;
    e.xconfigure.event = r.window;
    e.xconfigure.window = r.window;
    e.xconfigure.x = x;
    e.xconfigure.y = y;
    e.xconfigure.width = width;
    e.xconfigure.height = height;
    XSendEvent(dpy_, r.window, False, StructureNotifyMask, &e);
  }

  Display* dpy_;
  ::Window root_;
  int delay_ms_;
  std::map<::Window, ::Window> frames_;  // window -> its frame
};

}  // namespace

int main(int argc, char** argv) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 2;
  XSetErrorHandler(OnError);
  Manager manager(dpy, argc > 1 ? std::atoi(argv[1]) : 400);
  if (!manager.Start()) return 1;
  manager.Serve();
  return 0;
}
