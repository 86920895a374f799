// Host windows: a platform/win window that holds a widget tree, paints it into an ARGB32
// image, hands dirty rectangles to the backend and routes input into the tree.
//
// The layout is a resource whose root element "SOUI" gives the window's attributes (title,
// width and height, -1 fitting the content; minsize for WM_GETMINMAXINFO; translucent; alpha;
// sendWheel2Hover; trCtx; …) and whose "root" child is the tree. Layout and painting are
// coalesced: every request made while handling messages is served once, by one posted
// message, per loop turn. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "kit/host/tooltip.h"
#include "kit/window/controls.h"
#include "kit/window/swindow.h"
#include "platform/win/message_loop.h"

namespace SOUI {

// The private message that runs the pending layout and paint.
inline constexpr UINT UM_HOST_UPDATE = sarnovel::platform::WM_USER + 0x3F00;
// AnimateHostWindow's flag: fade by alpha.
inline constexpr DWORD AW_BLEND = 0x00080000;
// The timer of the timeline handlers, 10 ms.
inline constexpr UINT_PTR kTimelineTimerId = 0x7FFFFF00;
inline constexpr UINT kTimelineElapse = 10;

class SHostWnd : public ISwndContainer {
 public:
  // `layout` is "TYPE:name"; empty: an empty root (fill it with GetRoot()->CreateChildren).
  explicit SHostWnd(std::u16string_view layout = {});
  ~SHostWnd() override;
  SHostWnd(const SHostWnd&) = delete;
  SHostWnd& operator=(const SHostWnd&) = delete;

  // Creates the window; a size of 0 takes the layout's width and height. Null on failure
  // (logged), e.g. when the layout does not load. Under HWND_MESSAGE the host takes posts,
  // sends and timers but never paints and never reaches the backend.
  HWND CreateEx(HWND parent, DWORD style, DWORD ex_style, int x, int y, int cx, int cy);
  HWND Create(HWND parent = nullptr, int x = 0, int y = 0, int cx = 0, int cy = 0);
  // A popup host (menus, toasts, tips): topmost, never activated, shown at `rect` (screen;
  // an empty size takes the layout's) without taking the focus from the active window.
  HWND CreatePopup(HWND owner, const RECT& rect);
  HWND GetHwnd() const { return hwnd_; }
  HWND m_hWnd = nullptr;  // the same, under the name window code uses
  SWindow* GetRoot() const { return root_.get(); }
  template <class T>
  T* FindChildByName2(std::u16string_view name, int depth = -1) const {
    return root_->FindChildByName2<T>(name, depth);
  }
  SWindow* FindChildByName(std::u16string_view name, int depth = -1) const {
    return root_->FindChildByName(name, depth);
  }

  // --- what the "SOUI" element gave
  int GetScale() const { return root_->GetScale(); }
  // px at `scale` (0: the current one), {0,0} without minsize.
  SIZE GetMinSize(int scale = 0) const;
  bool IsTranslucent() const { return translucent_; }
  // For a host built from code: see-through pixels (a frame's shadow) before CreateEx.
  void SetTranslucent(bool translucent) { translucent_ = translucent; }
  BYTE GetAlpha() const { return alpha_; }

  // Runs the pending layout and paint now (what the loop does once per turn).
  void UpdateNow();
  // A fade step: the window's alpha changes, the image is handed over again unpainted.
  void SetAlpha(BYTE alpha);
  // Shows the window (not activated) fading in from transparent to the layout's alpha over
  // `duration_ms`, in SetAlpha steps on the host's timeline; a running fade starts over. Only
  // AW_BLEND is known; false for other flags or without a window.
  bool AnimateHostWindow(DWORD duration_ms, DWORD flags);
  bool IsFading() const;
  // The painted client image.
  IBitmap* GetImage() const;
  int PaintCount() const { return paint_count_; }
  int LayoutCount() const { return layout_count_; }

  // Over a visible, unminimised parent (default: the owner), else inside the work area of the
  // window's own monitor.
  void CenterWindow(HWND parent = nullptr);
  // Rescales the tree; OnScaleChanged is the overridable hook (default: relayout).
  void SetScale(int scale);
  virtual void OnScaleChanged(int scale);

  // The host hook: every event that bubbles up, after the widgets' subscribers.
  virtual bool HandleEvent(EventArgs* e);
  void SetEventHook(std::function<bool(EventArgs*)> hook) { event_hook_ = std::move(hook); }

  IToolTip* GetToolTip() const { return tooltip_.get(); }
  // Replaces the host's tool tip (null: none): the old one leaves the loop's filters and is
  // destroyed, the new one joins them.
  void SetToolTip(std::unique_ptr<IToolTip> tip);
  SWindow* GetHover() const { return SWindow::FromSwnd(hover_); }
  IDropTarget* GetDropTarget(SWND swnd) const;
  bool HasTimelineTimer() const { return timeline_running_; }

  // The message loop this host's filters join: the application's.
  virtual sarnovel::platform::MessageLoop* GetMsgLoop();

