/*
 * Shows the platform's current cursor on the X window that last saw the pointer. An event filter
 * records that window, and the cursor sink calls Show, which reads it, so a cursor set before the
 * first motion or enter event is dropped.
 */
#include "kit/x11/x11_cursor.h"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>

#include "kit/x11/x11_backend.h"
#include "platform/win/cursor.h"

namespace SOUI {

unsigned int X11FontCursorShape(uintptr_t cursor_id) {
  namespace pw = sarnovel::platform;
  switch (cursor_id) {
    case pw::kIdcIbeam:
      return XC_xterm;
    case pw::kIdcWait:
      return XC_watch;
    case pw::kIdcCross:
      return XC_crosshair;
    case pw::kIdcSizeNwse:
      return XC_bottom_right_corner;
    case pw::kIdcSizeNesw:
      return XC_bottom_left_corner;
    case pw::kIdcSizeWe:
      return XC_sb_h_double_arrow;
    case pw::kIdcSizeNs:
      return XC_sb_v_double_arrow;
    case pw::kIdcSizeAll:
      return XC_fleur;
    case pw::kIdcHand:
      return XC_hand2;
    case pw::kIdcHelp:
      return XC_question_arrow;
    default:
      return XC_left_ptr;
  }
}

SX11Cursors::SX11Cursors(SX11Backend& backend) : backend_(backend) {
  backend_.AddEventFilter([this](void* raw) {
    const auto* e = static_cast<const XEvent*>(raw);
    if (e->type == MotionNotify || e->type == EnterNotify) pointer_window_ = e->xany.window;
    return false;
  });
  sarnovel::platform::SetCursorSink([this](uintptr_t id) { Show(id); });
}

SX11Cursors::~SX11Cursors() {
  // The sink captures this, so it is detached before the members Show uses are gone.
  sarnovel::platform::SetCursorSink(nullptr);
  auto* dpy = static_cast<Display*>(backend_.XDisplay());
  for (const auto& [shape, cursor] : cursors_) XFreeCursor(dpy, cursor);
}

void SX11Cursors::Show(uintptr_t cursor_id) {
  if (pointer_window_ == 0) return;
  auto* dpy = static_cast<Display*>(backend_.XDisplay());
  const unsigned int shape = X11FontCursorShape(cursor_id);
  auto it = cursors_.find(shape);
  // Ids with the same shape share one cursor: two unlisted ids both find the XC_left_ptr entry.
  if (it == cursors_.end()) it = cursors_.emplace(shape, XCreateFontCursor(dpy, shape)).first;
  // The cursor belongs to the window, so the server keeps showing it there without further calls.
  XDefineCursor(dpy, pointer_window_, it->second);
  backend_.Flush();
}

}  // namespace SOUI
