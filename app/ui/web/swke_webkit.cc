/*
 * Runs one engine view through the function table handed out by the loader. OnCreate makes the
 * view, registers it, hooks the engine's callbacks with the control as their parameter and starts
 * the first load; the callbacks lead back into OnLoadResult, FireNotify and Invalidate. A non-null
 * view_ marks the control as live, and loading, layout, painting and input forwarding test it
 * before calling the engine. Loads arm a watchdog that OnNextFrame counts and OnLoadResult
 * disarms. Positions and sizes are converted between control and engine pixels by ViewRatio.
 */
#include "app/ui/web/swke_webkit.h"

#include <algorithm>
#include <cstdlib>

#include "app/online/config_root.h"
#include "app/ui/web/wke_engine_loader.h"
#include "app/ui/web/wke_view_registry.h"
#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "platform/win/cursor.h"
#include "platform/win/message_queue.h"
#include "platform/win/win_messages.h"

namespace SOUI {
namespace pw = sarnovel::platform;
namespace {

// Null while no engine is loaded. OnCreate tests for that; the other callers rely on view_, which
// is non-null only after OnCreate has found a table.
const sarnovel::ui::WkeApi* Api() { return sarnovel::ui::WkeEngineLoader::Api(); }
SWkeWebkit* Self(void* param) { return static_cast<SWkeWebkit*>(param); }

// Joins UTF-16 surrogate pairs into single code points, which needs a wchar_t of 32 bits. For
// example 0xD83D 0xDE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate at the
// very end has no partner and is passed through as it is.
std::wstring ToWide(std::u16string_view text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

// Folds A to Z only, so the result does not depend on the locale and other characters must match
// exactly. The size check lets one index serve both strings.
bool EqualsNoCaseAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Where the view keeps its cookies and local storage: "cookie.dat" in the configuration root
// (made at start-up, not here); empty when the root is unknown.
std::u16string StoragePath() {
  std::u16string root;
  // The kit builds the view from layouts with no environment to hand in: the process's own.
  if (!sarnovel::GetConfigRoot(sarnovel::SystemEnvironment(), root) || root.empty()) return {};
  // Adds the separator only when the root lacks one, so the file name joins with a single slash
  // either way.
  if (root.back() != u'/') root.push_back(u'/');
  return root + u"cookie.dat";
}

IRenderFactory* Factory() {
  if (IKitServices* services = KitServices())
    if (IRenderFactory* f = services->GetRenderFactory()) return f;
  // Built once, on the first call for which the kit services offer no factory, and kept for the
  // rest of the process.
  static CAutoRefPtr<IRenderFactory> own = CreateRenderFactory();
  return own.get();
}

}  // namespace

SWkeWebkit::SWkeWebkit() = default;

// Covers a control deleted without WM_DESTROY. The engine's callbacks hold this pointer, so the
// view has to go before the object does; after an earlier WM_DESTROY the call does nothing.
SWkeWebkit::~SWkeWebkit() { OnDestroy(); }

// While the control has no view, "url", "html" and "file" are only stored, because the load
// methods return at once. OnCreate later loads the url alone. Once the view exists, setting one of
// the three loads it immediately.
HRESULT SWkeWebkit::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCaseAscii(name, u"url")) {
    // Compares with the last address set, not with the page on show: after a SetFile, setting the
    // same url again still loads nothing while "url_changeLoad" is on.
    if (change_load_ && value == url_) return S_OK;
    url_ = SStringW(value);
    LoadUrl();
    return S_OK;
  }
  if (EqualsNoCaseAscii(name, u"html")) {
    html_ = SStringW(value);
    LoadHtml();
    return S_OK;
  }
  if (EqualsNoCaseAscii(name, u"file")) {
    file_ = SStringW(value);
    LoadFile();
    return S_OK;
  }
  if (EqualsNoCaseAscii(name, u"url_changeLoad")) {
    // atoi gives 0 for text that is not a number, so such a value switches the option off.
    change_load_ = std::atoi(U8(value).c_str()) != 0;
    return S_OK;
  }
  if (EqualsNoCaseAscii(name, u"corner")) {
    corner_ = std::atoi(U8(value).c_str());
    // The radius is also kept as a style text with equal horizontal and vertical parts: 6 becomes
    // "6,6".
    const std::string n = std::to_string(corner_);
    round_ = U16(n + "," + n);
    return S_OK;
  }
  if (EqualsNoCaseAscii(name, u"alpha")) {
    // The style's alpha: the page is drawn through it.
    alpha_ = static_cast<BYTE>(std::clamp(std::atoi(U8(value).c_str()), 0, 255));
    if (!loading) Invalidate();
    return S_OK;
  }
  if (EqualsNoCaseAscii(name, u"caption_height")) {
    // Affects only where ForwardMouse starts a window drag, so nothing is redrawn.
    caption_height_ = std::atoi(U8(value).c_str());
    return S_FALSE;
  }
  return SWindow::SetAttribute(name, value, loading);
}

