// The engine's exported C functions: thin calls into WebView and the engine state.
#include <cstring>

#include "kit/web/local_read.h"
#include "kit/web/web_view.h"
#include "kit/web/wke_text.h"

// Callers resolve these functions by their plain names, so extern "C" keeps each name unmangled,
// and default visibility keeps it in the shared library's dynamic symbol table even when the build
// hides symbols.
#define WKE_EXPORT extern "C" __attribute__((visibility("default")))

using kit_web::Engine;
using kit_web::ExecState;
using kit_web::FromUtf8;
using kit_web::FromWide;
using kit_web::JsSlot;
using kit_web::ToUtf8;
using kit_web::ToWide;
using kit_web::WebView;

namespace {

WebView* V(wkeWebView view) { return WebView::From(view); }
ExecState* E(jsExecState es) { return reinterpret_cast<ExecState*>(es); }

// Gives the text a page would see for a value. The fixed constants are compared first, then the
// integer tag, and what remains is looked up as a slot of the view that runs the call.
std::u32string SlotText(ExecState* es, jsValue value) {
  if (value == kit_web::kNull) return U"null";
  if (value == kit_web::kTrue) return U"true";
  if (value == kit_web::kFalse) return U"false";
  // An integer travels in the low 32 bits of the value itself and is read back as signed:
  // jsInt(-5) holds 0xFFFFFFFB there and gives "-5".
  if (value & kit_web::kIntTag) return FromUtf8(std::to_string(static_cast<int32_t>(value & 0xFFFFFFFF)));
  const JsSlot* slot = es && es->view ? es->view->Slot(value) : nullptr;
  // Zero is what jsUndefined answers, so it reads as "undefined"; another value with no slot in
  // this view reads as empty text.
  if (slot == nullptr) return value == 0 ? U"undefined" : U"";
  return slot->kind == JsSlot::kInt ? FromUtf8(std::to_string(slot->number)) : slot->text;
}

}  // namespace

WKE_EXPORT void wkeInitializeEx(const void*) { Engine::Get().initialized = true; }
WKE_EXPORT void wkeEnableHighDPISupport(void) {}
// Views are not deleted here; each stays with its owner until wkeDestroyWebView. The host, the
// local root and the DPI percentage also keep their values for a later wkeInitializeEx.
WKE_EXPORT void wkeShutdown(void) {
  Engine::Get().functions.clear();
  Engine::Get().factory = nullptr;
  Engine::Get().initialized = false;
}

// The caller owns the new view and must end it with wkeDestroyWebView, which deletes the object
// behind the handle.
WKE_EXPORT wkeWebView wkeCreateWebView(void) { return (new WebView())->handle(); }
WKE_EXPORT void wkeDestroyWebView(wkeWebView view) { delete V(view); }
WKE_EXPORT void wkeSetTransparent(wkeWebView view, int on) {
  if (view) V(view)->SetTransparent(on != 0);
}
WKE_EXPORT void wkeSetHandle(wkeWebView view, void* window) {
  if (view) V(view)->window = window;
}
WKE_EXPORT void wkeSetNavigationToNewWindowEnable(wkeWebView, int) {}
WKE_EXPORT void wkeSetCookieJarFullPath(wkeWebView view, const wchar_t* path) {
  if (view) V(view)->cookie_path = path ? path : L"";
}
WKE_EXPORT void wkeSetLocalStorageFullPath(wkeWebView view, const wchar_t* path) {
  if (view) V(view)->storage_path = path ? path : L"";
}
// Only bgColor is read from the record; its size field has no effect.
WKE_EXPORT void wkeSetViewSettings(wkeWebView view, const wkeViewSettings* settings) {
  if (view && settings) V(view)->SetBackground(settings->bgColor);
}
WKE_EXPORT void wkeSetDebugConfig(wkeWebView, const char*, const char*) {}
WKE_EXPORT void wkeSetUserKeyValue(wkeWebView view, const char* key, void* value) {
  if (view && key) V(view)->user_values[key] = value;
}
// A key that was never set reads as null, so a caller cannot tell it from a key whose value was
// set to null.
WKE_EXPORT void* wkeGetUserKeyValue(wkeWebView view, const char* key) {
  if (!view || !key) return nullptr;
  auto it = V(view)->user_values.find(key);
  return it == V(view)->user_values.end() ? nullptr : it->second;
}

// Defines one registration function. The callback and its param are stored together, so a later
// call replaces both, and a null callback overwrites the earlier one, which is how a caller
// unhooks.
#define WKE_HOOK(name, member, type)                            \
  WKE_EXPORT void name(wkeWebView view, type fn, void* param) { \
    if (view) V(view)->member = {fn, param};                    \
  }
WKE_HOOK(wkeOnLoadingFinish, on_finish, wkeLoadingFinishCallback)
WKE_HOOK(wkeOnLoadUrlFail, on_fail, wkeLoadUrlFailCallback)
WKE_HOOK(wkeOnLoadUrlBegin, on_begin, wkeLoadUrlBeginCallback)
WKE_HOOK(wkeOnLoadUrlEnd, on_end, wkeLoadUrlEndCallback)
WKE_HOOK(wkeOnCreateView, on_create_view, wkeCreateViewCallback)
WKE_HOOK(wkeOnPaintUpdated, on_paint, wkePaintUpdatedCallback)
WKE_HOOK(wkeOnURLChanged, on_url_changed, wkeURLChangedCallback)
WKE_HOOK(wkeOnNavigation, on_navigation, wkeNavigationCallback)
#undef WKE_HOOK

