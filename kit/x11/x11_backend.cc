#include "kit/x11/x11_backend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <unistd.h>

#include "kit/core/kit_log.h"
#include "kit/core/kit_string.h"
#include "kit/control/icon_handle.h"
#include "kit/x11/x11_keys.h"
#include "platform/win/gdi.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/ui_task_queue.h"
#include "platform/win/window.h"

// Xlib last: its macros (None, Bool, Status, True, False) would clash with the kit's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace SOUI {
namespace pw = sarnovel::platform;

namespace {

constexpr UINT kDrainMessage = pw::WM_APP + 0x3A1;
constexpr UINT kTaskMessage = pw::WM_APP + 0x3A2;
constexpr WPARAM kMkLButton = 0x0001, kMkRButton = 0x0002, kMkShift = 0x0004, kMkControl = 0x0008,
                 kMkMButton = 0x0010;
constexpr unsigned long kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;  // pixels either way

// Errors for windows that went away meanwhile or focus given to a window not yet viewable are
// expected; Xlib's default handler would end the process.
int g_last_error = 0;  // the last error seen, for requests whose failure we must know

int OnXError(Display*, XErrorEvent* e) {
  g_last_error = e->error_code;
  if (e->error_code != BadWindow && e->error_code != BadMatch) {
    KitLog("X11: request " + std::to_string(e->request_code) + " failed with error " +
           std::to_string(e->error_code));
  }
  return 0;
}

LPARAM PackPoint(int x, int y) {
  return pw::MAKELPARAM(static_cast<uint16_t>(static_cast<int16_t>(x)), static_cast<uint16_t>(static_cast<int16_t>(y)));
}

struct MotifHints {
  unsigned long flags, functions, decorations;
  long input_mode;
  unsigned long status;
};

}  // namespace

struct SX11Backend::Impl {
  SX11Backend* owner = nullptr;
  Display* dpy = nullptr;
  int screen = 0;
  ::Window root = 0;
  bool wm = false;
  int dpi = 96;
  int randr_event_base = -1;
  Visual* argb_visual = nullptr;
  Colormap argb_colormap = 0;
  HWND drain_hwnd = nullptr;
  bool drain_posted = false;
  std::vector<std::function<bool(void*)>> filters;
  std::unique_ptr<pw::UiTaskQueue> tasks;  // woken on drain_hwnd with kTaskMessage

  Atom wm_protocols, wm_delete, wm_change_state, net_wm_name, utf8_string, motif_hints, net_wm_state,
      net_state_max_v, net_state_max_h, net_state_above, net_state_skip_taskbar, net_wm_opacity, net_wm_ping,
      net_wm_pid, net_workarea, net_supporting_wm_check, net_wm_icon;

  struct Win {
    ::Window xid = 0;
    bool argb = false;
    bool override_redirect = false;
    bool mapped = false;
    bool maximized = false;
    GC gc = nullptr;
    IBitmap* image = nullptr;  // a reference held for Expose
    BYTE alpha = 0xFF;
    unsigned long last_press_time = 0;
    int last_button = 0;
    int last_x = 0, last_y = 0;
    // Shared-memory image of the window's size (MIT-SHM), and whether the server may still
    // be reading it.
    XShmSegmentInfo shm{};
    XImage* shm_image = nullptr;
    bool shm_pending = false;
    sarnovel::platform::HICON icon = nullptr;  // from WM_SETICON (big before small)
    bool big_icon = false;
  };
  std::map<HWND, Win> wins;
  std::vector<uint32_t> opaque_buffer;  // an opaque window's pixels over its background
  bool shm = false;                     // MIT-SHM usable (a local server that attaches)
  int shm_completion = -1;
  std::map<::Window, HWND> by_xid;

  Atom Intern(const char* name) { return XInternAtom(dpy, name, False); }

  void AfterRequests() {
    XFlush(dpy);
    // Events Xlib read while waiting for a reply never make the descriptor readable again.
    if (!drain_posted && XEventsQueued(dpy, QueuedAlready) > 0 && drain_hwnd) {
      drain_posted = true;
      pw::PostMessageW(drain_hwnd, kDrainMessage, 0, 0);
    }
  }