// Creates the view once the layout's attributes are in, so OnCreate finds url_ already set. A
// failed creation is not passed on: the control stays without a view and behaves like a plain
// window.
void SWkeWebkit::OnInitFinished(pugi::xml_node node) {
  SWindow::OnInitFinished(node);
  LRESULT failed = 0;
  ProcessSwndMessage(pw::WM_CREATE, 0, 0, failed);
}

void SWkeWebkit::ArmWatchdog() {
  if (url_.empty()) return;
  if (url_.size() >= 8 && EqualsNoCaseAscii(std::u16string_view(url_).substr(0, 8), u"file:///")) return;
  watchdog_armed_ = true;
  // Forgets an earlier timeout, so that OnLoadResult reports this load's result instead of
  // swallowing it.
  timed_out_ = false;
  watchdog_ticks_ = 0;
}

void SWkeWebkit::LoadUrl() {
  if (!view_) return;
  // Armed before the engine is called: should a result arrive during the call, it must find the
  // watchdog armed and disarm it, or the count would run on for a finished load.
  if (watchdog_enabled_) ArmWatchdog();
  Api()->wkeLoadURLW(view_, ToWide(url_).c_str());
}

void SWkeWebkit::LoadHtml() {
  if (!view_) return;
  if (watchdog_enabled_) ArmWatchdog();
  Api()->wkeLoadHTMLW(view_, ToWide(html_).c_str());
}

void SWkeWebkit::LoadFile() {
  if (!view_) return;
  if (watchdog_enabled_) ArmWatchdog();
  Api()->wkeLoadFileW(view_, ToWide(file_).c_str());
}

float SWkeWebkit::ViewRatio() const {
  // A scale of zero or less counts as 100, which also keeps the division defined. An engine at 150
  // percent in a control at scale 100 gives 1.5.
  const int scale = GetScale() > 0 ? GetScale() : 100;
  return static_cast<float>(sarnovel::ui::WkeEngineLoader::EngineDpiPercent()) / static_cast<float>(scale);
}

SIZE SWkeWebkit::GetContentSize() const {
  if (!view_) return SIZE{0, 0};
  // The reverse of ToViewPoint: a page 300 engine pixels wide at ratio 1.5 is 200 control pixels
  // wide.
  const float ratio = ViewRatio();
  return SIZE{static_cast<int>(static_cast<float>(Api()->wkeContentsWidth(view_)) / ratio),
              static_cast<int>(static_cast<float>(Api()->wkeContentsHeight(view_)) / ratio)};
}

// Ignores both hints: the control wants the size of its page, and nothing while it has no view.
SIZE SWkeWebkit::GetDesiredSize(int, int) { return GetContentSize(); }

void SWkeWebkit::AttachHost() {
  if (view_)
    if (ISwndContainer* c = GetContainer()) Api()->wkeSetHandle(view_, c->GetHostHwnd());
}

void SWkeWebkit::DetachHost() {
  if (view_) Api()->wkeSetHandle(view_, nullptr);
}

void SWkeWebkit::PostNotify(int code) {
  ISwndContainer* c = GetContainer();
  if (!c || !c->GetHostHwnd()) return;
  // The code is widened through intptr_t so that a negative one such as -9999 stays sign-extended
  // in the WPARAM and can be cast back. The LPARAM tells the receiver which control is reporting.
  pw::PostMessageW(c->GetHostHwnd(), kLoadResultMessage, static_cast<WPARAM>(static_cast<intptr_t>(code)),
                   reinterpret_cast<LPARAM>(this));
}