WKE_EXPORT const wkeTempCallbackInfo* wkeGetTempCallbackInfo(wkeWebView view) {
  return view ? V(view)->CallbackInfo() : nullptr;
}
WKE_EXPORT int wkeIsMainFrame(wkeWebView view, wkeWebFrameHandle frame) {
  return view && V(view)->IsMainFrame(frame) ? 1 : 0;
}
// The pointer leads into the string record, so it must not be used after that record changes or
// goes away. A null record reads as empty text.
WKE_EXPORT const wchar_t* wkeGetStringW(const wkeString text) { return text ? text->text.c_str() : L""; }

// A null url becomes an empty one, because FromWide reads null as empty; wkeLoadHTMLW treats its
// html the same way.
WKE_EXPORT void wkeLoadURLW(wkeWebView view, const wchar_t* url) {
  if (view) V(view)->LoadUrl(ToUtf8(FromWide(url)));
}
WKE_EXPORT void wkeLoadHTMLW(wkeWebView view, const wchar_t* html) {
  if (view) V(view)->LoadHtml(ToUtf8(FromWide(html)));
}
WKE_EXPORT void wkeLoadFileW(wkeWebView view, const wchar_t* path) {
  if (!view) return;
  std::string p = ToUtf8(FromWide(path));
  if (p.empty()) return;
  // A relative path names a file of the program folder.
  V(view)->LoadUrl("file://" + (p[0] == '/' ? p : Engine::Get().local_root + "/" + p));
}
WKE_EXPORT void wkeStopLoading(wkeWebView view) {
  if (view) V(view)->Stop();
}
WKE_EXPORT int wkeIsLoadingSucceeded(wkeWebView view) { return view && V(view)->succeeded() ? 1 : 0; }

WKE_EXPORT int wkeContentsWidth(wkeWebView view) { return view ? V(view)->ContentSize().cx : 0; }
WKE_EXPORT int wkeContentsHeight(wkeWebView view) { return view ? V(view)->ContentSize().cy : 0; }
WKE_EXPORT void wkeResize(wkeWebView view, int width, int height) {
  if (view) V(view)->Resize(width, height);
}
// wkeDC is a plain void*, so the const has to come off here; the record still declares its pixels
// const, and callers should treat it as read-only.
WKE_EXPORT wkeDC wkeGetViewDC(wkeWebView view) { return view ? const_cast<wkeViewImage*>(V(view)->Image()) : nullptr; }
WKE_EXPORT int wkeFireMouseEvent(wkeWebView view, unsigned int message, int x, int y, unsigned int) {
  return view && V(view)->MouseEvent(message, x, y) ? 1 : 0;
}
WKE_EXPORT int wkeMouseEvent(wkeWebView view, unsigned int message, int x, int y, unsigned int flags) {
  return wkeFireMouseEvent(view, message, x, y, flags);
}
// Only the delta reaches the view; the cursor position and the flags are dropped.
WKE_EXPORT int wkeFireMouseWheelEvent(wkeWebView view, int, int, int delta, unsigned int) {
  return view && V(view)->Wheel(delta) ? 1 : 0;
}
WKE_EXPORT int wkeFireKeyDownEvent(wkeWebView view, unsigned int key, unsigned int, int) {
  return view && V(view)->KeyDown(key) ? 1 : 0;
}
WKE_EXPORT int wkeFireKeyUpEvent(wkeWebView, unsigned int, unsigned int, int) { return 0; }
WKE_EXPORT int wkeFireKeyPressEvent(wkeWebView, unsigned int, unsigned int, int) { return 0; }
WKE_EXPORT wkeRect wkeGetCaret(wkeWebView) { return wkeRect{0, 0, 0, 0}; }
WKE_EXPORT void wkeSetFocus(wkeWebView) {}
WKE_EXPORT void wkeKillFocus(wkeWebView) {}
WKE_EXPORT int wkeGetCursorInfoType(wkeWebView view) { return view ? V(view)->CursorType() : 0; }

