// Translucent windows without a compositing manager. The server then shows a 32-bit window's
// pixels as they are, so what a host left see-through (a dialog's mask, shadows, rounded
// corners) would show dark. The layer composes such a window itself: over the pixels of the
// windows that own it where they lie beneath (a mask over its main window, a dialog's shadow
// over the mask, a menu's over its window), and where nothing of ours lies beneath, what is
// mostly transparent is cut away with the Shape extension and the rest shown at full opacity.
// A compositing manager (the owner of _NET_WM_CM_S<screen>) starting or stopping is followed
// through XFixes; with one, the pixels go to the server unchanged.
#include "kit/x11/x11_backend_impl.h"

#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

namespace SOUI {

namespace {

constexpr uint32_t kCutBelow = 128;  // alpha below which a pixel over nothing of ours is cut away

uint32_t Over(uint32_t p, uint32_t backdrop) {
  const uint32_t rest = 255 - (p >> 24);
  auto channel = [&](int shift) {
    const uint32_t s = (p >> shift) & 0xFF, b = (backdrop >> shift) & 0xFF;
    return std::min<uint32_t>(255, s + (b * rest + 127) / 255) << shift;
  };
  return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

uint32_t Opaque(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 255 || a == 0) return 0xFF000000u | p;
  auto un = [&](int shift) { return std::min<uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a) << shift; };
  return 0xFF000000u | un(16) | un(8) | un(0);
}

}  // namespace