void SWkeWebkit::RestoreLoadCallbacks() {
  if (!view_) return;
  Api()->wkeOnLoadingFinish(view_, OnLoadingFinishCb, this);
  Api()->wkeOnLoadUrlFail(view_, OnLoadUrlFailCb, this);
}

// Codes fired here: 0 new window requested, 1 loaded, 2 failed, 3 request begins, 4 request ends,
// 5 view repainted, 6 address changed, 7 timed out. The event lives on the stack, so a handler
// must not keep a pointer to it.
void SWkeWebkit::FireNotify(int code, const char* url, wkeNetJob job) {
  EventWkeNotify e(this);
  e.nCode = code;
  e.url = url;
  e.job = job;
  FireEvent(e);
}

LRESULT SWkeWebkit::OnCreate() {
  const sarnovel::ui::WkeApi* api = Api();
  // Answers 1, meaning failure, when there is no engine and also when a view already exists, so a
  // second WM_CREATE cannot replace a live view.
  if (view_ || !api || !api->wkeCreateWebView) return 1;
  view_ = api->wkeCreateWebView();
  if (!view_) return 1;
  api->wkeSetTransparent(view_, 1);
  sarnovel::ui::WkeViewRegistry::Add(view_, this);
  if (ISwndContainer* c = GetContainer()) {
    // Remembered only if registration succeeded, so OnDestroy unregisters from exactly the
    // container that accepted the control.
    if (c->RegisterTimelineHandler(this)) timeline_host_ = c;
    api->wkeSetHandle(view_, c->GetHostHwnd());
  }
  // Together with OnCreateViewCb, which hands back this same view, this makes links that ask for a
  // new window open in place.
  api->wkeSetNavigationToNewWindowEnable(view_, 0);
  api->wkeOnLoadUrlFail(view_, OnLoadUrlFailCb, this);
  api->wkeOnLoadingFinish(view_, OnLoadingFinishCb, this);
  api->wkeOnCreateView(view_, OnCreateViewCb, this);
  api->wkeOnPaintUpdated(view_, OnPaintUpdatedCb, this);
  api->wkeOnLoadUrlBegin(view_, OnLoadUrlBeginCb, this);
  api->wkeOnLoadUrlEnd(view_, OnLoadUrlEndCb, this);
  api->wkeOnURLChanged(view_, OnURLChangedCb, this);
  const std::u16string storage = StoragePath();
  if (!storage.empty()) {
    // Set before LoadUrl so that the very first request already uses the program's cookie file.
    // With no known root both calls are skipped and the engine keeps its own paths.
    api->wkeSetCookieJarFullPath(view_, ToWide(storage).c_str());
    api->wkeSetLocalStorageFullPath(view_, ToWide(storage).c_str());
  }
  wkeViewSettings settings{0, 0};
  api->wkeSetViewSettings(view_, &settings);
  LoadUrl();
  focusable_ = true;
  return 0;
}

void SWkeWebkit::OnDestroy() {
  if (!view_) return;
  // The order matters: frames stop first, then the registry forgets the view, and only then is the
  // view destroyed, so neither can reach a dead view. Clearing view_ last makes a repeated call
  // harmless.
  if (timeline_host_) timeline_host_->UnregisterTimelineHandler(this);
  timeline_host_ = nullptr;
  sarnovel::ui::WkeViewRegistry::Remove(view_);
  Api()->wkeSetHandle(view_, nullptr);
  Api()->wkeDestroyWebView(view_);
  view_ = nullptr;
}

void SWkeWebkit::OnNextFrame() {
  if (!view_ || !watchdog_enabled_ || !watchdog_armed_ || url_.empty()) return;
  ++watchdog_ticks_;
  // Time is counted in frames of 10 ms, not read from a clock. After 3,099 frames the sum is
  // 30,990 and the load goes on; frame 3,100 reaches 31,000 and gives up.
  if (watchdog_ticks_ * kFrameMs < kWatchdogMs) return;
  // Set before the engine is told to stop, because the stopped load may still deliver a result,
  // and OnLoadResult needs the flag to swallow it.
  timed_out_ = true;
  Api()->wkeStopLoading(view_);
  PostNotify(kTimedOut);
  FireNotify(7);
  watchdog_ticks_ = 0;
  watchdog_armed_ = false;
}

