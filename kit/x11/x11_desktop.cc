/*
 * Serves the clipboard and tray icons over the backend's X connection, and ties another process's
 * windows to one of ours. Platform calls enter through SX11Desktop and act on the shared Impl,
 * while X events come back through one filter that hands them to the kept-window, clipboard or
 * tray code. Clipboard text is stored under a mutex and selection ownership is settled by a task
 * on the UI thread; the text goes out only when a requestor asks for it. Add creates a tray icon's
 * window without drawing it; Expose and Modify do the drawing.
 */
#include "kit/x11/x11_desktop.h"

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "kit/control/icon_handle.h"
#include "kit/core/kit_string.h"
#include "kit/x11/x11_backend.h"
#include "kit/x11/x11_backend_impl.h"
#include "kit/x11/x11_property.h"
#include "platform/os/mutex.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/registered_message.h"
#include "platform/win/window.h"

// Xlib last: its macros would clash with the kit's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace SOUI {
namespace pw = sarnovel::platform;

namespace {

constexpr int kIconSize = 16;

}  // namespace

pw::HICON TrayIconFromImage(IBitmap* image) { return CreateIconFromBitmap(image); }

struct SX11Desktop::Impl : std::enable_shared_from_this<SX11Desktop::Impl> {
  SX11Backend& backend;
  Display* dpy;
  ::Window root;
  ::Window selection_window = 0;
  Atom clipboard, targets, utf8_string, tray_selection, tray_opcode, tray_visual, manager, xembed_info, net_wm_name,
      net_wm_pid;

  // Guards clip alone: ClipboardChanged writes it, UpdateOwnership and Serve read it. The other
  // members have no lock and rely on staying on the UI thread.
  sarnovel::platform::Mutex mu;
  std::optional<std::string> clip GUARDED_BY(mu);  // UTF-8, what ClipboardChanged last gave
  bool own = false;                                // the UI thread's

  struct Icon {
    ::Window xid = 0;
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT callback = 0;
    pw::HICON icon = nullptr;
    // Server time of the last single press, used with last_button to recognise a double click; a
    // last_button of 0 means no press is waiting for its second.
    unsigned long last_press = 0;
    unsigned int last_button = 0;
    // The tray's own visual when it names a 32-bit one (the icon is then drawn with its alpha),
    // else the screen's with the tray's background under the icon.
    Visual* visual = nullptr;
    // Stays 0 with the screen's default visual, so Remove frees only a colormap that Add created.
    Colormap colormap = 0;
    int depth = 0;
  };
  std::map<std::pair<HWND, UINT>, Icon> icons;

  explicit Impl(SX11Backend& b) : backend(b), dpy(static_cast<Display*>(b.XDisplay())) {
    root = DefaultRootWindow(dpy);
    clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    targets = XInternAtom(dpy, "TARGETS", False);
    utf8_string = XInternAtom(dpy, "UTF8_STRING", False);
    char name[40];
    // Each screen has its own tray selection: screen 0 gives _NET_SYSTEM_TRAY_S0.
    std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", DefaultScreen(dpy));
    tray_selection = XInternAtom(dpy, name, False);
    tray_opcode = XInternAtom(dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
    tray_visual = XInternAtom(dpy, "_NET_SYSTEM_TRAY_VISUAL", False);
    manager = XInternAtom(dpy, "MANAGER", False);
    xembed_info = XInternAtom(dpy, "_XEMBED_INFO", False);
    net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    XSetWindowAttributes attrs{};
    // Never mapped; it exists to own the CLIPBOARD selection and to receive the requests for it.
    selection_window = XCreateWindow(dpy, root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attrs);
    // A tray manager announces itself with a MANAGER message to the root window.
    XWindowAttributes root_attrs{};
    XGetWindowAttributes(dpy, root, &root_attrs);
    // XSelectInput replaces this connection's whole mask on the root, so the present mask is read
    // first and extended; otherwise events already selected there would stop.
    XSelectInput(dpy, root, root_attrs.your_event_mask | StructureNotifyMask);
    backend.Flush();
  }

  ~Impl() {
    while (!icons.empty()) Remove(icons.begin()->first);
    XDestroyWindow(dpy, selection_window);
    backend.Flush();
  }

  // Another program's windows kept with one of ours ------------------------------------------

  int kept_pid = 0;
  ::Window kept_owner = 0;
  std::set<::Window> kept_candidates;  // top-level windows created since, their pid not yet read

  // Replaces any earlier pairing. An owner of 0 also clears the pid, which turns the watching off.
  void KeepWith(int pid, ::Window owner) {
    kept_pid = owner != 0 ? pid : 0;
    kept_owner = owner;
    // Candidates of the earlier pairing are dropped, so their property events are no longer
    // wanted.
    for (::Window w : kept_candidates) XSelectInput(dpy, w, NoEventMask);
    kept_candidates.clear();
    // New top-level windows are heard of only while a process is kept.
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, root, &a);
    XSelectInput(
        dpy, root,
        kept_pid != 0 ? a.your_event_mask | SubstructureNotifyMask : a.your_event_mask & ~SubstructureNotifyMask);
    backend.Flush();
  }

