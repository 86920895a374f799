/*
 * Hosts a tree of windowless widgets in one platform window. WndProc ties the object to its handle
 * and feeds ProcessWindowMessage, which routes mouse, keys and timers to widgets. Hover, focus and
 * capture are kept as SWND handles, because a handler may destroy the widget; OnWidgetDestroyed
 * clears them. Repaint and layout requests gather in dirty_ and layout_pending_ until one posted
 * UM_HOST_UPDATE lays out first, then paints into image_ and presents it to the backend.
 */
#include "kit/host/shostwnd.h"

#include <algorithm>

#include "kit/core/kit_log.h"
#include "kit/core/kit_services.h"
#include "kit/host/centering.h"
#include "kit/host/host_backend.h"
#include "kit/res/ui_def.h"
#include "kit/window/caption_area.h"
#include "platform/win/cursor.h"
#include "platform/win/gdi.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/nc_hit_test.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

// Rectangles that do not meet give an inverted result: spans 0..10 and 20..30 give left 20, right
// 10. Test it with IsRectEmpty before use.
RECT Intersect(const RECT& a, const RECT& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
RECT Union(const RECT& a, const RECT& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Control is 1, Shift 2 and Alt 4, so Control with Shift gives 3. FireAccel compares the sum with
// an accelerator's modifiers, so both must use the same bits. A negative key state means the key
// is down.
UINT Modifiers() {
  UINT m = 0;
  if (pw::GetKeyState(pw::VK_CONTROL) < 0) m |= 1;
  if (pw::GetKeyState(pw::VK_SHIFT) < 0) m |= 2;
  if (pw::GetKeyState(pw::VK_MENU) < 0) m |= 4;
  return m;
}

}  // namespace

SHostWnd::SHostWnd(std::u16string_view layout) : layout_(layout), root_(std::make_unique<SWindow>()) {
  root_->SetContainer(this);
}

SHostWnd::~SHostWnd() {
  // Destroyed while the members are alive, since WM_DESTROY still uses the timers and the tool
  // tip. Virtual calls made from here reach this class's versions, not a subclass's.
  if (hwnd_ && pw::IsWindow(hwnd_)) pw::DestroyWindow(hwnd_);
  // The tree goes before the other members, so OnWidgetDestroyed still finds the maps it edits.
  root_.reset();
}

HWND SHostWnd::Create(HWND parent, int x, int y, int cx, int cy) {
  return CreateEx(parent, pw::WS_POPUP | pw::WS_CLIPCHILDREN, 0, x, y, cx, cy);
}

HWND SHostWnd::CreatePopup(HWND owner, const RECT& rect) {
  HWND hwnd = CreateEx(owner, pw::WS_POPUP, pw::WS_EX_TOPMOST | pw::WS_EX_NOACTIVATE | pw::WS_EX_TOOLWINDOW, rect.left,
                       rect.top, rect.right - rect.left, rect.bottom - rect.top);
  if (hwnd) pw::ShowWindow(hwnd, pw::SW_SHOWNOACTIVATE);
  return hwnd;
}

HWND SHostWnd::CreateEx(HWND parent, DWORD style, DWORD ex_style, int x, int y, int cx, int cy) {
  IKitServices* app = KitServices();
  if (!app) {
    KitLog("host window created without an application");
    return nullptr;
  }
  // Comes before the window is made, because the layout supplies the size, title and translucency
  // used below.
  if (!LoadLayout()) return nullptr;
  const SStringW& cls = app->GetHostClassName();
  pw::WNDCLASSEXW wc;
  wc.lpfnWndProc = &SHostWnd::WndProc;
  wc.lpszClassName = cls.c_str();
  pw::RegisterClassExW(&wc);  // a second host finds the class registered already
  if (translucent_) ex_style |= pw::WS_EX_LAYERED;
  message_only_ = parent == pw::HWND_MESSAGE;
  const int scale = root_->GetScale();
  // A size given by the caller wins over the layout's, which is scaled first.
  if (cx <= 0 && layout_size_.cx > 0) cx = ScaleLength(layout_size_.cx, scale);
  if (cy <= 0 && layout_size_.cy > 0) cy = ScaleLength(layout_size_.cy, scale);
  // A layout size of -1 means "as large as the content" and replaces even a size the caller gave.
  if (width_fits_ || height_fits_) {
    const SIZE want = root_->GetDesiredSize(-1, -1);
    if (width_fits_) cx = want.cx;
    if (height_fits_) cy = want.cy;
  }
  // WS_VISIBLE is held back so that the window is shown only after WM_CREATE has placed the tree
  // and run OnCreated. `this` travels along as the creation parameter for WndProc to pick up.
  HWND hwnd = pw::CreateWindowExW(ex_style, cls.c_str(), title_.c_str(), style & ~pw::WS_VISIBLE, x, y, std::max(cx, 0),
                                  std::max(cy, 0), parent, 0, this);
  if (!hwnd) return nullptr;
  if (style & pw::WS_VISIBLE) pw::ShowWindow(hwnd, pw::SW_SHOW);
  return hwnd;
}

bool SHostWnd::LoadLayout() {
  // A host without a layout is valid: it starts with an empty root, which its user fills later.
  if (layout_.empty()) return true;
  IKitServices* app = KitServices();
  SXmlDoc doc;
  if (!app->LoadXmlDocment(&doc, layout_)) {
    KitLog("host layout " + U8(layout_) + " not found");
    return false;
  }
  pugi::xml_node soui = doc.doc().child("SOUI");
  if (!soui) {
    KitLog("host layout " + U8(layout_) + " has no SOUI element");
    return false;
  }
  for (pugi::xml_attribute a : soui.attributes()) {
    const SStringW name = AsciiLower(U16(a.name()));
    const SStringW value = U16(a.value());
    if (name == u"width" || name == u"height") {
      // A value that is no number is skipped and leaves the size as it was. For -1 the "fits" flag
      // is set and the stored size becomes 0; other negative sizes become 0 too.
      auto n = ParseInt(value);
      if (!n) continue;
      (name == u"width" ? width_fits_ : height_fits_) = *n == -1;
      (name == u"width" ? layout_size_.cx : layout_size_.cy) = std::max(*n, 0);
    } else if (name == u"minsize") {
      auto e = ParseEdges(value);
      if (e) min_size_ = {(*e)[0], (*e)[1]};
    } else if (name == u"resizable") {
      resizable_ = ParseInt(value).value_or(0) != 0;
    } else if (name == u"margin") {
      auto e = ParseEdges(value);
      if (e && e->size() == 4) margin_ = *e;
    } else if (name == u"translucent") {
      translucent_ = ParseInt(value).value_or(0) != 0;
    } else if (name == u"alpha") {
      // 300 becomes 255, -5 becomes 0, and text that is no number means fully opaque.
      alpha_ = static_cast<BYTE>(std::clamp(ParseInt(value).value_or(255), 0, 255));
    } else if (name == u"sendwheel2hover") {
      send_wheel_to_hover_ = ParseInt(value).value_or(0) != 0;
    } else if (name == u"trctx") {
      tr_ctx_ = value;
    } else if (name == u"title") {
      title_ = SUiDef::Get().GetString(value);
    } else if (name != u"name" && name != u"bigicon" && name != u"smallicon" && name != u"wndtype" &&
               name != u"appwnd" && name != u"cache" && name != u"toolwindow" && name != u"topmost") {
      // The rest of the original kit's window attributes have no meaning here; say so.
      KitLog("host attribute " + std::string(a.name()) + " not known, in " + DescribeXmlNode(soui));
    }
  }
  // The subclass hook runs when the window attributes are known but no widget has been built yet.
  OnLayoutLoading(soui);
  pugi::xml_node root = soui.child("root");
  if (root) root_->InitFromXml(root);
  return true;
}

SIZE SHostWnd::GetMinSize(int scale) const {
  // Without a "minsize" there is no minimum and the result is zero. A scale of 0 or less stands
  // for the host's current one.
  if (min_size_.size() != 2) return {};
  if (scale <= 0) scale = GetScale();
  return {min_size_[0].ToPixel(scale), min_size_[1].ToPixel(scale)};
}

void SHostWnd::SetToolTip(std::unique_ptr<IToolTip> tip) {
  // The loop keeps a plain pointer to the filter, so it is removed before the old tip is freed. It
  // is taken from the loop it was added to, which GetMsgLoop may no longer return.
  if (tooltip_ && tooltip_loop_) tooltip_loop_->RemoveMessageFilter(tooltip_.get());
  tooltip_ = std::move(tip);
  tooltip_loop_ = nullptr;
  if (tooltip_ && hwnd_ && (tooltip_loop_ = GetMsgLoop())) tooltip_loop_->AddMessageFilter(tooltip_.get());
}

LRESULT SHostWnd::WndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The first message that carries the object. Messages that come earlier find no user data and
  // get the default handling below.
  if (msg == pw::WM_NCCREATE) {
    auto* cs = reinterpret_cast<pw::CREATESTRUCTW*>(lparam);
    pw::SetWindowLongPtrW(hwnd, pw::GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    auto* self = static_cast<SHostWnd*>(cs->lpCreateParams);
    self->hwnd_ = self->m_hWnd = hwnd;
  }
  auto* self = reinterpret_cast<SHostWnd*>(pw::GetWindowLongPtrW(hwnd, pw::GWLP_USERDATA));
  if (!self) return pw::DefWindowProcW(hwnd, msg, wparam, lparam);
  LRESULT result = 0;
  if (self->ProcessWindowMessage(hwnd, msg, wparam, lparam, result)) {
    GetHostBackend()->OnHostMessage(hwnd, msg, wparam, lparam);
    return result;
  }
  result = pw::DefWindowProcW(hwnd, msg, wparam, lparam);
  // Tells the backend only after the default handling, so it sees the window's new state. For
  // WM_NCDESTROY it gets Forget instead.
  if (msg != pw::WM_NCDESTROY) GetHostBackend()->OnHostMessage(hwnd, msg, wparam, lparam);
  // Reached only if ProcessWindowMessage returned false, so an override must not claim
  // WM_NCDESTROY, or the object would stay tied to a dead handle.
  if (msg == pw::WM_NCDESTROY) {
    pw::SetWindowLongPtrW(hwnd, pw::GWLP_USERDATA, 0);
    self->hwnd_ = self->m_hWnd = nullptr;
    if (!self->message_only_) GetHostBackend()->Forget(hwnd);
    // Last, as an override may delete the object: nothing of it is touched afterwards, and with
    // hwnd_ already null its destructor does not destroy the window again.
    self->OnFinalMessage(hwnd);
  }
  return result;
}

// True means handled, with `result` as the answer; false passes the message on to DefWindowProcW.
// Several cases do their work and still return false so that the default handling runs as well.
bool SHostWnd::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case pw::WM_CREATE: {
      tooltip_ = CreateToolTip(hwnd);
      if (tooltip_ && (tooltip_loop_ = GetMsgLoop())) tooltip_loop_->AddMessageFilter(tooltip_.get());
      RECT rc{};
      pw::GetClientRect(hwnd, &rc);
      root_->Move(rc);
      // Handlers that joined while the layout loaded, before there was a window for the timer.
      if (!timeline_.empty() && !timeline_running_)
        timeline_running_ = pw::SetTimer(hwnd, kTimelineTimerId, kTimelineElapse, nullptr) != 0;
      OnCreated();
      return true;
    }
    case pw::WM_DESTROY:
      // The filter leaves the loop before the tip is freed, or the loop would call into a dead
      // object.
      if (tooltip_ && tooltip_loop_) tooltip_loop_->RemoveMessageFilter(tooltip_.get());
      tooltip_loop_ = nullptr;
      tooltip_.reset();
      if (timeline_running_) pw::KillTimer(hwnd, kTimelineTimerId);
      timeline_running_ = false;
      for (auto& [id, _] : timers_) pw::KillTimer(hwnd, id);
      timers_.clear();
      return false;
    case pw::WM_ENABLE:
      // A disabled window takes no input until it is enabled again, so a press it holds would
      // keep the pointer for a window that never hears the release: a modal dialog opened from a
      // button's click would lose its first click to the button that opened it.
      if (!wparam) {
        ReleaseCapture();
        SetHover(nullptr);
      }
      return false;
    case pw::WM_SIZE: {
      // A minimised window keeps its last layout instead of being laid out at no size.
      if (wparam == pw::SIZE_MINIMIZED) return false;
      const RECT rc{0, 0, pw::LOWORD(static_cast<uintptr_t>(lparam)), pw::HIWORD(static_cast<uintptr_t>(lparam))};
      root_->Move(rc);
      OnInvalidate(rc);
      OnRelayoutRequest();
      return false;
    }
    case pw::WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<pw::MINMAXINFO*>(lparam);
      const SIZE min = GetMinSize();
      if (info && (min.cx > 0 || min.cy > 0)) {
        info->ptMinTrackSize = {min.cx, min.cy};
        return true;
      }
      return false;
    }
    case UM_HOST_UPDATE:
      // Cleared before the update, so that a request raised during layout or painting posts a new
      // message and is not lost.
      update_posted_ = false;
      UpdateNow();
      return true;
    case pw::WM_TIMER: {
      if (wparam == kTimelineTimerId) {
        // Works on a copy, because a frame handler may register or remove handlers. Each is looked
        // up again before its call, so one removed earlier in the same frame is skipped.
        const std::vector<ITimelineHandler*> handlers = timeline_;
        for (ITimelineHandler* h : handlers)
          if (std::find(timeline_.begin(), timeline_.end(), h) != timeline_.end()) h->OnNextFrame();
        return true;
      }
      auto it = timers_.find(wparam);
      if (it == timers_.end()) return false;
      // The platform's timer id is mapped back to the widget and the id the widget chose; the
      // widget sees only its own id.
      if (SWindow* w = SWindow::FromSwnd(it->second.first)) w->SSendMessage(pw::WM_TIMER, it->second.second, 0);
      return true;
    }
    case pw::WM_MOUSEMOVE:
    case pw::WM_LBUTTONDOWN:
    case pw::WM_LBUTTONUP:
    case pw::WM_LBUTTONDBLCLK:
    case pw::WM_RBUTTONDOWN:
    case pw::WM_RBUTTONUP:
    case pw::WM_MOUSEWHEEL:
    case pw::WM_MOUSELEAVE:
      OnMouse(msg, wparam, lparam);
      return true;
    case pw::WM_KEYDOWN:
      OnKeyDown(wparam);
      return true;
    case pw::WM_KEYUP:
    case pw::WM_CHAR:
      if (SWindow* f = SWindow::FromSwnd(focus_)) f->SSendMessage(msg, wparam, lparam);
      return true;
    default:
      return false;
  }
}

