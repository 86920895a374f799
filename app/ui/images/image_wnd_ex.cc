/*
 * Shows a picture that a worker loads, painted over the kit's own skin or image. SetUrl updates
 * the shared holder, packs the current settings into a task and queues it on the control's pool.
 * The end of the load comes back as UM_IMAGE_LOADED, which only asks for a repaint, and OnPaint
 * draws whatever the holder has by then. Because SetUrl copies the settings when called,
 * attributes that shape a load, such as timeouts and "shape", must be set before "url" to affect
 * it.
 */
#include "app/ui/images/image_wnd_ex.h"

#include <atomic>
#include <string>

#include "app/foundation/desktop/task_pool.h"
#include "app/ui/images/int_text.h"
#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"

namespace SOUI {

namespace {

// Shared by every control in the process, so each load gets a new number as its task name.
std::atomic<int> g_load_names{0};

// Everything else counts as true, even an empty text.
bool FalseText(std::u16string_view v) { return v == u"0" || EqualsNoCase(v, u"false"); }

}  // namespace

SImageWndEx::SImageWndEx()
    : holder_(std::make_shared<CASyncBitmap>()), pool_(std::make_unique<sarnovel::TaskPool>(1)) {}

SImageWndEx::~SImageWndEx() {
  url_.clear();
  // Cancels the running load (its transfer ends within about 100 ms) and joins the worker.
  pool_.reset();
}

HRESULT SImageWndEx::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"url")) {
    SetUrl(SStringW(value));
    return S_OK;
  }
  // Each name is paired with the member it fills. A new value reaches the next load, not one
  // already queued.
  for (auto [key, member] :
       {std::pair{u"url_toconn", &SImageWndEx::connect_ms_}, std::pair{u"url_tosend", &SImageWndEx::send_ms_},
        std::pair{u"url_torecv", &SImageWndEx::receive_ms_}, std::pair{u"url_retries", &SImageWndEx::attempts_}}) {
    if (!EqualsNoCase(name, key)) continue;
    this->*member = sarnovel::ui::ParseIntOrHex(value);
    return S_FALSE;
  }
  if (EqualsNoCase(name, u"url_changeLoad")) {
    change_load_ = ParseInt(value).value_or(0) != 0;
    return S_OK;
  }
  if (EqualsNoCase(name, u"keepSkinRatio")) {
    keep_skin_ratio_ = !FalseText(value);
    return S_OK;
  }
  if (EqualsNoCase(name, u"wndShapeChange")) {
    shape_clip_ = !FalseText(value);
    return S_OK;
  }
  if (EqualsNoCase(name, u"filter")) {
    static constexpr std::u16string_view kLevels[] = {u"none", u"low", u"medium", u"high"};
    for (int i = 0; i < 4; ++i) {
      if (value != kLevels[i]) continue;
      // The position in the list is the level, so "medium" stores 2; OnPaint passes it on with the
      // draw mode.
      filter_ = i;
      if (!loading) Invalidate();
      return S_OK;
    }
    return E_FAIL;
  }
  if (EqualsNoCase(name, u"shape")) {
    if (value == u"none") {
      plain_shape_ = true;
    } else if (value == u"circle") {
      plain_shape_ = false;
    } else {
      return E_FAIL;
    }
    return S_OK;
  }
  if (EqualsNoCase(name, u"tile")) {
    const HRESULT hr = SImageWnd::SetAttribute(name, value, loading);
    // OnPaint needs its own copy of the mode for the loaded picture. It changes only when the base
    // accepts the value, and text that is not a number keeps the old one.
    if (hr == S_OK) tile_ = ParseInt(value).value_or(tile_);
    return hr;
  }
  return SImageWnd::SetAttribute(name, value, loading);
}

bool SImageWndEx::IsLoading() const { return pool_->TaskCount() > 0; }

// The size a round cut is made for: the kit image first, then the skin. With neither it is 0 by 0,
// which leaves the size to the loaded image.
SIZE SImageWndEx::TargetSize() const {
  if (IBitmap* image = GetImage()) return {image->Width(), image->Height()};
  if (ISkinObj* skin = GetBkgndSkin()) return skin->GetSkinSize();
  return {0, 0};
}