  // A window of the kept process (its _NET_WM_PID) becomes transient for the owner.
  void Adopt(::Window w) {
    const long pid = static_cast<long>(ReadOneLongProperty(dpy, w, net_wm_pid, XA_CARDINAL));
    if (pid == 0) return;  // not set yet: its PropertyNotify comes
    if (pid == kept_pid) XSetTransientForHint(dpy, w, kept_owner);
    // The pid is known now, so the window needs no more watching whether it matched or not.
    XSelectInput(dpy, w, NoEventMask);
    kept_candidates.erase(w);
  }

  bool FilterKept(const XEvent& e) {
    if (e.type == CreateNotify && kept_pid != 0 && e.xcreatewindow.parent == root &&
        !e.xcreatewindow.override_redirect) {
      kept_candidates.insert(e.xcreatewindow.window);
      // Selected before the pid is read: a pid set between the two steps then still raises a
      // PropertyNotify, where the other order could miss it.
      XSelectInput(dpy, e.xcreatewindow.window, PropertyChangeMask);
      Adopt(e.xcreatewindow.window);  // the pid may be set already
      backend.Flush();
      return true;
    }
    if (e.type == PropertyNotify && kept_candidates.count(e.xproperty.window) != 0) {
      if (e.xproperty.atom == net_wm_pid) Adopt(e.xproperty.window);
      backend.Flush();
      return true;
    }
    // Not consumed, so Filter can still match the destroyed window against the tray icons.
    if (e.type == DestroyNotify) kept_candidates.erase(e.xdestroywindow.window);
    return false;
  }

  // Clipboard --------------------------------------------------------------------------------

  void UpdateOwnership() {
    bool has_text;
    {
      sarnovel::platform::MutexLock lock(mu);
      has_text = clip.has_value();
    }
    if (has_text) {
      XSetSelectionOwner(dpy, clipboard, selection_window, CurrentTime);
      // XSetSelectionOwner reports no refusal, so the owner is read back to learn whether the
      // claim held.
      own = XGetSelectionOwner(dpy, clipboard) == selection_window;
    } else if (own) {
      // Done only while own is true; clearing the selection after another program took it would
      // wipe that program's clipboard.
      XSetSelectionOwner(dpy, clipboard, 0, CurrentTime);
      own = false;
    }
  }