void SWkeWebkit::OnLoadResult(bool failed) {
  if (timed_out_) {
    timed_out_ = false;  // the result of a load the watchdog gave up on: reported already
    return;
  }
  // Any result ends the watch. A finish that the engine does not count as a success reports
  // nothing, since failures come in through OnLoadUrlFailCb with failed set.
  watchdog_ticks_ = 0;
  watchdog_armed_ = false;
  if (failed) {
    PostNotify(kFailed);
    FireNotify(2);
  } else if (Api()->wkeIsLoadingSucceeded(view_)) {
    PostNotify(kLoaded);
    FireNotify(1);
  }
}

void SWkeWebkit::OnLoadingFinishCb(wkeWebView, void* p, const wkeString, wkeLoadingResult, const wkeString) {
  Self(p)->OnLoadResult(false);
}
void SWkeWebkit::OnLoadUrlFailCb(wkeWebView, void* p, const char*, wkeNetJob) { Self(p)->OnLoadResult(true); }
wkeWebView SWkeWebkit::OnCreateViewCb(wkeWebView, void* p, wkeNavigationType, const wkeString, const void*) {
  Self(p)->FireNotify(0);
  return Self(p)->view_;
}
void SWkeWebkit::OnPaintUpdatedCb(wkeWebView, void* p, const wkeDC, int, int, int, int) {
  // The engine's dirty rectangle is not used; the whole control is invalidated.
  Self(p)->Invalidate();
  Self(p)->FireNotify(5);
}
int SWkeWebkit::OnLoadUrlBeginCb(wkeWebView, void* p, const char* url, wkeNetJob job) {
  Self(p)->FireNotify(3, url, job);
  // Zero lets the engine go on with the request.
  return 0;
}
void SWkeWebkit::OnLoadUrlEndCb(wkeWebView, void* p, const char*, wkeNetJob, void*, int) { Self(p)->FireNotify(4); }
void SWkeWebkit::OnURLChangedCb(wkeWebView, void* p, const wkeString) { Self(p)->FireNotify(6); }

bool SWkeWebkit::OnSetCursor() {
  static constexpr struct {
    int type;
    uintptr_t id;
  } kTable[] = {{1, pw::kIdcCross},    {2, pw::kIdcHand},      {3, pw::kIdcIbeam},     {4, pw::kIdcWait},
                {5, pw::kIdcHelp},     {6, pw::kIdcSizeWe},    {13, pw::kIdcSizeWe},   {15, pw::kIdcSizeWe},
                {19, pw::kIdcSizeWe},  {7, pw::kIdcSizeNs},    {10, pw::kIdcSizeNs},   {14, pw::kIdcSizeNs},
                {18, pw::kIdcSizeNs},  {8, pw::kIdcSizeNesw},  {12, pw::kIdcSizeNesw}, {16, pw::kIdcSizeNesw},
                {9, pw::kIdcSizeNwse}, {11, pw::kIdcSizeNwse}, {17, pw::kIdcSizeNwse}, {29, pw::kIdcSizeAll}};
  // Without a view the type is 0, which has no row in the table, so the arrow stays; the same
  // holds for other unlisted types. Several types share one shape: 6, 13, 15 and 19 all give the
  // horizontal sizing cursor.
  const int type = view_ ? Api()->wkeGetCursorInfoType(view_) : 0;
  uintptr_t id = pw::kIdcArrow;
  for (const auto& row : kTable)
    if (row.type == type) id = row.id;
  pw::SetCursor(pw::LoadCursorW(nullptr, pw::MakeCursorName(id)));
  return true;
}

POINT SWkeWebkit::ToViewPoint(int x, int y) const {
  const RECT client = GetClientRect();
  const float ratio = ViewRatio();
  // The client origin is taken off before scaling. At ratio 1.5 with the origin at 0,0 the point
  // 10,20 becomes 15,30; fractions are cut off.
  return POINT{static_cast<int>(static_cast<float>(x - client.left) * ratio),
               static_cast<int>(static_cast<float>(y - client.top) * ratio)};
}