// --- layout and painting

void SHostWnd::ScheduleUpdate() {
  // However many requests come in, one message is in the queue at a time. If posting fails the
  // flag stays false and the next request tries again.
  if (update_posted_ || !hwnd_) return;
  update_posted_ = pw::PostMessageW(hwnd_, UM_HOST_UPDATE, 0, 0) != 0;
}

void SHostWnd::OnInvalidate(const RECT& rect) {
  if (pw::IsRectEmpty(rect)) return;
  dirty_.push_back(rect);
  ScheduleUpdate();
}

void SHostWnd::OnRelayoutRequest() {
  layout_pending_ = true;
  ScheduleUpdate();
}

void SHostWnd::UpdateNow() {
  if (!hwnd_) return;
  // Layout comes first since it can add dirty rectangles, which are then painted in the same pass.
  // The flag is cleared before it runs, so a request made meanwhile counts for the next update.
  if (layout_pending_) {
    layout_pending_ = false;
    ++layout_count_;
    root_->UpdateLayout();
  }
  if (!dirty_.empty()) Paint();
}

void SHostWnd::Paint() {
  RECT client{};
  pw::GetClientRect(hwnd_, &client);
  // Nothing can be shown here, so the requests are dropped and do not pile up.
  if (pw::IsRectEmpty(client) || message_only_) {
    dirty_.clear();
    return;
  }
  IKitServices* app = KitServices();
  if (!image_) {
    image_ = app->GetRenderFactory()->CreateRenderTarget(client.right, client.bottom);
  } else if (image_->GetCurrentBitmap()->Width() != client.right ||
             image_->GetCurrentBitmap()->Height() != client.bottom) {
    // After a size change the whole client area replaces the separate requests.
    image_->Resize({client.right, client.bottom});
    dirty_ = {client};
  }
  // One rectangle bounding the requests: a few small rectangles far apart cost a little more,
  // the common cases (one widget, the whole window) cost nothing extra.
  RECT box = dirty_.front();
  for (const RECT& r : dirty_) box = Union(box, r);
  // Emptied before the tree paints, so an invalidation raised while painting stays for the next
  // update.
  dirty_.clear();
  box = Intersect(box, client);
  if (pw::IsRectEmpty(box)) return;
  // Cleared to transparent first, so that what the widgets blend over is not the last frame's
  // pixels.
  image_->ClearRect(box, 0);
  root_->PaintTree(image_.get(), box);
  ++paint_count_;
  GetHostBackend()->Present(hwnd_, image_->GetCurrentBitmap(), {box}, alpha_);
}