void SImageWndEx::SetUrl(const SStringW& url) {
  if (change_load_ && url == url_) return;
  const SIZE target = TargetSize();
  // Done before the task is queued: an empty address drops the picture at once and stops a decode
  // still under way from storing one. Otherwise the old picture stays until the next decode
  // begins.
  holder_->SetValid(!url.empty());
  holder_->SetTarget(plain_shape_, {0, 0, target.cx, target.cy});

  auto task = std::make_shared<CLoadFile>();
  url_ = url;
  task->SetUrl(std::u16string(url));
  ISwndContainer* container = GetContainer();
  // The task receives values, handles and the shared holder, not a pointer to this control.
  // Without a container there is no host window to notify.
  task->SetHost(container ? container->GetHostHwnd() : nullptr);
  task->SetHolder(holder_);
  task->SetOwner(GetSwnd());
  task->SetTimeouts(connect_ms_, send_ms_, receive_ms_);
  task->SetAttempts(attempts_);
  const std::string number = std::to_string(g_load_names.fetch_add(1));
  const std::u16string name(number.begin(), number.end());
  ++load_count_;

  pool_->ReapFinishedWorkers();
  // The task is queued before a worker is started, so a new worker has something to run.
  pool_->AddTask(name, task);
  if (!pool_->IsFull()) pool_->StartWorker();
  if (url.empty()) Invalidate();
}

void SImageWndEx::OnScaleChanged(int scale) {
  SImageWnd::OnScaleChanged(scale);
  SetUrl(url_);
}

bool SImageWndEx::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg == UM_IMAGE_LOADED) {
    result = 0;
    Invalidate();
    return true;
  }
  return SImageWnd::ProcessSwndMessage(msg, wparam, lparam, result);
}

void SImageWndEx::PaintSkinKeepingRatio(IRenderTarget* rt, ISkinObj* skin) {
  const RECT c = GetContentRect();
  const int cw = c.right - c.left, ch = c.bottom - c.top;
  const SIZE s = skin->GetSkinSize();
  int w = s.cx, h = s.cy;  // a skin that fits both ways keeps its own size
  // Shrinks to the width first, then to the height if still too tall. In a 100 by 80 area, 400 by
  // 200 becomes 100 by 50, while 200 by 400 would be 100 by 200 and so becomes 40 by 80. The test
  // of s.cy also keeps the ratio from dividing by zero.
  if (s.cy > 0 && (s.cx > cw || s.cy > ch)) {
    const double ratio = static_cast<double>(s.cx) / s.cy;
    w = cw;
    h = static_cast<int>(cw / ratio);
    if (h > ch) {
      h = ch;
      w = static_cast<int>(ch * ratio);
    }
  }
  const int left = c.left + (cw - w) / 2, top = c.top + (ch - h) / 2;
  skin->DrawByState(rt, {left, top, left + w, top + h}, GetIconIndex());
}

void SImageWndEx::OnPaint(IRenderTarget* rt) {
  const RECT window = GetWindowRect();
  bool clipped = false;
  if (shape_clip_ && !plain_shape_) {
    IKitServices* kit = KitServices();
    IRenderFactory* factory = kit ? kit->GetRenderFactory() : nullptr;
    if (CAutoRefPtr<IRegion> region = factory ? factory->CreateRegion() : CAutoRefPtr<IRegion>()) {
      // The region starts as the whole window and is then cut to the ellipse inside it. The clip
      // covers both the placeholder and the loaded picture, and without a render factory painting
      // goes on unclipped.
      region->CombineRect(window, RGN_COPY);
      region->CombineEllipse(window, RGN_AND);
      rt->PushClipRegion(region.get(), RGN_AND);
      clipped = true;
    }
  }
  ISkinObj* skin = GetBkgndSkin();
  if (keep_skin_ratio_ && skin) {
    PaintSkinKeepingRatio(rt, skin);
  } else {
    SImageWnd::OnPaint(rt);
  }
  holder_->WithBitmap([&](IBitmap* bitmap) {
    static constexpr UINT kModes[] = {EM_STRETCH, EM_NULL, EM_TILE};
    // Guards the index into kModes; any other mode draws no loaded picture.
    if (tile_ < 0 || tile_ > 2) return;
    const RECT src{0, 0, bitmap->Width(), bitmap->Height()};
    rt->DrawBitmapEx(window, bitmap, &src, MAKELONG_EXPAND(kModes[tile_], static_cast<UINT>(filter_)), 0xFF);
  });
  // Popped only if pushed, so the target's clip stack is left as it was found.
  if (clipped) rt->PopClip();
}

bool ForwardImageLoaded(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != UM_IMAGE_LOADED) return false;
  // The handle is looked up instead of a pointer being carried, so a message that arrives after
  // the control is gone finds nothing. The result is still true, since the message was meant for a
  // control and not for the host.
  if (SWindow* control = SWindow::FromSwnd(static_cast<SWND>(lparam))) control->SSendMessage(msg, wparam, lparam);
  return true;
}

}  // namespace SOUI