bool SWkeWebkit::ForwardMouse(UINT msg, WPARAM wparam, LPARAM lparam) {
  const POINT pt = ToViewPoint(pw::GET_X_LPARAM(lparam), pw::GET_Y_LPARAM(lparam));
  const unsigned flags = static_cast<unsigned>(wparam & 0x1F);
  ISwndContainer* c = GetContainer();
  switch (msg) {
    case pw::WM_LBUTTONDOWN:
      // The band includes its last row: with a caption height of 40 at scale 100, y = 40 drags the
      // window and y = 41 goes to the page.
      if (pt.y <= caption_height_ * GetScale() / 100) {
        dragging_ = true;
        Api()->wkeFireMouseEvent(view_, msg, pt.x, pt.y, flags);
        // SendMessageW returns only when the host has dealt with the command. A button release
        // that arrives in the meantime is dropped below because dragging_ is set; this branch
        // takes no capture, so there is none to release.
        if (c && c->GetHostHwnd()) pw::SendMessageW(c->GetHostHwnd(), pw::WM_SYSCOMMAND, 0xF012, 0);
        if (c) c->SetFocus(GetSwnd());
        dragging_ = false;
        return true;
      }
      [[fallthrough]];
    case pw::WM_RBUTTONDOWN:
    case pw::WM_MBUTTONDOWN:
      if (c) {
        c->SetFocus(GetSwnd());
        // Capture brings the matching release here even if the pointer has left the control by
        // then.
        c->SetCapture(GetSwnd());
      }
      Api()->wkeFireMouseEvent(view_, msg, pt.x, pt.y, flags);
      return true;
    case pw::WM_LBUTTONUP:
    case pw::WM_RBUTTONUP:
    case pw::WM_MBUTTONUP:
      if (dragging_) return true;
      if (c) c->ReleaseCapture();
      Api()->wkeFireMouseEvent(view_, msg, pt.x, pt.y, flags);
      return true;
    default:
      Api()->wkeFireMouseEvent(view_, msg, pt.x, pt.y, flags);
      // The shape depends on what now lies under the pointer, so the engine hears of the move
      // before it is asked for the cursor.
      if (msg == pw::WM_MOUSEMOVE) OnSetCursor();
      return true;
  }
}

bool SWkeWebkit::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  result = 0;
  // Creation and destruction are handled ahead of the view test, since WM_CREATE arrives when
  // there is no view yet.
  if (msg == pw::WM_CREATE) {
    result = OnCreate();
    return true;
  }
  if (msg == pw::WM_DESTROY) {
    OnDestroy();
    return true;
  }
  if (!view_) return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
  const sarnovel::ui::WkeApi* api = Api();
  switch (msg) {
    case pw::WM_MOUSEMOVE:
    case pw::WM_LBUTTONDOWN:
    case pw::WM_LBUTTONUP:
    case pw::WM_RBUTTONDOWN:
    case pw::WM_RBUTTONUP:
    case pw::WM_MBUTTONDOWN:
    case pw::WM_MBUTTONUP:
    case pw::WM_LBUTTONDBLCLK:
      return ForwardMouse(msg, wparam, lparam);
    case pw::WM_MOUSEWHEEL: {
      const RECT win = GetWindowRect();
      const float ratio = ViewRatio();
      const int x = static_cast<int>(static_cast<float>(pw::GET_X_LPARAM(lparam) - win.left) * ratio);
      const int y = static_cast<int>(static_cast<float>(pw::GET_Y_LPARAM(lparam) - win.top) * ratio);
      // The cast to 16 bits keeps the sign: a high word of 0xFF88 is -120, a turn towards the
      // user.
      const int delta = static_cast<int16_t>((wparam >> 16) & 0xFFFF);
      if (api->wkeFireMouseWheelEvent(view_, x, y, delta, static_cast<unsigned>(wparam & 0x1F))) return true;
      return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
    }
    case pw::WM_MOUSELEAVE:
      api->wkeMouseEvent(view_, pw::WM_MOUSELEAVE, 0, 0, 0);
      return true;
    case pw::WM_KEYDOWN:
    case pw::WM_KEYUP:
    case pw::WM_CHAR: {
      unsigned flags = 0;
      // Bit 30 of the LPARAM says the key was already down and bit 24 marks an extended key; each
      // is translated into the flag the engine takes. A key the page does not handle goes on to
      // the base class.
      if (lparam & (LPARAM{1} << 30)) flags |= 0x4000;
      if (lparam & (LPARAM{1} << 24)) flags |= 0x100;
      const unsigned key = static_cast<unsigned>(wparam);
      const int handled = msg == pw::WM_KEYDOWN ? api->wkeFireKeyDownEvent(view_, key, flags, 0)
                          : msg == pw::WM_KEYUP ? api->wkeFireKeyUpEvent(view_, key, flags, 0)
                                                : api->wkeFireKeyPressEvent(view_, key, flags, 0);
      if (handled) return true;
      return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
    }
    case pw::WM_SETFOCUS:
      // The window takes the focus before the page does, and on WM_KILLFOCUS the page gives it up
      // first.
      SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
      api->wkeSetFocus(view_);
      return true;
    case pw::WM_KILLFOCUS:
      api->wkeKillFocus(view_);
      SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
      return true;
    case pw::WM_SETCURSOR:
      return OnSetCursor();
    default:
      return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
  }
}