IBitmap* SHostWnd::GetImage() const { return image_ ? image_->GetCurrentBitmap() : nullptr; }

void SHostWnd::SetAlpha(BYTE alpha) {
  alpha_ = alpha;
  // The empty list tells the backend that only the alpha changed. The image is null if nothing has
  // been painted yet.
  if (hwnd_ && !message_only_) GetHostBackend()->Present(hwnd_, GetImage(), {}, alpha_);
}

void SHostWnd::SetScale(int scale) {
  // Normalised before the comparison, so a value that comes out as the current scale causes no
  // relayout.
  scale = NormalizeScale(scale);
  if (scale == GetScale()) return;
  root_->SetScale(scale);
  OnScaleChanged(scale);
}

void SHostWnd::OnScaleChanged(int) {
  root_->RequestRelayout();
  RECT rc{};
  if (hwnd_ && pw::GetClientRect(hwnd_, &rc)) OnInvalidate(rc);
}

bool CenteringWorkArea(HWND window, HWND parent, RECT* work, RECT* around) {
  const bool over = parent && pw::IsWindowVisible(parent) && !pw::IsIconic(parent);
  if (around != nullptr) {
    *around = RECT{};
    if (over) pw::GetWindowRect(parent, around);
  }
  const HWND on = over ? parent : window;
  pw::MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!on || !pw::GetMonitorInfoW(pw::MonitorFromWindow(on, pw::MONITOR_DEFAULTTONEAREST), &info)) return false;
  *work = info.rcWork;
  return true;
}