  bool DetectWindowManager() {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy, root, net_supporting_wm_check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data && count == 1) {
      ::Window check = *reinterpret_cast<::Window*>(data);
      XWindowAttributes attrs;
      found = check != 0 && XGetWindowAttributes(dpy, check, &attrs) != 0;
    }
    if (data) XFree(data);
    return found;
  }

  void ReadDpi() {
    dpi = 96;
    const char* resources = XResourceManagerString(dpy);
    if (resources) {
      XrmDatabase db = XrmGetStringDatabase(resources);
      char* type = nullptr;
      XrmValue value;
      if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        double d = std::atof(value.addr);
        if (d >= 24 && d <= 960) dpi = static_cast<int>(d + 0.5);
      }
      if (db) XrmDestroyDatabase(db);
    }
    pw::SetDisplayDpiForTesting(dpi);
  }

  RECT WorkArea(const RECT& monitor) {
    if (!wm) return monitor;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    RECT work = monitor;
    if (XGetWindowProperty(dpy, root, net_workarea, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 4) {
      auto* v = reinterpret_cast<long*>(data);
      RECT area{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[0] + v[2]),
                static_cast<LONG>(v[1] + v[3])};
      RECT both{std::max(area.left, monitor.left), std::max(area.top, monitor.top),
                std::min(area.right, monitor.right), std::min(area.bottom, monitor.bottom)};
      if (both.right > both.left && both.bottom > both.top) work = both;
    }
    if (data) XFree(data);
    return work;
  }

  void ReadMonitors() {
    std::vector<pw::MonitorLayout> list;
    int n = 0;
    XRRMonitorInfo* monitors = randr_event_base >= 0 ? XRRGetMonitors(dpy, root, True, &n) : nullptr;
    for (int i = 0; i < n; ++i) {
      RECT r{monitors[i].x, monitors[i].y, monitors[i].x + monitors[i].width, monitors[i].y + monitors[i].height};
      list.push_back({r, WorkArea(r), monitors[i].primary != 0});
    }
    if (monitors) XRRFreeMonitors(monitors);
    if (list.empty()) {
      RECT r{0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
      list.push_back({r, WorkArea(r), true});
    }
    pw::SetMonitors(std::move(list));
  }

  void SetTitle(const Win& w, HWND hwnd) {
    std::string title = U8(pw::GetWindowTitle(hwnd));
    XChangeProperty(dpy, w.xid, net_wm_name, utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XStoreName(dpy, w.xid, title.c_str());
  }

  // _NET_WM_ICON: width, height, then straight (not premultiplied) ARGB, one long each.
  void SetIcon(const Win& w) {
    CAutoRefPtr<IBitmap> image = w.icon ? BitmapFromIcon(w.icon) : CAutoRefPtr<IBitmap>();
    if (!image || !image->GetPixelBits()) return;
    const int iw = image->Width(), ih = image->Height();
    std::vector<long> data{iw, ih};
    data.reserve(2 + static_cast<size_t>(iw) * ih);
    const uint32_t* bits = image->GetPixelBits();
    for (int i = 0; i < iw * ih; ++i) {
      const uint32_t p = bits[i], a = p >> 24;
      uint32_t straight = 0;
      if (a == 255) {
        straight = p;
      } else if (a > 0) {
        auto un = [&](int shift) { return ((((p >> shift) & 0xFF) * 255 + a / 2) / a) << shift; };
        straight = (a << 24) | un(16) | un(8) | un(0);
      }
      data.push_back(static_cast<long>(straight));
    }
    XChangeProperty(dpy, w.xid, net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
  }

  void SetMinSize(const Win& w, HWND hwnd) {
    pw::MINMAXINFO info{};
    pw::SendMessageW(hwnd, pw::WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    XSizeHints* hints = XAllocSizeHints();
    RECT r{};
    pw::GetWindowRect(hwnd, &r);
    hints->flags = PPosition | PSize;
    hints->x = r.left;
    hints->y = r.top;
    hints->width = r.right - r.left;
    hints->height = r.bottom - r.top;
    if (info.ptMinTrackSize.x > 0 || info.ptMinTrackSize.y > 0) {
      hints->flags |= PMinSize;
      hints->min_width = std::max<int>(1, info.ptMinTrackSize.x);
      hints->min_height = std::max<int>(1, info.ptMinTrackSize.y);
    }
    XSetWMNormalHints(dpy, w.xid, hints);
    XFree(hints);
  }

  Win* Create(HWND hwnd) {
    auto it = wins.find(hwnd);
    if (it != wins.end() && it->second.xid) return &it->second;
    const auto style = static_cast<DWORD>(pw::GetWindowLongPtrW(hwnd, pw::GWL_STYLE));
    if ((style & pw::WS_CHILD) != 0) return nullptr;
    const auto ex = static_cast<DWORD>(pw::GetWindowLongPtrW(hwnd, pw::GWL_EXSTYLE));
    Win& w = wins[hwnd];
    w.argb = (ex & pw::WS_EX_LAYERED) != 0 && argb_visual != nullptr;
    // Popups, menus, tool tips and toasts never activate: the window manager leaves them be.
    w.override_redirect = (ex & pw::WS_EX_NOACTIVATE) != 0;
    RECT r{};
    pw::GetWindowRect(hwnd, &r);
    const int width = std::max<int>(1, r.right - r.left), height = std::max<int>(1, r.bottom - r.top);
    XSetWindowAttributes attrs{};
    unsigned long mask = CWBackPixmap | CWBorderPixel | CWEventMask | CWOverrideRedirect;
    attrs.background_pixmap = 0;
    attrs.border_pixel = 0;
    attrs.override_redirect = w.override_redirect ? True : False;
    attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                       KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask;
    int depth = DefaultDepth(dpy, screen);
    Visual* visual = DefaultVisual(dpy, screen);
    if (w.argb) {
      mask |= CWColormap;
      attrs.colormap = argb_colormap;
      depth = 32;
      visual = argb_visual;
    }
    w.xid = XCreateWindow(dpy, root, r.left, r.top, width, height, 0, depth, InputOutput, visual, mask, &attrs);
    by_xid[w.xid] = hwnd;
    w.gc = XCreateGC(dpy, w.xid, 0, nullptr);

    Atom protocols[] = {wm_delete, net_wm_ping};
    XSetWMProtocols(dpy, w.xid, protocols, 2);
    MotifHints motif{2, 0, 0, 0, 0};  // decorations given, none: every host draws its caption
    XChangeProperty(dpy, w.xid, motif_hints, motif_hints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&motif), 5);
    std::string cls = U8(pw::GetWindowClass(hwnd));
    std::string class_hint = "brevalo";
    class_hint.push_back('\0');
    class_hint += cls.empty() ? std::string("Brevalo") : cls;
    XChangeProperty(dpy, w.xid, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(class_hint.data()), static_cast<int>(class_hint.size()) + 1);
    long pid = static_cast<long>(getpid());
    XChangeProperty(dpy, w.xid, net_wm_pid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    std::vector<Atom> states;
    if ((ex & pw::WS_EX_TOPMOST) != 0) states.push_back(net_state_above);
    if ((ex & pw::WS_EX_TOOLWINDOW) != 0) states.push_back(net_state_skip_taskbar);
    if (!states.empty()) {
      XChangeProperty(dpy, w.xid, net_wm_state, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
    }
    if (HWND owner_hwnd = pw::GetWindow(hwnd, pw::GW_OWNER)) {
      auto o = wins.find(owner_hwnd);
      if (o != wins.end() && o->second.xid) XSetTransientForHint(dpy, w.xid, o->second.xid);
    }
    SetTitle(w, hwnd);
    SetIcon(w);
    SetMinSize(w, hwnd);
    SetOpacity(w);
    return &w;
  }

  void SetOpacity(const Win& w) {
    if (w.alpha == 0xFF) {
      XDeleteProperty(dpy, w.xid, net_wm_opacity);
      return;
    }
    unsigned long value = static_cast<unsigned long>(w.alpha) * 0x01010101UL;
    XChangeProperty(dpy, w.xid, net_wm_opacity, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
  }

  void Put(Win& w, RECT r) {
    if (!w.image || !w.mapped) return;
    const int iw = w.image->Width(), ih = w.image->Height();
    const uint32_t* bits = w.image->GetPixelBits();
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, iw);
    r.bottom = std::min<LONG>(r.bottom, ih);
    if (!bits || r.right <= r.left || r.bottom <= r.top) return;
    Visual* visual = w.argb ? argb_visual : DefaultVisual(dpy, screen);
    const int depth = w.argb ? 32 : DefaultDepth(dpy, screen);
    const int rw = r.right - r.left, rh = r.bottom - r.top;
    if (shm && PutShm(w, r, bits, iw, ih, visual, depth)) return;
    if (w.argb) {
      XImage* image = XCreateImage(dpy, visual, depth, ZPixmap, 0,
                                   reinterpret_cast<char*>(const_cast<uint32_t*>(bits)), iw, ih, 32, iw * 4);
      if (!image) return;
      XPutImage(dpy, w.xid, w.gc, image, r.left, r.top, r.left, r.top, rw, rh);
      image->data = nullptr;  // the host owns the pixels
      XDestroyImage(image);
      return;
    }
    // An opaque window has no alpha: what the host left transparent shows the window colour
    // (white), as a plain window's background would.
    opaque_buffer.resize(static_cast<size_t>(rw) * rh);
    for (int y = 0; y < rh; ++y) {
      const uint32_t* src = bits + static_cast<size_t>(r.top + y) * iw + r.left;
      uint32_t* dst = opaque_buffer.data() + static_cast<size_t>(y) * rw;
      for (int x = 0; x < rw; ++x) {
        const uint32_t p = src[x];
        const uint32_t rest = 255 - (p >> 24);
        dst[x] = 0xFF000000 | (p + rest * 0x010101);
      }
    }
    XImage* image = XCreateImage(dpy, visual, depth, ZPixmap, 0, reinterpret_cast<char*>(opaque_buffer.data()), rw,
                                 rh, 32, rw * 4);
    if (!image) return;
    XPutImage(dpy, w.xid, w.gc, image, 0, 0, r.left, r.top, rw, rh);
    image->data = nullptr;
    XDestroyImage(image);
  }

  void DropShm(Win& w) {
    if (!w.shm_image) return;
    if (w.shm_pending) XSync(dpy, False);
    XShmDetach(dpy, &w.shm);
    XSync(dpy, False);  // the server lets go before the segment does
    shmdt(w.shm.shmaddr);
    w.shm_image->data = nullptr;
    XDestroyImage(w.shm_image);
    w.shm_image = nullptr;
    w.shm_pending = false;
  }

  bool MakeShm(Win& w, Visual* visual, int depth, int iw, int ih) {
    DropShm(w);
    XImage* image = XShmCreateImage(dpy, visual, depth, ZPixmap, nullptr, &w.shm, iw, ih);
    if (!image) return false;
    const size_t bytes = static_cast<size_t>(image->bytes_per_line) * image->height;
    w.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (w.shm.shmid < 0) {
      XDestroyImage(image);
      return false;
    }
    w.shm.shmaddr = image->data = static_cast<char*>(shmat(w.shm.shmid, nullptr, 0));
    w.shm.readOnly = False;
    g_last_error = 0;
    const bool attached = image->data != reinterpret_cast<char*>(-1) && XShmAttach(dpy, &w.shm);
    if (attached) XSync(dpy, False);
    shmctl(w.shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
    if (!attached || g_last_error != 0) {
      if (image->data != reinterpret_cast<char*>(-1)) shmdt(image->data);
      image->data = nullptr;
      XDestroyImage(image);
      shm = false;  // a remote server: plain XPutImage from now on
      return false;
    }
    w.shm_image = image;
    return true;
  }

  // Copies the rectangle into the window's shared image and has the server take it from there.
  bool PutShm(Win& w, const RECT& r, const uint32_t* bits, int iw, int ih, Visual* visual, int depth) {
    if (!w.shm_image || w.shm_image->width != iw || w.shm_image->height != ih || w.shm_image->depth != depth) {
      if (!MakeShm(w, visual, depth, iw, ih)) return false;
    }
    if (w.shm_pending) XSync(dpy, False);  // the server may still read the last image
    const int stride = w.shm_image->bytes_per_line / 4;
    auto* out = reinterpret_cast<uint32_t*>(w.shm_image->data);
    const int rw = r.right - r.left;
    for (int y = r.top; y < r.bottom; ++y) {
      const uint32_t* src = bits + static_cast<size_t>(y) * iw + r.left;
      uint32_t* dst = out + static_cast<size_t>(y) * stride + r.left;
      if (w.argb) {
        std::memcpy(dst, src, static_cast<size_t>(rw) * 4);
      } else {
        for (int x = 0; x < rw; ++x) dst[x] = 0xFF000000 | (src[x] + (255 - (src[x] >> 24)) * 0x010101);
      }
    }
    XShmPutImage(dpy, w.xid, w.gc, w.shm_image, r.left, r.top, r.left, r.top, rw, r.bottom - r.top, True);
    w.shm_pending = true;
    return true;
  }

  void Map(HWND hwnd, Win& w) {
    if (w.mapped) return;
    RECT r{};
    pw::GetWindowRect(hwnd, &r);
    XMoveResizeWindow(dpy, w.xid, r.left, r.top, std::max<int>(1, r.right - r.left), std::max<int>(1, r.bottom - r.top));
    XMapRaised(dpy, w.xid);
    w.mapped = true;
  }

  void Unmap(Win& w) {
    if (!w.mapped) return;
    XUnmapWindow(dpy, w.xid);
    w.mapped = false;
  }

  void SendNetState(const Win& w, bool add, Atom a, Atom b) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w.xid;
    e.xclient.message_type = net_wm_state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = add ? 1 : 0;
    e.xclient.data.l[1] = static_cast<long>(a);
    e.xclient.data.l[2] = static_cast<long>(b);
    e.xclient.data.l[3] = 1;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }

  void Iconify(Win& w) {
    if (!wm) {
      Unmap(w);  // no window manager to keep an icon: the layer just hides it
      return;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w.xid;
    e.xclient.message_type = wm_change_state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = IconicState;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }

  void Follow(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
      case pw::WM_SHOWWINDOW: {
        if (wparam) {
          Win* w = Create(hwnd);
          if (w && !pw::IsIconic(hwnd)) Map(hwnd, *w);
        } else if (auto it = wins.find(hwnd); it != wins.end()) {
          Unmap(it->second);
        }
        break;
      }
      case pw::WM_SIZE:
      case pw::WM_MOVE: {
        auto it = wins.find(hwnd);
        if (it == wins.end() || !it->second.xid) break;
        Win& w = it->second;
        if (msg == pw::WM_SIZE && wparam == pw::SIZE_MINIMIZED) {
          Iconify(w);
          break;
        }
        RECT r{};
        pw::GetWindowRect(hwnd, &r);
        XMoveResizeWindow(dpy, w.xid, r.left, r.top, std::max<int>(1, r.right - r.left), std::max<int>(1, r.bottom - r.top));
        if (msg == pw::WM_SIZE && wm) {
          const bool max = wparam == pw::SIZE_MAXIMIZED;
          if (max != w.maximized) SendNetState(w, max, net_state_max_v, net_state_max_h);
        }
        if (msg == pw::WM_SIZE) w.maximized = wparam == pw::SIZE_MAXIMIZED;
        if (pw::IsWindowVisible(hwnd) && !pw::IsIconic(hwnd)) Map(hwnd, w);
        break;
      }
      case pw::WM_SETICON: {
        Win& w = wins[hwnd];
        const bool big = wparam == 1;
        if (big || !w.big_icon) {  // the big icon wins: the window manager scales it
          w.icon = reinterpret_cast<sarnovel::platform::HICON>(lparam);
          w.big_icon = big;
          if (w.xid) SetIcon(w);
        }
        break;
      }
      case pw::WM_SETTEXT:
        if (auto it = wins.find(hwnd); it != wins.end() && it->second.xid) SetTitle(it->second, hwnd);
        break;
      case pw::WM_ACTIVATE:
        if (pw::LOWORD(static_cast<uintptr_t>(wparam)) != pw::WA_INACTIVE) {
          auto it = wins.find(hwnd);
          if (it != wins.end() && it->second.mapped) {
            XRaiseWindow(dpy, it->second.xid);
            XSetInputFocus(dpy, it->second.xid, RevertToParent, CurrentTime);
          }
        }
        break;
      default:
        return;
    }
    AfterRequests();
  }

  static WPARAM KeyFlags(unsigned int state) {
    WPARAM mk = 0;
    if (state & Button1Mask) mk |= kMkLButton;
    if (state & Button2Mask) mk |= kMkMButton;
    if (state & Button3Mask) mk |= kMkRButton;
    if (state & ShiftMask) mk |= kMkShift;
    if (state & ControlMask) mk |= kMkControl;
    return mk;
  }

  // Mouse input goes to the capture window when one of ours holds it, else to the window hit.
  HWND MouseTarget(HWND hit, int root_x, int root_y, int* x, int* y) {
    HWND capture = pw::GetCapture();
    HWND target = capture && pw::IsWindow(capture) ? capture : hit;
    POINT pt{root_x, root_y};
    pw::ScreenToClient(target, &pt);
    *x = pt.x;
    *y = pt.y;
    return target;
  }

  void OnButton(HWND hwnd, Win& w, const XButtonEvent& e, bool press) {
    pw::SetInputCursorPos({e.x_root, e.y_root});
    if (e.button == 4 || e.button == 5) {
      if (!press) return;
      const int delta = e.button == 4 ? 120 : -120;
      HWND target = pw::GetCapture() ? pw::GetCapture() : hwnd;
      pw::PostMessageW(target, pw::WM_MOUSEWHEEL,
                       pw::MAKEWPARAM(static_cast<uint16_t>(KeyFlags(e.state)), static_cast<uint16_t>(static_cast<int16_t>(delta))),
                       PackPoint(e.x_root, e.y_root));
      return;
    }
    static constexpr struct {
      UINT down, up, dbl;
      int vk;
      WPARAM mk;
    } kButtons[] = {{pw::WM_LBUTTONDOWN, pw::WM_LBUTTONUP, pw::WM_LBUTTONDBLCLK, pw::VK_LBUTTON, kMkLButton},
                    {pw::WM_MBUTTONDOWN, pw::WM_MBUTTONUP, pw::WM_MBUTTONDOWN, pw::VK_MBUTTON, kMkMButton},
                    {pw::WM_RBUTTONDOWN, pw::WM_RBUTTONUP, pw::WM_RBUTTONDBLCLK, pw::VK_RBUTTON, kMkRButton}};
    if (e.button < 1 || e.button > 3) return;
    const auto& b = kButtons[e.button - 1];
    pw::SetInputKeyDown(b.vk, press);
    WPARAM mk = KeyFlags(e.state);
    mk = press ? (mk | b.mk) : (mk & ~b.mk);
    int x = 0, y = 0;
    HWND target = MouseTarget(hwnd, e.x_root, e.y_root, &x, &y);
    UINT msg = press ? b.down : b.up;
    if (press) {
      // X reports no double click: a second press soon enough and near enough is one.
      const bool dbl = w.last_button == static_cast<int>(e.button) && e.time - w.last_press_time <= kDoubleClickMs &&
                       std::abs(e.x - w.last_x) <= kDoubleClickDistance && std::abs(e.y - w.last_y) <= kDoubleClickDistance;
      if (dbl) {
        msg = b.dbl;
        w.last_button = 0;
      } else {
        w.last_button = static_cast<int>(e.button);
        w.last_press_time = e.time;
        w.last_x = e.x;
        w.last_y = e.y;
      }
      const auto ex = static_cast<DWORD>(pw::GetWindowLongPtrW(hwnd, pw::GWL_EXSTYLE));
      if ((ex & pw::WS_EX_NOACTIVATE) == 0 && pw::GetForegroundWindow() != hwnd) pw::SetForegroundWindow(hwnd);
    }
    pw::PostMessageW(target, msg, mk, PackPoint(x, y));
  }

  void OnKey(HWND hwnd, XKeyEvent& e, bool press) {
    char text[32];
    KeySym keysym = 0;
    const int length = XLookupString(&e, text, sizeof(text), &keysym, nullptr);
    const int vk = x11::VirtualKeyFromKeysym(keysym);
    if (vk) pw::SetInputKeyDown(vk, press);
    const LPARAM info = 1 | (static_cast<LPARAM>(e.keycode & 0xFF) << 16) | (press ? 0 : (LPARAM{3} << 30));
    if (vk) pw::PostMessageW(hwnd, press ? pw::WM_KEYDOWN : pw::WM_KEYUP, static_cast<WPARAM>(vk), info);
    if (!press) return;
    for (char16_t c : x11::CharsFromKey(keysym, text, length)) pw::PostMessageW(hwnd, pw::WM_CHAR, c, info);
  }

  void OnConfigure(HWND hwnd, const XConfigureEvent& e) {
    // Only a window manager moves or sizes our windows behind our back; without one the
    // layer's rectangle is what we asked for already.
    if (!wm || !e.send_event) return;
    RECT r{};
    pw::GetWindowRect(hwnd, &r);
    if (r.left == e.x && r.top == e.y && r.right - r.left == e.width && r.bottom - r.top == e.height) return;
    pw::SetWindowPos(hwnd, nullptr, e.x, e.y, e.width, e.height, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
  }

  void Handle(XEvent& e) {
    for (auto& filter : filters) {
      if (filter(&e)) return;
    }
    if (randr_event_base >= 0 && e.type == randr_event_base + RRScreenChangeNotify) {
      XRRUpdateConfiguration(&e);
      ReadMonitors();
      return;
    }
    auto found = by_xid.find(e.xany.window);
    if (found == by_xid.end()) return;
    HWND hwnd = found->second;
    Win& w = wins[hwnd];
    if (e.type == shm_completion) {
      w.shm_pending = false;
      return;
    }
    switch (e.type) {
      case Expose:
        Put(w, RECT{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height});
        break;
      case ButtonPress:
      case ButtonRelease:
        OnButton(hwnd, w, e.xbutton, e.type == ButtonPress);
        break;
      case MotionNotify: {
        while (XCheckTypedWindowEvent(dpy, e.xany.window, MotionNotify, &e)) {
        }
        pw::SetInputCursorPos({e.xmotion.x_root, e.xmotion.y_root});
        int x = 0, y = 0;
        HWND target = MouseTarget(hwnd, e.xmotion.x_root, e.xmotion.y_root, &x, &y);
        pw::PostMessageW(target, pw::WM_MOUSEMOVE, KeyFlags(e.xmotion.state), PackPoint(x, y));
        break;
      }
      case LeaveNotify:
        if (e.xcrossing.mode == NotifyNormal) pw::PostMessageW(hwnd, pw::WM_MOUSELEAVE, 0, 0);
        break;
      case KeyPress:
      case KeyRelease:
        OnKey(hwnd, e.xkey, e.type == KeyPress);
        break;
      case FocusIn:
        // The window manager (or a click) gave one of ours the focus: make it the foreground.
        if (e.xfocus.mode == NotifyNormal && pw::GetForegroundWindow() != hwnd && pw::IsWindowVisible(hwnd) &&
            !w.override_redirect) {
          pw::SetForegroundWindow(hwnd);
        }
        break;
      case ConfigureNotify:
        OnConfigure(hwnd, e.xconfigure);
        break;
      case UnmapNotify:
        w.mapped = false;
        break;
      case MapNotify:
        w.mapped = true;
        break;
      case ClientMessage:
        if (e.xclient.message_type == wm_protocols) {
          const auto what = static_cast<Atom>(e.xclient.data.l[0]);
          if (what == wm_delete) {
            pw::PostMessageW(hwnd, pw::WM_CLOSE, 0, 0);
          } else if (what == net_wm_ping) {
            e.xclient.window = root;
            XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
          }
        }
        break;
      default:
        break;
    }
  }

  void Destroy(HWND hwnd) {
    auto it = wins.find(hwnd);
    if (it == wins.end()) return;
    Win& w = it->second;
    DropShm(w);
    if (w.image) w.image->Release();
    if (w.gc) XFreeGC(dpy, w.gc);
    if (w.xid) {
      by_xid.erase(w.xid);
      XDestroyWindow(dpy, w.xid);
    }
    wins.erase(it);
    AfterRequests();
  }
};

namespace {

SX11Backend::Impl* g_warp_target = nullptr;

void WarpPointer(int x, int y) {
  if (!g_warp_target) return;
  XWarpPointer(g_warp_target->dpy, 0, g_warp_target->root, 0, 0, 0, 0, x, y);
  XFlush(g_warp_target->dpy);
}

LRESULT DrainProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kDrainMessage) {
    auto* backend = reinterpret_cast<SX11Backend*>(pw::GetWindowLongPtrW(hwnd, pw::GWLP_USERDATA));
    if (backend) backend->Drain();
    return 0;
  }
  if (msg == kTaskMessage) {
    auto* backend = reinterpret_cast<SX11Backend*>(pw::GetWindowLongPtrW(hwnd, pw::GWLP_USERDATA));
    if (backend) backend->RunTasks();
    return 0;
  }
  return pw::DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

SX11Backend::SX11Backend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

std::unique_ptr<SX11Backend> SX11Backend::Open(const char* display_name, bool shared_memory) {
  Display* dpy = XOpenDisplay(display_name);
  if (!dpy) return nullptr;
  XSetErrorHandler(OnXError);
  auto impl = std::make_unique<Impl>();
  Impl& d = *impl;
  d.dpy = dpy;
  d.screen = DefaultScreen(dpy);
  d.root = RootWindow(dpy, d.screen);
  d.wm_protocols = d.Intern("WM_PROTOCOLS");
  d.wm_delete = d.Intern("WM_DELETE_WINDOW");
  d.wm_change_state = d.Intern("WM_CHANGE_STATE");
  d.net_wm_name = d.Intern("_NET_WM_NAME");
  d.utf8_string = d.Intern("UTF8_STRING");
  d.motif_hints = d.Intern("_MOTIF_WM_HINTS");
  d.net_wm_state = d.Intern("_NET_WM_STATE");
  d.net_state_max_v = d.Intern("_NET_WM_STATE_MAXIMIZED_VERT");
  d.net_state_max_h = d.Intern("_NET_WM_STATE_MAXIMIZED_HORZ");
  d.net_state_above = d.Intern("_NET_WM_STATE_ABOVE");
  d.net_state_skip_taskbar = d.Intern("_NET_WM_STATE_SKIP_TASKBAR");
  d.net_wm_opacity = d.Intern("_NET_WM_WINDOW_OPACITY");
  d.net_wm_ping = d.Intern("_NET_WM_PING");
  d.net_wm_pid = d.Intern("_NET_WM_PID");
  d.net_workarea = d.Intern("_NET_WORKAREA");
  d.net_supporting_wm_check = d.Intern("_NET_SUPPORTING_WM_CHECK");
  d.net_wm_icon = d.Intern("_NET_WM_ICON");
  d.wm = d.DetectWindowManager();

  XVisualInfo info;
  if (XMatchVisualInfo(dpy, d.screen, 32, TrueColor, &info)) {
    d.argb_visual = info.visual;
    d.argb_colormap = XCreateColormap(dpy, d.root, info.visual, AllocNone);
  }
  int error_base = 0;
  if (XRRQueryExtension(dpy, &d.randr_event_base, &error_base)) {
    XRRSelectInput(dpy, d.root, RRScreenChangeNotifyMask);
  } else {
    d.randr_event_base = -1;
  }
  d.ReadDpi();
  d.ReadMonitors();
  int shm_major = 0, shm_minor = 0;
  Bool shm_pixmaps = False;
  if (XShmQueryVersion(dpy, &shm_major, &shm_minor, &shm_pixmaps)) {
    d.shm = shared_memory;
    d.shm_completion = XShmGetEventBase(dpy) + ShmCompletion;
  }

  std::unique_ptr<SX11Backend> backend(new SX11Backend(std::move(impl)));
  static const bool registered = [] {
    pw::WNDCLASSEXW wc;
    wc.lpfnWndProc = DrainProc;
    wc.lpszClassName = u"KitX11Events";
    return pw::RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  Impl* self = backend->impl_.get();
  self->drain_hwnd = pw::CreateWindowExW(0, u"KitX11Events", u"", 0, 0, 0, 0, 0, pw::HWND_MESSAGE, 0, nullptr);
  pw::SetWindowLongPtrW(self->drain_hwnd, pw::GWLP_USERDATA, reinterpret_cast<LONG_PTR>(backend.get()));
  self->tasks = std::make_unique<pw::UiTaskQueue>(self->drain_hwnd, kTaskMessage);
  SX11Backend* raw = backend.get();
  pw::WatchDescriptor(ConnectionNumber(dpy), [raw] { raw->Drain(); });
  g_warp_target = self;
  pw::SetCursorWarpHandler(WarpPointer);
  self->AfterRequests();
  return backend;
}

SX11Backend::~SX11Backend() {
  Impl& d = *impl_;
  pw::SetCursorWarpHandler(nullptr);
  if (g_warp_target == &d) g_warp_target = nullptr;
  pw::UnwatchDescriptor(ConnectionNumber(d.dpy));
  d.filters.clear();
  d.tasks->Close();
  if (d.drain_hwnd) pw::DestroyWindow(d.drain_hwnd);
  while (!d.wins.empty()) d.Destroy(d.wins.begin()->first);
  if (d.argb_colormap) XFreeColormap(d.dpy, d.argb_colormap);
  XCloseDisplay(d.dpy);
}

void SX11Backend::Drain() {
  Impl& d = *impl_;
  ++wakes_;
  d.drain_posted = false;
  while (XPending(d.dpy) > 0) {
    XEvent e;
    XNextEvent(d.dpy, &e);
    d.Handle(e);
  }
  d.AfterRequests();
}

void SX11Backend::Present(HWND hwnd, IBitmap* image, const std::vector<RECT>& dirty, BYTE alpha) {
  Impl& d = *impl_;
  Impl::Win& w = d.wins[hwnd];
  if (image != w.image) {
    if (image) image->AddRef();
    if (w.image) w.image->Release();
    w.image = image;
  }
  const bool alpha_changed = w.alpha != alpha;
  w.alpha = alpha;
  if (!w.xid) return;  // shown later: the first Expose draws it
  if (alpha_changed) d.SetOpacity(w);
  for (const RECT& r : dirty) d.Put(w, r);
  d.AfterRequests();
}

void* SX11Backend::XDisplay() const { return impl_->dpy; }
void SX11Backend::AddEventFilter(std::function<bool(void*)> filter) { impl_->filters.push_back(std::move(filter)); }
void SX11Backend::Flush() { impl_->AfterRequests(); }

void SX11Backend::RunOnUiThread(std::function<void()> task) { impl_->tasks->Post(std::move(task)); }

void SX11Backend::RunTasks() {
  impl_->tasks->RunPending();
  impl_->AfterRequests();
}

void SX11Backend::Forget(HWND hwnd) { impl_->Destroy(hwnd); }

void SX11Backend::OnHostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  impl_->Follow(hwnd, msg, wparam, lparam);
}

unsigned long SX11Backend::XWindowOf(HWND hwnd) const {
  auto it = impl_->wins.find(hwnd);
  return it == impl_->wins.end() ? 0 : it->second.xid;
}

bool SX11Backend::HasWindowManager() const { return impl_->wm; }
bool SX11Backend::UsesSharedMemory() const { return impl_->shm; }
int SX11Backend::Dpi() const { return impl_->dpi; }

}  // namespace SOUI