  // --- ISwndContainer
  HWND GetHostHwnd() const override { return hwnd_; }
  void OnInvalidate(const RECT& rect) override;
  void OnRelayoutRequest() override;
  SWND GetCapture() const override { return capture_; }
  SWND SetCapture(SWND swnd) override;
  bool ReleaseCapture() override;
  SWND GetFocus() const override { return focus_; }
  void SetFocus(SWND swnd) override;
  bool OnFireEvent(EventArgs* e) override;
  bool RegisterTimelineHandler(ITimelineHandler* handler) override;
  bool UnregisterTimelineHandler(ITimelineHandler* handler) override;
  bool RegisterDragDrop(SWND swnd, IDropTarget* target) override;
  bool RevokeDragDrop(SWND swnd) override;
  bool SetWidgetTimer(SWND swnd, UINT id, UINT elapse) override;
  bool KillWidgetTimer(SWND swnd, UINT id) override;
  SStringW GetTranslatorContext() const override { return tr_ctx_; }
  void OnWidgetDestroyed(SWND swnd) override;

 protected:
  // The window's message map: derived windows override, call the base for what they leave.
  virtual bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result);
  // After the window and its tree exist (end of WM_CREATE).
  virtual void OnCreated() {}
  // The layout's "SOUI" element, before the tree is built from it (window-level styles).
  virtual void OnLayoutLoading(pugi::xml_node /*soui*/) {}
  virtual void OnFinalMessage(HWND) {}
  // Keys the tree did not take (dialogs turn Enter and Esc into clicks).
  virtual bool OnUnhandledKey(UINT vk);
  // A widget that takes the point: front to back, skipping hidden and message-transparent
  // widgets and honouring window regions.
  SWindow* HitTest(POINT pt) const;

 public:
  // What the point (client coordinates) is to the window: HTLEFT … HTBOTTOMRIGHT on the edges of
  // a resizable, restored top-level window ("resizable", the band the larger of "margin" and
  // 6 dp), HTCAPTION on a caption area or a plain widget drawn on one, else HTCLIENT.
  LRESULT NcHitTest(POINT pt) const;

 private:
  static LRESULT WndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  bool LoadLayout();
  void ScheduleUpdate();
  void Paint();
  void OnMouse(UINT msg, WPARAM wparam, LPARAM lparam);
  bool OnKeyDown(WPARAM vk);
  void SetHover(SWindow* w);
  // Shows the hovered widget's tip for the point when it differs from the one shown.
  void UpdateToolTip(POINT pt);
  // WM_SETCURSOR (lParam the point) to the widget and up its parents until one takes it.
  void AskCursor(SWindow* target, LPARAM lparam);
  SWindow* HitTestIn(SWindow* w, POINT pt) const;
  // The caption area a press on `hit` belongs to: `hit` itself, or the caption under plain
  // widgets; null when a widget of its own takes the press first.
  static SWindow* CaptionOf(SWindow* hit);
  bool FireAccel(SWindow* w, UINT vk, UINT modifiers);

  SStringW layout_;
  std::unique_ptr<SWindow> root_;
  HWND hwnd_ = nullptr;
  SIZE layout_size_{};  // width/height of the SOUI element (px at 100 %; -1 fit)
  std::vector<SLayoutSize> min_size_;
  bool width_fits_ = false, height_fits_ = false;
  bool translucent_ = false;
  bool resizable_ = false;
  std::vector<SLayoutSize> margin_;  // the resize band: left, top, right, bottom
  bool message_only_ = false;        // under HWND_MESSAGE: takes messages, never paints or presents
  bool send_wheel_to_hover_ = false;
  BYTE alpha_ = 0xFF;
  SStringW tr_ctx_, title_;

  CAutoRefPtr<IRenderTarget> image_;
  std::vector<RECT> dirty_;
  bool layout_pending_ = false;
  bool update_posted_ = false;
  int paint_count_ = 0;
  int layout_count_ = 0;

  SWND capture_ = 0, focus_ = 0, hover_ = 0;
  std::function<bool(EventArgs*)> event_hook_;
  std::unique_ptr<IToolTip> tooltip_;
  SwndToolTip shown_tip_;
  sarnovel::platform::MessageLoop* tooltip_loop_ = nullptr;
  std::vector<ITimelineHandler*> timeline_;
  bool timeline_running_ = false;
  std::map<SWND, IDropTarget*> drop_targets_;
  std::map<UINT_PTR, std::pair<SWND, UINT>> timers_;  // platform id -> widget timer
  UINT_PTR next_timer_ = 1;
  // A fade's steps: alpha by the layer's clock, so a late loop turn jumps ahead.
  class Fade : public ITimelineHandler {
   public:
    Fade(SHostWnd* host, BYTE target) : host_(host), target_(target) {}
    void Start(DWORD duration_ms);
    void OnNextFrame() override;
    bool running() const { return running_; }
    BYTE target() const { return target_; }

   private:
    SHostWnd* host_;
    BYTE target_;
    uint64_t start_ms_ = 0, duration_ms_ = 0;
    bool running_ = false;
  };
  std::unique_ptr<Fade> fade_;  // last: gone before the timeline it is registered with
};

}  // namespace SOUI