void SHostWnd::CenterWindow(HWND parent) {
  if (!hwnd_) return;
  if (!parent) parent = pw::GetWindow(hwnd_, pw::GW_OWNER);
  RECT me{};
  pw::GetWindowRect(hwnd_, &me);
  const int w = me.right - me.left, h = me.bottom - me.top;
  RECT around{}, work{};
  // When no monitor is known `work` stays empty, and the clamping below then puts the window at 0,
  // 0.
  CenteringWorkArea(hwnd_, parent, &work, &around);
  if (pw::IsRectEmpty(around)) around = work;
  // An owner spanning 50..450 and a window 600 wide give 50 + (400 - 600) / 2 = -50, which the
  // clamp moves to 0 on a work area that starts there.
  int x = around.left + (around.right - around.left - w) / 2;
  int y = around.top + (around.bottom - around.top - h) / 2;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. A window wider than the work area lines up with its left edge.
  x = std::clamp<int>(x, work.left, std::max<int>(work.left, work.right - w));
  y = std::clamp<int>(y, work.top, std::max<int>(work.top, work.bottom - h));
  pw::SetWindowPos(hwnd_, nullptr, x, y, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
}

// --- input

SWindow* SHostWnd::HitTestIn(SWindow* w, POINT pt) const {
  // A widget that is hidden or missed by the point rules out its whole subtree, so a child
  // reaching outside its parent is not hit there.
  if (!w->IsVisible() || !w->HitTest(pt)) return nullptr;
  const auto& kids = w->GetChildren();
  // Goes from the last child to the first, so the later of two overlapping siblings wins. A widget
  // transparent to messages is passed over itself, but its children can still be hit.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if (SWindow* hit = HitTestIn(*it, pt)) return hit;
  return w->IsMsgTransparent() ? nullptr : w;
}

SWindow* SHostWnd::HitTest(POINT pt) const {
  SWindow* hit = HitTestIn(root_.get(), pt);
  return hit;
}

SWindow* SHostWnd::CaptionOf(SWindow* hit) {
  for (SWindow* w = hit; w; w = w->GetParent()) {
    BOOL handled = FALSE;
    // Both the answer 1 and the handled flag are needed, so a widget that ignores the question
    // does not count as a caption.
    if (w->SSendMessage(UM_ISCAPTIONAREA, 0, 0, &handled) == 1 && handled) return w;
    const bool plain =
        w->IsClass(u"window") || w->IsClass(u"div") || w->IsClass(u"text") || w->IsClass(u"img") || w->IsClass(u"icon");
    // Only plain widgets let the search go on to their parent. A label on a caption therefore
    // drags the window, while a button there stops the search and keeps its clicks.
    if (!plain) return nullptr;
  }
  return nullptr;
}

LRESULT SHostWnd::NcHitTest(POINT pt) const {
  const auto style = static_cast<DWORD>(pw::GetWindowLongPtrW(hwnd_, pw::GWL_STYLE));
  RECT client{};
  // Edges answer only for a resizable top-level window that is not maximised; otherwise just
  // caption or client is possible.
  if (resizable_ && hwnd_ && (style & pw::WS_CHILD) == 0 && !pw::IsZoomed(hwnd_) && pw::GetClientRect(hwnd_, &client)) {
    const int scale = GetScale();
    const int floor = SLayoutSize{6, LayoutUnit::dp}.ToPixel(scale);
    // The band is the layout's margin for that side (0 left, 1 top, 2 right, 3 bottom) but at
    // least `floor`, so a narrow or absent margin can still be grabbed.
    auto band = [&](size_t i) { return std::max(floor, margin_.size() == 4 ? margin_[i].ToPixel(scale) : 0); };
    // A corner reaches twice the band along each edge: easier to catch than the band's square.
    const bool left = pt.x < band(0), top = pt.y < band(1), right = pt.x >= client.right - band(2),
               bottom = pt.y >= client.bottom - band(3);
    const bool near_left = pt.x < 2 * band(0), near_top = pt.y < 2 * band(1),
               near_right = pt.x >= client.right - 2 * band(2), near_bottom = pt.y >= client.bottom - 2 * band(3);
    // With a band of 6, the point (10, 3) lies in the top band and within 12 of the left edge, so
    // it is the corner; (20, 3) is plain top. Corners are tested first, or the edges would hide
    // them.
    if ((top && near_left) || (left && near_top)) return pw::HTTOPLEFT;
    if ((top && near_right) || (right && near_top)) return pw::HTTOPRIGHT;
    if ((bottom && near_left) || (left && near_bottom)) return pw::HTBOTTOMLEFT;
    if ((bottom && near_right) || (right && near_bottom)) return pw::HTBOTTOMRIGHT;
    if (left) return pw::HTLEFT;
    if (right) return pw::HTRIGHT;
    if (top) return pw::HTTOP;
    if (bottom) return pw::HTBOTTOM;
  }
  return CaptionOf(HitTest(pt)) ? pw::HTCAPTION : pw::HTCLIENT;
}

void SHostWnd::SetHover(SWindow* w) {
  const SWND next = w ? w->GetSwnd() : 0;
  if (next == hover_) return;
  // The old widget is found by its handle, as it may be gone. It gets its leave event before the
  // new one gets hover, and neither event bubbles, so ancestors do not take it for their own.
  if (SWindow* old = SWindow::FromSwnd(hover_)) {
    old->ModifyState(false, false);
    EventArgs leave(old, EVT_MOUSE_LEAVE);
    leave.bubbleUp = false;
    old->FireEvent(leave);
  }
  hover_ = next;
  if (w) {
    w->ModifyState(true, false);
    EventArgs hover(w, EVT_MOUSE_HOVER);
    hover.bubbleUp = false;
    w->FireEvent(hover);
  } else if (tooltip_) {
    // Forgetting the tip lets the same one be sent again when the pointer comes back.
    shown_tip_ = {};
    tooltip_->ClearTip();
  }
}

void SHostWnd::UpdateToolTip(POINT pt) {
  SWindow* w = SWindow::FromSwnd(hover_);
  if (!tooltip_ || !w) return;
  SwndToolTip tip = w->ToolTipAt(pt);
  if (tip == shown_tip_) return;  // the tip restarts its delay on every update
  shown_tip_ = tip;
  if (tip.text.empty())
    tooltip_->ClearTip();
  else
    tooltip_->UpdateTip(tip.id, tip.rect, tip.text, w->GetScale());
}

void SHostWnd::AskCursor(SWindow* target, LPARAM lparam) {
  // The widget under the mouse (or holding it) names the cursor; nobody: the arrow.
  std::vector<SWND> chain;  // by handle: a handler may rebuild the tree
  for (SWindow* w = target; w; w = w->GetParent()) chain.push_back(w->GetSwnd());
  for (SWND h : chain) {
    SWindow* w = SWindow::FromSwnd(h);
    // A handler destroyed part of the chain, so the search ends and the cursor stays as it is.
    if (!w) return;
    BOOL handled = FALSE;
    w->SSendMessage(pw::WM_SETCURSOR, 0, lparam, &handled);
    if (handled) return;
  }
  if (pw::GetCursor() && pw::CursorId(pw::GetCursor()) != pw::kIdcArrow)
    pw::SetCursor(pw::LoadCursorW(nullptr, pw::IDC_ARROW));
}

void SHostWnd::OnMouse(UINT msg, WPARAM wparam, LPARAM lparam) {
  const POINT pt{pw::GET_X_LPARAM(lparam), pw::GET_Y_LPARAM(lparam)};
  if (msg == pw::WM_MOUSELEAVE) {
    SetHover(nullptr);
    return;
  }
  if (msg == pw::WM_MOUSEWHEEL) {
    // The wheel's point is in screen coordinates.
    POINT client = pt;
    pw::ScreenToClient(hwnd_, &client);
    // The wheel goes to the widget under the pointer or to the focused one, as the layout chose,
    // then up through the parents until one handles it.
    SWindow* target = send_wheel_to_hover_ ? HitTest(client) : SWindow::FromSwnd(focus_);
    for (SWindow* w = target; w; w = w->GetParent()) {
      BOOL handled = FALSE;
      w->SSendMessage(msg, wparam, lparam, &handled);
      if (handled) break;
    }
    return;
  }
  SWindow* hit = HitTest(pt);
  // While a widget holds the mouse, and for releases, the window's edges do not count: a drag that
  // crosses the border stays with its widget.
  if (!capture_ && msg != pw::WM_LBUTTONUP && msg != pw::WM_RBUTTONUP) {
    const LRESULT ht = NcHitTest(pt);
    if (ht >= pw::HTLEFT && ht <= pw::HTBOTTOMRIGHT) {
      // The window's edge: the display layer resizes it with the pointer from the press on.
      if (msg == pw::WM_MOUSEMOVE) {
        SetHover(nullptr);
        const bool diagonal_down = ht == pw::HTTOPLEFT || ht == pw::HTBOTTOMRIGHT;
        const bool diagonal_up = ht == pw::HTTOPRIGHT || ht == pw::HTBOTTOMLEFT;
        const bool across = ht == pw::HTLEFT || ht == pw::HTRIGHT;
        pw::SetCursor(pw::LoadCursorW(nullptr, diagonal_down ? pw::IDC_SIZENWSE
                                               : diagonal_up ? pw::IDC_SIZENESW
                                               : across      ? pw::IDC_SIZEWE
                                                             : pw::IDC_SIZENS));
      } else if (msg == pw::WM_LBUTTONDOWN) {
        // Turns the hit code into the sizing direction of WM_SYSCOMMAND: HTLEFT is 10 and gives 1,
        // HTBOTTOMRIGHT is 17 and gives 8.
        pw::SendMessageW(hwnd_, pw::WM_SYSCOMMAND, pw::SC_SIZE | static_cast<WPARAM>(ht - 9), lparam);
      }
      // Edge messages go no further, so the widget beneath the border does not see them.
      return;
    }
    // The plain widgets drawn on a caption are the caption to the mouse.
    if (ht == pw::HTCAPTION) hit = CaptionOf(hit);
  }
  SWindow* target = capture_ ? SWindow::FromSwnd(capture_) : hit;
  if (msg == pw::WM_MOUSEMOVE) {
    // During a capture only the capturing widget can be hovered, and only with the pointer over
    // it. A button dragged off loses its hover, and the widgets passed on the way gain none.
    SetHover(capture_ ? (hit == target ? hit : nullptr) : hit);
    UpdateToolTip(pt);
    if (target) AskCursor(target, lparam);
  }
  // Hover, tip and cursor were still served for a disabled target; presses, moves and the rest are
  // not.
  if (!target || target->IsDisabled(true)) return;
  // A double click's second press takes focus and the mouse as the first did.
  const bool press = msg == pw::WM_LBUTTONDOWN || msg == pw::WM_LBUTTONDBLCLK;
  if (press) {
    if (target->IsFocusable()) SetFocus(target->GetSwnd());
    SetCapture(target->GetSwnd());
  }
  // Kept because the handlers below may destroy the target; from then on only the handle can be
  // checked.
  const SWND keep = target->GetSwnd();
  if (press) {
    std::vector<SWND> ancestors;  // by handle: a handler may rebuild the tree
    for (SWindow* p = target->GetParent(); p; p = p->GetParent()) ancestors.push_back(p->GetSwnd());
    // Ancestors hear of the press before the target does, the nearest first, with the pressed
    // widget's handle as wparam.
    for (SWND a : ancestors)
      if (SWindow* p = SWindow::FromSwnd(a)) p->SSendMessage(UM_CHILD_LBUTTONDOWN, keep, lparam);
    // An ancestor's handler may have removed the target, and the pointer would then be stale.
    if (!SWindow::FromSwnd(keep)) return;
  }
  target->SSendMessage(msg, wparam, lparam);
  // After the widget's own handling, so it still has the capture while it raises its click. The
  // comparison leaves alone a capture that the handler has moved to another widget.
  if (msg == pw::WM_LBUTTONUP && capture_ == keep) ReleaseCapture();
}

// Searches depth first and stops at the first match; hidden or disabled widgets are skipped with
// all their children. Modifiers must match exactly, so Control+S does not fire while Shift is also
// held.
bool SHostWnd::FireAccel(SWindow* w, UINT vk, UINT modifiers) {
  if (!w->IsVisible() || w->IsDisabled()) return false;
  if (auto* button = dynamic_cast<SButton*>(w)) {
    for (const SButton::Accel& a : button->GetAccels()) {
      if (a.vk == vk && a.modifiers == modifiers) {
        button->FireCommand();
        return true;
      }
    }
  }
  for (SWindow* c : w->GetChildren())
    if (FireAccel(c, vk, modifiers)) return true;
  return false;
}

bool SHostWnd::OnKeyDown(WPARAM vk) {
  if (FireAccel(root_.get(), static_cast<UINT>(vk), Modifiers())) return true;
  if (SWindow* f = SWindow::FromSwnd(focus_)) {
    BOOL handled = FALSE;
    f->SSendMessage(pw::WM_KEYDOWN, vk, 0, &handled);
    if (handled) return true;
  }
  // Reached only if neither an accelerator nor the focused widget took the key.
  return OnUnhandledKey(static_cast<UINT>(vk));
}

bool SHostWnd::OnUnhandledKey(UINT) { return false; }

SWND SHostWnd::SetCapture(SWND swnd) {
  const SWND old = capture_;
  capture_ = swnd;
  if (hwnd_) pw::SetCapture(hwnd_);
  return old;
}

bool SHostWnd::ReleaseCapture() {
  if (!capture_) return false;
  capture_ = 0;
  // Released only if this window still has the platform's capture, so one taken by another window,
  // such as a dialog, is not disturbed.
  if (hwnd_ && pw::GetCapture() == hwnd_) pw::ReleaseCapture();
  return true;
}

void SHostWnd::SetFocus(SWND swnd) {
  if (swnd == focus_) return;
  if (SWindow* old = SWindow::FromSwnd(focus_)) {
    // Sent while focus_ still names the old widget; the new one is told after the switch.
    EventArgs e(old, EVT_KILLFOCUS);
    e.bubbleUp = false;
    old->FireEvent(e);
  }
  focus_ = swnd;
  if (SWindow* now = SWindow::FromSwnd(focus_)) {
    EventArgs e(now, EVT_SETFOCUS);
    e.bubbleUp = false;
    now->FireEvent(e);
  }
}

// --- events, timers, drop targets

bool SHostWnd::OnFireEvent(EventArgs* e) {
  // The hook sees the event first, and returning true keeps it from HandleEvent.
  if (event_hook_ && event_hook_(e)) return true;
  return HandleEvent(e);
}

bool SHostWnd::HandleEvent(EventArgs*) { return false; }

bool SHostWnd::RegisterTimelineHandler(ITimelineHandler* handler) {
  // Null and an already registered handler are refused, so each handler gets one call per frame.
  if (!handler || std::find(timeline_.begin(), timeline_.end(), handler) != timeline_.end()) return false;
  timeline_.push_back(handler);
  // One platform timer serves all handlers and runs only while there are some. Before the window
  // exists it cannot start, and WM_CREATE makes up for that.
  if (!timeline_running_ && hwnd_)
    timeline_running_ = pw::SetTimer(hwnd_, kTimelineTimerId, kTimelineElapse, nullptr) != 0;
  return true;
}

bool SHostWnd::UnregisterTimelineHandler(ITimelineHandler* handler) {
  auto it = std::find(timeline_.begin(), timeline_.end(), handler);
  if (it == timeline_.end()) return false;
  timeline_.erase(it);
  if (timeline_.empty() && timeline_running_) {
    pw::KillTimer(hwnd_, kTimelineTimerId);
    timeline_running_ = false;
  }
  return true;
}

bool SHostWnd::RegisterDragDrop(SWND swnd, IDropTarget* target) {
  if (!swnd || !target) return false;
  // A second registration for the same widget replaces the first.
  drop_targets_[swnd] = target;
  return true;
}

bool SHostWnd::RevokeDragDrop(SWND swnd) { return drop_targets_.erase(swnd) > 0; }

IDropTarget* SHostWnd::GetDropTarget(SWND swnd) const {
  auto it = drop_targets_.find(swnd);
  return it == drop_targets_.end() ? nullptr : it->second;
}

bool SHostWnd::SetWidgetTimer(SWND swnd, UINT id, UINT elapse) {
  if (!hwnd_) return false;
  for (auto& [pid, owner] : timers_) {
    // The widget already runs a timer with this id, so the same platform timer is set again with
    // the new interval.
    if (owner == std::make_pair(swnd, id)) return pw::SetTimer(hwnd_, pid, elapse, nullptr) != 0;
  }
  // Two widgets may choose the same id, so each pair gets a platform id of its own. It is recorded
  // only once the timer has started.
  const UINT_PTR pid = next_timer_++;
  if (!pw::SetTimer(hwnd_, pid, elapse, nullptr)) return false;
  timers_[pid] = {swnd, id};
  return true;
}

bool SHostWnd::KillWidgetTimer(SWND swnd, UINT id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second == std::make_pair(swnd, id)) {
      if (hwnd_) pw::KillTimer(hwnd_, it->first);
      timers_.erase(it);
      return true;
    }
  }
  return false;
}

// Drops what the host still holds under this handle without firing leave or focus events. Timers
// are stopped here too, or they would keep ticking for a widget that is gone.
void SHostWnd::OnWidgetDestroyed(SWND swnd) {
  if (capture_ == swnd) capture_ = 0;
  if (focus_ == swnd) focus_ = 0;
  if (hover_ == swnd) hover_ = 0;
  drop_targets_.erase(swnd);
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->second.first == swnd) {
      if (hwnd_) pw::KillTimer(hwnd_, it->first);
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
}

// Null without an application, so callers test the result. A modal dialog overrides this to name
// its own loop.
sarnovel::platform::MessageLoop* SHostWnd::GetMsgLoop() {
  IKitServices* app = KitServices();
  return app ? app->GetMsgLoop() : nullptr;
}

}  // namespace SOUI