  void Serve(const XSelectionRequestEvent& req) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    // A property of 0 in the reply means refusal. It is set only after the data has been written
    // to the requestor's window.
    reply.property = 0;
    const Atom property = req.property != 0 ? req.property : req.target;  // obsolete clients
    std::optional<std::string> text;
    {
      sarnovel::platform::MutexLock lock(mu);
      // Copied so that the lock is not held across the X calls below.
      text = clip;
    }
    if (own && text && req.selection == clipboard) {
      if (req.target == targets) {
        Atom offered[] = {targets, utf8_string};
        XChangeProperty(dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(offered), 2);
        reply.property = property;
      } else if (req.target == utf8_string &&
                 static_cast<long>(text->size()) < XMaxRequestSize(dpy) * 4 - 64) {  // no INCR transfers
        // XMaxRequestSize counts 4-byte units and 64 bytes are left for the request's header: a
        // limit of 65535 units admits texts shorter than 262076 bytes. A longer text is refused.
        XChangeProperty(dpy, req.requestor, property, utf8_string, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text->data()), static_cast<int>(text->size()));
        reply.property = property;
      }
    }
    // Sent on refusal too, since the requestor waits for an answer either way.
    XSendEvent(dpy, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  }

  // Tray -------------------------------------------------------------------------------------

  void Draw(const Icon& icon) {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    // Without pixels the window falls back to its bare background.
    if (!pw::GetIconPixels(icon.icon, &w, &h, &pixels)) {
      XClearWindow(dpy, icon.xid);
      return;
    }
    // A new cairo image starts as all zeros, which is the fully transparent base a 32-bit window
    // needs.
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kIconSize, kIconSize);
    cairo_surface_flush(target);
    if (icon.depth != 32) {
      // An opaque window: the icon goes over what the tray shows behind it (its background,
      // which the window takes from its parent), read back after clearing to it.
      XClearWindow(dpy, icon.xid);
      XImage* behind = XGetImage(dpy, icon.xid, 0, 0, kIconSize, kIconSize, AllPlanes, ZPixmap);
      if (!behind) {  // not viewable yet: its Expose draws it
        cairo_surface_destroy(target);
        return;
      }
      auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
      // The stride is in bytes and the rows are indexed in pixels: 64 bytes make a step of 16.
      const int stride = cairo_image_surface_get_stride(target) / 4;
      for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
          // The window's pixels carry no alpha, so it is forced to opaque: 0x00C0C0C0 becomes
          // 0xFFC0C0C0.
          row[y * stride + x] = 0xFF000000u | (static_cast<uint32_t>(XGetPixel(behind, x, y)) & 0xFFFFFF);
        }
      }
      XDestroyImage(behind);
      // Cairo has to be told that the pixels were written behind its back before it draws on them.
      cairo_surface_mark_dirty(target);
    }
    // Wraps the vector's memory without copying, so pixels must outlive this surface.
    cairo_surface_t* source = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                  CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(target);
    // Fits any icon size into the tray window: a 32-pixel icon is scaled by 16 / 32 = 0.5.
    cairo_scale(cr, static_cast<double>(kIconSize) / w, static_cast<double>(kIconSize) / h);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    cairo_surface_flush(target);
    XImage* ximage = XCreateImage(dpy, icon.visual, static_cast<unsigned int>(icon.depth), ZPixmap, 0,
                                  reinterpret_cast<char*>(cairo_image_surface_get_data(target)), kIconSize, kIconSize,
                                  32, cairo_image_surface_get_stride(target));
    if (ximage) {
      GC gc = XCreateGC(dpy, icon.xid, 0, nullptr);
      XPutImage(dpy, icon.xid, gc, ximage, 0, 0, 0, 0, kIconSize, kIconSize);
      XFreeGC(dpy, gc);
      // XDestroyImage would free the data, which belongs to the cairo surface, so it is detached
      // first.
      ximage->data = nullptr;
      XDestroyImage(ximage);
    }
    cairo_surface_destroy(target);
  }

  // The visual the tray asks its icons to use (_NET_SYSTEM_TRAY_VISUAL), when it is 32 bits deep.
  Visual* TrayArgbVisual(::Window tray) {
    const VisualID id = ReadOneLongProperty(dpy, tray, tray_visual, XA_VISUALID);
    if (id == 0) return nullptr;
    XVisualInfo want{};
    want.visualid = id;
    int n = 0;
    XVisualInfo* found = XGetVisualInfo(dpy, VisualIDMask, &want, &n);
    Visual* visual = found && n > 0 && found[0].depth == 32 ? found[0].visual : nullptr;
    if (found) XFree(found);
    return visual;
  }

  void SetTip(const Icon& icon, std::u16string_view tip) {
    // Cuts at the first NUL; with none, find gives npos and the whole view is taken.
    std::string text = U8(std::u16string(tip.substr(0, tip.find(u'\0'))));
    SetWindowNames(dpy, icon.xid, net_wm_name, utf8_string, text);
  }

  // Fails when the window and id pair is already shown or when no tray owns the selection.
  bool Add(const pw::NOTIFYICONDATAW& data) {
    const auto key = std::make_pair(data.hWnd, data.uID);
    if (icons.count(key)) return false;
    const ::Window tray = XGetSelectionOwner(dpy, tray_selection);
    if (tray == 0) return false;
    Icon icon;
    icon.hwnd = data.hWnd;
    icon.id = data.uID;
    if (data.uFlags & pw::NIF_MESSAGE) icon.callback = data.uCallbackMessage;
    if (data.uFlags & pw::NIF_ICON) icon.icon = data.hIcon;
    XSetWindowAttributes attrs{};
    // Exposure brings the first drawing, the button masks bring clicks, and structure events
    // report the window's end.
    attrs.event_mask = ButtonPressMask | ButtonReleaseMask | ExposureMask | StructureNotifyMask;
    icon.visual = TrayArgbVisual(tray);
    if (icon.visual) {
      icon.depth = 32;
      icon.colormap = XCreateColormap(dpy, root, icon.visual, AllocNone);
      // The colormap and border must be given here: a window whose visual or depth differs from
      // its parent's cannot inherit them and its creation would fail with BadMatch.
      attrs.colormap = icon.colormap;
      attrs.background_pixel = 0;  // transparent
      attrs.border_pixel = 0;
      icon.xid = XCreateWindow(dpy, root, 0, 0, kIconSize, kIconSize, 0, 32, InputOutput, icon.visual,
                               CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attrs);
    } else {
      icon.visual = DefaultVisual(dpy, DefaultScreen(dpy));
      icon.depth = DefaultDepth(dpy, DefaultScreen(dpy));
      attrs.background_pixmap = ParentRelative;  // the tray's own background shows around the icon
      icon.xid = XCreateWindow(dpy, root, 0, 0, kIconSize, kIconSize, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixmap | CWEventMask, &attrs);
    }
    // Xlib takes 32-bit property items as an array of long, even where long has 64 bits.
    long info[2] = {0, 1};  // XEmbed version 0, mapped
    XChangeProperty(dpy, icon.xid, xembed_info, xembed_info, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(info), 2);
    XSizeHints hints{};
    hints.flags = PMinSize;
    hints.min_width = hints.min_height = kIconSize;
    XSetWMNormalHints(dpy, icon.xid, &hints);
    if (data.uFlags & pw::NIF_TIP) SetTip(icon, data.szTip);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = tray;
    e.xclient.message_type = tray_opcode;
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
    e.xclient.data.l[2] = static_cast<long>(icon.xid);
    XSendEvent(dpy, tray, False, NoEventMask, &e);
    // The window is neither mapped nor drawn yet; the tray maps it once docked, and the Expose
    // that follows finds the icon through this entry.
    icons[key] = icon;
    return true;
  }

  // Changes only the fields whose flags are set, and fails for a pair that was never added.
  bool Modify(const pw::NOTIFYICONDATAW& data) {
    auto it = icons.find({data.hWnd, data.uID});
    if (it == icons.end()) return false;
    Icon& icon = it->second;
    if (data.uFlags & pw::NIF_MESSAGE) icon.callback = data.uCallbackMessage;
    if (data.uFlags & pw::NIF_ICON) {
      icon.icon = data.hIcon;
      Draw(icon);
    }
    if (data.uFlags & pw::NIF_TIP) SetTip(icon, data.szTip);
    return true;
  }

  // The key is taken by value because callers pass icons.begin()->first, which the erase destroys.
  // The HICON is left alone, as it belongs to the caller.
  bool Remove(std::pair<HWND, UINT> key) {
    auto it = icons.find(key);
    if (it == icons.end()) return false;
    XDestroyWindow(dpy, it->second.xid);
    if (it->second.colormap) XFreeColormap(dpy, it->second.colormap);
    icons.erase(it);
    return true;
  }

  Icon* IconOf(::Window xid) {
    for (auto& [key, icon] : icons) {
      if (icon.xid == xid) return &icon;
    }
    return nullptr;
  }

  void OnButton(Icon& icon, const XButtonEvent& e, bool press) {
    if (e.button != 1 && e.button != 3) return;
    // Updated before the message is posted, so a handler that asks for the cursor position gets
    // the place of the click.
    pw::SetInputCursorPos({e.x_root, e.y_root});
    const bool left = e.button == 1;
    UINT mouse =
        press ? (left ? pw::WM_LBUTTONDOWN : pw::WM_RBUTTONDOWN) : (left ? pw::WM_LBUTTONUP : pw::WM_RBUTTONUP);
    if (press) {
      if (icon.last_button == e.button && e.time - icon.last_press <= kDoubleClickMs) {
        mouse = left ? pw::WM_LBUTTONDBLCLK : pw::WM_RBUTTONDBLCLK;
        // Forgetting the button makes a quick third press start anew: three fast presses give
        // down, double click, down.
        icon.last_button = 0;
      } else {
        icon.last_button = e.button;
        icon.last_press = e.time;
      }
    }
    // The window receives the icon's id as wparam and the mouse message as lparam. An icon added
    // without NIF_MESSAGE has callback 0 and posts nothing.
    if (icon.callback) pw::PostMessageW(icon.hwnd, icon.callback, icon.id, mouse);
  }

  bool Filter(XEvent& e) {
    if (FilterKept(e)) return true;
    switch (e.type) {
      case SelectionRequest:
        if (e.xselectionrequest.owner != selection_window) return false;
        Serve(e.xselectionrequest);
        return true;
      case SelectionClear:
        if (e.xselectionclear.window != selection_window) return false;
        own = false;  // another program took the clipboard
        return true;
      case ClientMessage:
        if (e.xclient.window == root && e.xclient.message_type == manager &&
            static_cast<Atom>(e.xclient.data.l[1]) == tray_selection) {
          // A new tray: icons docked in an old one are gone; the windows add theirs again.
          while (!icons.empty()) Remove(icons.begin()->first);
          pw::PostMessageW(pw::HWND_BROADCAST, pw::RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
          return true;
        }
        return false;
      case Expose:
      case ButtonPress:
      case ButtonRelease:
      case DestroyNotify: {
        Icon* icon = IconOf(e.xany.window);
        if (!icon) return false;
        // count is the number of Expose events still to follow, so a burst is drawn once, at its
        // last event.
        if (e.type == Expose && e.xexpose.count == 0) Draw(*icon);
        if (e.type == ButtonPress || e.type == ButtonRelease) OnButton(*icon, e.xbutton, e.type == ButtonPress);
        return true;
      }
      default:
        return false;
    }
  }
};