// Bindings belong to the engine and not to one view, and both bind calls share the table, so
// binding a name again replaces the earlier function of either kind. Exactly one of the first two
// fields is set, which tells whether the function takes param. The argument count is not kept.
WKE_EXPORT void wkeJsBindFunction(const char* name, wkeJsNativeFunction fn, void* param, unsigned int) {
  if (name && fn) Engine::Get().functions[name] = Engine::Bound{fn, nullptr, param};
}
WKE_EXPORT void jsBindFunction(const char* name, jsNativeFunction fn, unsigned int) {
  if (name && fn) Engine::Get().functions[name] = Engine::Bound{nullptr, fn, nullptr};
}
WKE_EXPORT jsValue wkeRunJSW(wkeWebView view, const wchar_t* script) {
  return view ? V(view)->RunScript(FromWide(script)) : 0;
}
WKE_EXPORT int jsArgCount(jsExecState es) { return es ? static_cast<int>(E(es)->args.size()) : 0; }
WKE_EXPORT jsValue jsArg(jsExecState es, int index) {
  // An index outside the list gives 0, the undefined value: with two arguments, jsArg(es, 2)
  // answers undefined.
  if (!es || index < 0 || static_cast<size_t>(index) >= E(es)->args.size()) return 0;
  return E(es)->args[static_cast<size_t>(index)];
}
WKE_EXPORT wkeWebView jsGetWebView(jsExecState es) { return es ? E(es)->view->handle() : nullptr; }
// Tagged integers and true are answered without a slot lookup. Text is read by its leading decimal
// digits, so "12px" gives 12 and "abc" gives 0, and a value with no slot gives 0.
WKE_EXPORT int jsToInt(jsExecState es, jsValue value) {
  if (value & kit_web::kIntTag) return static_cast<int32_t>(value & 0xFFFFFFFF);
  if (value == kit_web::kTrue) return 1;
  const JsSlot* slot = es ? E(es)->view->Slot(value) : nullptr;
  if (slot == nullptr) return 0;
  if (slot->kind == JsSlot::kInt) return slot->number;
  std::string text = ToUtf8(slot->text);
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}
// The text is stored in the exec state so that the pointer outlives this call; a caller that needs
// it longer than the exec state must copy it. The store must not move its strings as it grows, or
// pointers handed out earlier would dangle.
WKE_EXPORT const char* jsToTempString(jsExecState es, jsValue value) {
  if (!es) return "";
  return E(es)->temp_utf8.emplace_back(ToUtf8(SlotText(E(es), value))).c_str();
}
// This is the same call as jsToTempString, so its result lives no longer than a temporary one.
WKE_EXPORT const char* jsToString(jsExecState es, jsValue value) { return jsToTempString(es, value); }
WKE_EXPORT const wchar_t* jsToTempStringW(jsExecState es, jsValue value) {
  if (!es) return L"";
  return E(es)->temp_wide.emplace_back(ToWide(SlotText(E(es), value))).c_str();
}
WKE_EXPORT const wchar_t* jsToStringW(jsExecState es, jsValue value) { return jsToTempStringW(es, value); }
// The new string becomes a slot of the calling view, and the returned value refers to that slot.
// Null text makes an empty string.
WKE_EXPORT jsValue jsString(jsExecState es, const char* text) {
  if (!es) return 0;
  return E(es)->view->AddSlot(JsSlot{JsSlot::kString, FromUtf8(text ? text : ""), 0, {}, {}});
}
WKE_EXPORT jsValue jsStringW(jsExecState es, const wchar_t* text) {
  if (!es) return 0;
  return E(es)->view->AddSlot(JsSlot{JsSlot::kString, FromWide(text), 0, {}, {}});
}
// The cast through uint32_t stops a negative number from spreading its sign over the tag bits: -1
// adds 0xFFFFFFFF, not 64 set bits.
WKE_EXPORT jsValue jsInt(int value) { return kit_web::kIntTag | static_cast<jsValue>(static_cast<uint32_t>(value)); }
WKE_EXPORT jsValue jsUndefined(void) { return 0; }

// The pointer must have been an IWebHost* when it was turned into void*; a pointer to a derived
// class with several bases has to be converted first, as static_cast cannot adjust it here.
WKE_EXPORT void brevaloWebSetHost(void* host) { Engine::Get().host = static_cast<kit_web::IWebHost*>(host); }
WKE_EXPORT void brevaloWebSetLocalRoot(const char* folder) {
  // Null or a relative folder clears a root set earlier instead of keeping it.
  Engine::Get().local_root = folder && folder[0] == '/' ? folder : "";
}
WKE_EXPORT uint64_t brevaloWebLocalFilesOpened(void) { return kit_web::LocalFilesOpened(); }
WKE_EXPORT void brevaloWebSetDpiPercent(int percent) {
  // Zero or a negative percentage leaves the earlier setting in place.
  if (percent > 0) Engine::Get().dpi_percent = percent;
}
WKE_EXPORT void brevaloWebSetPageStyle(wkeWebView view, const char* style) {
  if (view) V(view)->SetPageStyle(style ? style : "");
}
// Answers the full length without the ending zero, even when the copy was cut, so a caller can
// pass a null buffer first and then allocate one byte more. The lines "a()" and "b(1)" give 9;
// with a capacity of 6, five bytes and the zero are written.
WKE_EXPORT size_t brevaloWebScriptLog(wkeWebView view, char* out, size_t capacity) {
  if (!view) return 0;
  std::string all;
  for (const std::string& line : V(view)->script_log()) all += line + "\n";
  if (out && capacity > 0) {
    // The capacity is known to be above zero here, so the subtraction cannot wrap. The cut is made
    // by bytes and may fall inside a UTF-8 sequence.
    size_t n = std::min(capacity - 1, all.size());
    std::memcpy(out, all.data(), n);
    out[n] = 0;
  }
  return all.size();
}
