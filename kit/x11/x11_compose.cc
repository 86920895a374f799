// Translucent windows without a compositing manager. The server then shows a 32-bit window's
// pixels as they are, so what a host left see-through (a dialog's mask, shadows, rounded
// corners) would show dark. The layer composes such a window itself: over the pixels of the
// windows that own it where they lie beneath (a mask over its main window, a dialog's shadow
// over the mask, a menu's over its window), and where nothing of ours lies beneath, what is
// mostly transparent is cut away with the Shape extension and the rest shown at full opacity.
// A compositing manager (the owner of _NET_WM_CM_S<screen>) starting or stopping is followed
// through XFixes; with one, the pixels go to the server unchanged.
#include "kit/x11/compose_pixels.h"
#include "kit/x11/x11_backend_impl.h"

#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

namespace SOUI {
namespace {

// The smallest screen rectangle holding both; an empty one adds nothing.
RECT BoundingOfComposed(const RECT& a, const RECT& b) {
  if (pw::IsRectEmpty(a)) return b;
  if (pw::IsRectEmpty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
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
    w.composed = {};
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

std::vector<ComposeBackdrop> SX11Backend::Impl::OwnersBeneath(HWND hwnd) {
  std::vector<ComposeBackdrop> chain;
  for (HWND owner = pw::GetWindow(hwnd, pw::GW_OWNER); owner; owner = pw::GetWindow(owner, pw::GW_OWNER)) {
    auto it = wins.find(owner);
    if (it == wins.end() || !it->second.mapped || !it->second.image || !it->second.image->GetPixelBits()) continue;
    const Win& o = it->second;
    RECT at{};
    pw::GetWindowRect(owner, &at);
    ComposeBackdrop b = BackdropOf(o.image->GetPixelBits(), o.image->Width(), o.image->Height(), at);
    if (o.argb && o.composed.shown.size() == static_cast<size_t>(b.stride) * static_cast<size_t>(o.image->Height()))
      b.shown = o.composed.shown.data();
    chain.push_back(b);
  }
  return chain;
}

void SX11Backend::Impl::ComposeMoved(HWND hwnd, Win& w) {
  if (composited || !w.argb || !w.mapped || !w.image || w.composed.shown.empty()) return;
  // The server carries a window's pixels along when it moves: composed over what lay beneath
  // its old place, they would show its owner's picture shifted by the move (a mask laid over
  // its owner again, a window the manager placed before the layer followed).
  // A window that changed size as well paints at its new size soon and is composed then: its
  // old image composed now would only hold that paint back.
  RECT at{};
  pw::GetWindowRect(hwnd, &at);
  if (at.left == w.composed_at.left && at.top == w.composed_at.top) return;
  if (at.right - at.left != w.image->Width() || at.bottom - at.top != w.image->Height()) return;
  PutComposed(hwnd, w, RECT{0, 0, w.image->Width(), w.image->Height()});
}

void SX11Backend::Impl::PutComposed(HWND hwnd, Win& w, RECT r, RECT beneath_changed) {
  const int iw = w.image->Width(), ih = w.image->Height();
  RECT at{};
  pw::GetWindowRect(hwnd, &at);
  const ComposeResult result = ComposePixels(ComposeImage{w.image->GetPixelBits(), iw, ih, pw::POINT{at.left, at.top}},
                                             r, OwnersBeneath(hwnd), w.composed);
  if (result.restarted) w.shape_set = false;
  if (result.shape_changed || !w.shape_set) {
    std::vector<XRectangle> rects;
    for (int y = 0; y < ih; ++y) {
      for (const auto& [from, to] : w.composed.shape_rows[static_cast<size_t>(y)])
        rects.push_back(
            XRectangle{static_cast<short>(from), static_cast<short>(y), static_cast<unsigned short>(to - from), 1});
    }
    XShapeCombineRectangles(dpy, w.xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                            YXBanded);
    w.shape_set = true;
  }
  const RECT done = result.done;
  if (done.right > done.left) {
    XImage* image = XCreateImage(dpy, argb_visual, 32, ZPixmap, 0, reinterpret_cast<char*>(w.composed.shown.data()), iw,
                                 ih, 32, iw * 4);
    if (image) {
      XPutImage(dpy, w.xid, w.gc, image, done.left, done.top, done.left, done.top, done.right - done.left,
                done.bottom - done.top);
      image->data = nullptr;
      XDestroyImage(image);
    }
  }
  // The windows it owns, and theirs at every depth, show its pixels under their see-through
  // parts: each is composed again where what changed beneath it meets it. That is the part
  // composed here or, when it moved or its window or image changed size since (they may have been
  // composed over pixels it no longer shows there), wherever it stood then and stands now; and
  // what changed beneath itself, which lies beneath them too (a submenu beside its menu, over the
  // main window alone).
  const bool moved = !(at == w.composed_at) || result.restarted;
  const RECT changed = BoundingOfComposed(
      moved ? BoundingOfComposed(w.composed_at, at)
            : RECT{at.left + done.left, at.top + done.top, at.left + done.right, at.top + done.bottom},
      beneath_changed);
  w.composed_at = at;
  if (pw::IsRectEmpty(changed)) return;
  for (auto& [other, o] : wins) {
    if (!o.argb || !o.mapped || !o.image || o.composed.shown.empty() || pw::GetWindow(other, pw::GW_OWNER) != hwnd)
      continue;
    RECT them{};
    pw::GetWindowRect(other, &them);
    const RECT part{std::max(changed.left, them.left) - them.left, std::max(changed.top, them.top) - them.top,
                    std::min(changed.right, them.right) - them.left, std::min(changed.bottom, them.bottom) - them.top};
    if (!pw::IsRectEmpty(part)) PutComposed(other, o, part, changed);
  }
}

}  // namespace SOUI