SX11Desktop::SX11Desktop(SX11Backend& backend) : impl_(std::make_shared<Impl>(backend)) {
  // The filter and the queued tasks hold weak pointers, so they do nothing once the desktop is
  // gone instead of keeping Impl alive.
  std::weak_ptr<Impl> weak = impl_;
  backend.AddEventFilter([weak](void* event) {
    auto impl = weak.lock();
    return impl && impl->Filter(*static_cast<XEvent*>(event));
  });
}

SX11Desktop::~SX11Desktop() = default;

void SX11Desktop::ClipboardChanged(const std::optional<std::u16string>& text) {
  {
    sarnovel::platform::MutexLock lock(impl_->mu);
    // An empty string still counts as text to offer; only nullopt gives the selection up.
    impl_->clip = text ? std::optional<std::string>(U8(*text)) : std::nullopt;
  }
  std::weak_ptr<Impl> weak = impl_;
  // The task reads clip when it runs, not when it is queued, so several quick changes settle on
  // the newest text.
  impl_->backend.RunOnUiThread([weak] {
    if (auto impl = weak.lock()) impl->UpdateOwnership();
  });
}

bool SX11Desktop::Tray(DWORD message, const pw::NOTIFYICONDATAW& data) {
  bool ok = false;
  switch (message) {
    case pw::NIM_ADD:
      ok = impl_->Add(data);
      break;
    case pw::NIM_MODIFY:
      ok = impl_->Modify(data);
      break;
    case pw::NIM_DELETE:
      ok = impl_->Remove({data.hWnd, data.uID});
      break;
    default:
      break;
  }
  // Flushed here because the requests would otherwise sit in Xlib's buffer until some later call
  // sent them.
  impl_->backend.Flush();
  return ok;
}

unsigned long SX11Desktop::WindowIdOf(HWND hwnd) const { return impl_->backend.XWindowOf(hwnd); }

// A null owner ends the pairing, as KeepWith then gets window 0.
void SX11Desktop::KeepWithWindow(int pid, HWND owner) {
  impl_->KeepWith(pid, owner != nullptr ? impl_->backend.XWindowOf(owner) : 0);
}

unsigned long SX11Desktop::IconWindowOf(HWND hwnd, UINT id) const {
  auto it = impl_->icons.find({hwnd, id});
  return it == impl_->icons.end() ? 0 : it->second.xid;
}

}  // namespace SOUI