void SX11Backend::Impl::WatchCompositor() {
  cm_selection = Intern(("_NET_WM_CM_S" + std::to_string(screen)).c_str());
  int error_base = 0;
  if (XFixesQueryExtension(dpy, &xfixes_event_base, &error_base)) {
    XFixesSelectSelectionInput(dpy, root, cm_selection,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  } else {
    xfixes_event_base = -1;
  }
  composited = XGetSelectionOwner(dpy, cm_selection) != 0;
}

bool SX11Backend::Impl::OnCompositorEvent(const XEvent& e) {
  if (xfixes_event_base < 0 || e.type != xfixes_event_base + XFixesSelectionNotify) return false;
  const auto& s = reinterpret_cast<const XFixesSelectionNotifyEvent&>(e);
  if (s.selection != cm_selection) return true;
  const bool now = XGetSelectionOwner(dpy, cm_selection) != 0;
  if (now == composited) return true;
  composited = now;
  // Every translucent window drawn again the new way, owners before the windows they own.
  std::vector<std::pair<::Window, HWND>> order;
  for (auto& [hwnd, w] : wins) {
    if (!w.argb || !w.xid) continue;
    w.shown.clear();
    w.shape_rows.clear();
    if (composited) XShapeCombineMask(dpy, w.xid, ShapeBounding, 0, 0, 0, ShapeSet);
    order.emplace_back(w.xid, hwnd);
  }
  std::sort(order.begin(), order.end());
  for (const auto& [xid, hwnd] : order) {
    Win& w = wins[hwnd];
    if (w.image) Put(w, RECT{0, 0, w.image->Width(), w.image->Height()});
  }
  return true;
}

std::vector<SX11Backend::Impl::Beneath> SX11Backend::Impl::OwnersBeneath(HWND hwnd) {
  std::vector<Beneath> chain;
  for (HWND owner = pw::GetWindow(hwnd, pw::GW_OWNER); owner; owner = pw::GetWindow(owner, pw::GW_OWNER)) {
    auto it = wins.find(owner);
    if (it == wins.end() || !it->second.mapped || !it->second.image || !it->second.image->GetPixelBits()) continue;
    Beneath b;
    b.win = &it->second;
    pw::GetWindowRect(owner, &b.at);
    chain.push_back(b);
  }
  return chain;
}

namespace {

// The pixel the nearest of `chain` shows at the screen point, when one of them lies there.
bool ShownPixel(const std::vector<SX11Backend::Impl::Beneath>& chain, int screen_x, int screen_y, uint32_t* pixel) {
  for (const auto& b : chain) {
    const SX11Backend::Impl::Win& o = *b.win;
    const int x = screen_x - b.at.left, y = screen_y - b.at.top;
    if (x < 0 || y < 0 || x >= o.image->Width() || y >= o.image->Height()) continue;
    const size_t i = static_cast<size_t>(y) * o.image->Width() + x;
    if (o.argb && o.shown.size() == static_cast<size_t>(o.image->Width()) * o.image->Height()) {
      if ((o.shown[i] >> 24) == 0) continue;  // cut away there: what lies beneath it
      *pixel = o.shown[i];
    } else {
      const uint32_t p = o.image->GetPixelBits()[i];
      *pixel = 0xFF000000u | (p + (255 - (p >> 24)) * 0x010101);  // an opaque window over white
    }
    return true;
  }
  return false;
}

}  // namespace

void SX11Backend::Impl::PutComposed(HWND hwnd, Win& w, RECT r) {
  const int iw = w.image->Width(), ih = w.image->Height();
  const uint32_t* bits = w.image->GetPixelBits();
  if (w.shown.size() != static_cast<size_t>(iw) * ih) {
    w.shown.assign(static_cast<size_t>(iw) * ih, 0);
    w.shape_rows.assign(static_cast<size_t>(ih), {});
    w.shape_set = false;
    r = RECT{0, 0, iw, ih};
  }
  RECT at{};
  pw::GetWindowRect(hwnd, &at);
  const std::vector<Beneath> chain = OwnersBeneath(hwnd);
  bool shape_changed = false;
  for (int y = r.top; y < r.bottom; ++y) {
    std::vector<std::pair<int, int>> runs;  // kept pixels of the row: [start, end)
    for (int x = 0; x < iw; ++x) {
      const size_t i = static_cast<size_t>(y) * iw + x;
      if (x >= r.left && x < r.right) {
        const uint32_t p = bits[i];
        uint32_t backdrop = 0;
        if ((p >> 24) == 255) {
          w.shown[i] = p;
        } else if (ShownPixel(chain, at.left + x, at.top + y, &backdrop)) {
          w.shown[i] = Over(p, backdrop);
        } else {
          w.shown[i] = (p >> 24) >= kCutBelow ? Opaque(p) : 0;
        }
      }
      const bool kept = (w.shown[i] >> 24) != 0;
      if (kept && (runs.empty() || runs.back().second != x))
        runs.emplace_back(x, x + 1);
      else if (kept)
        runs.back().second = x + 1;
    }
    if (runs != w.shape_rows[static_cast<size_t>(y)]) {
      w.shape_rows[static_cast<size_t>(y)] = std::move(runs);
      shape_changed = true;
    }
  }
  if (shape_changed || !w.shape_set) {
    std::vector<XRectangle> rects;
    for (int y = 0; y < ih; ++y) {
      for (const auto& [from, to] : w.shape_rows[static_cast<size_t>(y)])
        rects.push_back(
            XRectangle{static_cast<short>(from), static_cast<short>(y), static_cast<unsigned short>(to - from), 1});
    }
    XShapeCombineRectangles(dpy, w.xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                            YXBanded);
    w.shape_set = true;
  }
  XImage* image =
      XCreateImage(dpy, argb_visual, 32, ZPixmap, 0, reinterpret_cast<char*>(w.shown.data()), iw, ih, 32, iw * 4);
  if (image) {
    XPutImage(dpy, w.xid, w.gc, image, r.left, r.top, r.left, r.top, r.right - r.left, r.bottom - r.top);
    image->data = nullptr;
    XDestroyImage(image);
  }
  // The windows it owns show its pixels under their see-through parts: they follow.
  for (auto& [other, o] : wins) {
    if (!o.argb || !o.mapped || !o.image || o.shown.empty() || pw::GetWindow(other, pw::GW_OWNER) != hwnd) continue;
    RECT them{};
    pw::GetWindowRect(other, &them);
    RECT part{std::max(at.left + r.left, them.left) - them.left, std::max(at.top + r.top, them.top) - them.top,
              std::min(at.left + r.right, them.right) - them.left, std::min(at.top + r.bottom, them.bottom) - them.top};
    if (part.right > part.left && part.bottom > part.top) PutComposed(other, o, part);
  }
}

}  // namespace SOUI