void SWkeWebkit::OnChildrenLaidOut() {
  if (!view_) return;
  const RECT client = GetClientRect();
  const float ratio = ViewRatio();
  // The view follows the client area in engine pixels: 200 by 100 at ratio 1.5 makes a view of 300
  // by 150.
  Api()->wkeResize(view_, static_cast<int>(static_cast<float>(client.right - client.left) * ratio),
                   static_cast<int>(static_cast<float>(client.bottom - client.top) * ratio));
}

void SWkeWebkit::OnPaint(IRenderTarget* rt) {
  if (!view_) return;
  const RECT client = GetClientRect();
  const RECT box = rt->GetClipBox();
  const RECT paint{std::max(box.left, client.left), std::max(box.top, client.top), std::min(box.right, client.right),
                   std::min(box.bottom, client.bottom)};
  if (paint.right <= paint.left || paint.bottom <= paint.top) return;
  const auto* image = static_cast<const wkeViewImage*>(Api()->wkeGetViewDC(view_));
  if (!image || !image->pixels || image->width <= 0 || image->height <= 0) return;
  // Only the part of the view under the paint rectangle, in view pixels: a partial repaint
  // shows the same pixels as a whole one.
  const float ratio = ViewRatio();
  const auto to_view = [ratio](LONG v) { return static_cast<LONG>(static_cast<float>(v) * ratio); };
  // At ratio 1.5 a paint rectangle of 30,10 to 130,60 takes view pixels 45,15 to 195,90. The far
  // edges are cut to the image, which can be smaller than the control's current size asks for.
  RECT src{to_view(paint.left - client.left), to_view(paint.top - client.top), 0, 0};
  src.right = std::min<LONG>(image->width, src.left + to_view(paint.right - paint.left));
  src.bottom = std::min<LONG>(image->height, src.top + to_view(paint.bottom - paint.top));
  if (src.right <= src.left || src.bottom <= src.top) return;
  CAutoRefPtr<IBitmap> bitmap = Factory()->CreateBitmap();
  if (!bitmap->Init(image->width, image->height, image->pixels)) return;
  CAutoRefPtr<IRegion> clip = Factory()->CreateRegion();
  clip->CombineRect(client, RGN_COPY);
  // The rounded rectangle is intersected with the client area, so a radius of 0 leaves plain
  // corners. From the push below to PopClip there must be no early return, or the clip would stay
  // on the target.
  clip->CombineRoundRect(client, POINT{corner_, corner_}, RGN_AND);
  rt->PushClipRegion(clip.get(), RGN_AND);
  // At ratio 1 the pixels are copied without a filter and stay exact; at other ratios the stretch
  // uses the high-quality filter.
  const bool unscaled = static_cast<int>(ratio * 100) == 100;
  rt->DrawBitmapEx(paint, bitmap.get(), &src, MAKELONG_EXPAND(EM_STRETCH, unscaled ? kFilterNone : kFilterHigh),
                   alpha_);
  rt->PopClip();
}

}  // namespace SOUI
