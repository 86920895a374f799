// The web engine's C interface: the view, load, input and page-call functions the web-view
// control and the web dialogs call. The engine is a shared library in the program folder whose
// exports carry these names; callers resolve each by name (see doc/web-engine.md). Records keep
// their layouts: the callback-information record is at least 48 bytes on every build.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct wkeViewHandle* wkeWebView;
typedef struct wkeStringRecord* wkeString;
typedef struct wkeExecRecord* jsExecState;
typedef void* wkeNetJob;
typedef void* wkeWebFrameHandle;
typedef int64_t jsValue;
typedef void* wkeDC;  // a wkeViewImage* on this platform

typedef struct wkeRect {
  int x;
  int y;
  int w;
  int h;
} wkeRect;

typedef struct wkeViewSettings {
  int size;
  unsigned int bgColor;  // ARGB
} wkeViewSettings;

// What wkeGetViewDC answers here: the view's pixels, 32-bit ARGB premultiplied, rows of width.
typedef struct wkeViewImage {
  int width;
  int height;
  const uint32_t* pixels;
} wkeViewImage;

typedef enum wkeLoadingResult { WKE_LOADING_SUCCEEDED, WKE_LOADING_FAILED, WKE_LOADING_CANCELED } wkeLoadingResult;

typedef enum wkeNavigationType {
  WKE_NAVIGATION_TYPE_LINKCLICK,
  WKE_NAVIGATION_TYPE_FORMSUBMITTE,
  WKE_NAVIGATION_TYPE_BACKFORWARD,
  WKE_NAVIGATION_TYPE_RELOAD,
  WKE_NAVIGATION_TYPE_FORMRESUBMITT,
  WKE_NAVIGATION_TYPE_OTHER
} wkeNavigationType;

// Answered by wkeGetTempCallbackInfo while a callback runs.
typedef struct wkeTempCallbackInfo {
  int size;  // sizeof the record, at least 48
  wkeWebFrameHandle frame;
  void* willSendRequestInfo;
  const char* url;
  wkeString newUrl;
  int resourceType;
  int httpResponseCode;
  const char* method;
  const char* referrer;
  void* headers;
} wkeTempCallbackInfo;

typedef void (*wkeLoadingFinishCallback)(wkeWebView view, void* param, const wkeString url, wkeLoadingResult result,
                                         const wkeString failedReason);
typedef void (*wkeLoadUrlFailCallback)(wkeWebView view, void* param, const char* url, wkeNetJob job);
typedef int (*wkeLoadUrlBeginCallback)(wkeWebView view, void* param, const char* url, wkeNetJob job);
typedef void (*wkeLoadUrlEndCallback)(wkeWebView view, void* param, const char* url, wkeNetJob job, void* buf, int len);
typedef wkeWebView (*wkeCreateViewCallback)(wkeWebView view, void* param, wkeNavigationType type, const wkeString url,
                                            const void* features);
typedef void (*wkePaintUpdatedCallback)(wkeWebView view, void* param, const wkeDC dc, int x, int y, int cx, int cy);
typedef void (*wkeURLChangedCallback)(wkeWebView view, void* param, const wkeString url);
typedef int (*wkeNavigationCallback)(wkeWebView view, void* param, wkeNavigationType type, wkeString url);
typedef jsValue (*wkeJsNativeFunction)(jsExecState es, void* param);
typedef jsValue (*jsNativeFunction)(jsExecState es);

// Engine-wide.
void wkeInitializeEx(const void* settings);
void wkeEnableHighDPISupport(void);
void wkeShutdown(void);

// Views.
wkeWebView wkeCreateWebView(void);
void wkeDestroyWebView(wkeWebView view);
void wkeSetTransparent(wkeWebView view, int transparent);
void wkeSetHandle(wkeWebView view, void* window);
void wkeSetNavigationToNewWindowEnable(wkeWebView view, int enable);
void wkeSetCookieJarFullPath(wkeWebView view, const wchar_t* path);
void wkeSetLocalStorageFullPath(wkeWebView view, const wchar_t* path);
void wkeSetViewSettings(wkeWebView view, const wkeViewSettings* settings);
void wkeSetDebugConfig(wkeWebView view, const char* name, const char* value);
void wkeSetUserKeyValue(wkeWebView view, const char* key, void* value);
void* wkeGetUserKeyValue(wkeWebView view, const char* key);

// Callbacks: a null callback unhooks.
void wkeOnLoadingFinish(wkeWebView view, wkeLoadingFinishCallback callback, void* param);
void wkeOnLoadUrlFail(wkeWebView view, wkeLoadUrlFailCallback callback, void* param);
void wkeOnLoadUrlBegin(wkeWebView view, wkeLoadUrlBeginCallback callback, void* param);
void wkeOnLoadUrlEnd(wkeWebView view, wkeLoadUrlEndCallback callback, void* param);
void wkeOnCreateView(wkeWebView view, wkeCreateViewCallback callback, void* param);
void wkeOnPaintUpdated(wkeWebView view, wkePaintUpdatedCallback callback, void* param);
void wkeOnURLChanged(wkeWebView view, wkeURLChangedCallback callback, void* param);
void wkeOnNavigation(wkeWebView view, wkeNavigationCallback callback, void* param);
const wkeTempCallbackInfo* wkeGetTempCallbackInfo(wkeWebView view);
int wkeIsMainFrame(wkeWebView view, wkeWebFrameHandle frame);
const wchar_t* wkeGetStringW(const wkeString text);

// Loading.
void wkeLoadURLW(wkeWebView view, const wchar_t* url);
void wkeLoadHTMLW(wkeWebView view, const wchar_t* html);
void wkeLoadFileW(wkeWebView view, const wchar_t* path);
void wkeStopLoading(wkeWebView view);
int wkeIsLoadingSucceeded(wkeWebView view);

// Drawing and input.
int wkeContentsWidth(wkeWebView view);
int wkeContentsHeight(wkeWebView view);
void wkeResize(wkeWebView view, int width, int height);
wkeDC wkeGetViewDC(wkeWebView view);
int wkeFireMouseEvent(wkeWebView view, unsigned int message, int x, int y, unsigned int flags);
int wkeMouseEvent(wkeWebView view, unsigned int message, int x, int y, unsigned int flags);
int wkeFireMouseWheelEvent(wkeWebView view, int x, int y, int delta, unsigned int flags);
int wkeFireKeyDownEvent(wkeWebView view, unsigned int key, unsigned int flags, int system_key);
int wkeFireKeyUpEvent(wkeWebView view, unsigned int key, unsigned int flags, int system_key);
int wkeFireKeyPressEvent(wkeWebView view, unsigned int key, unsigned int flags, int system_key);
wkeRect wkeGetCaret(wkeWebView view);
void wkeSetFocus(wkeWebView view);
void wkeKillFocus(wkeWebView view);
int wkeGetCursorInfoType(wkeWebView view);

// Page-to-program calls.
void wkeJsBindFunction(const char* name, wkeJsNativeFunction fn, void* param, unsigned int arg_count);
void jsBindFunction(const char* name, jsNativeFunction fn, unsigned int arg_count);
jsValue wkeRunJSW(wkeWebView view, const wchar_t* script);
int jsArgCount(jsExecState es);
jsValue jsArg(jsExecState es, int index);
wkeWebView jsGetWebView(jsExecState es);
int jsToInt(jsExecState es, jsValue value);
const char* jsToString(jsExecState es, jsValue value);
const char* jsToTempString(jsExecState es, jsValue value);
const wchar_t* jsToStringW(jsExecState es, jsValue value);
const wchar_t* jsToTempStringW(jsExecState es, jsValue value);
jsValue jsString(jsExecState es, const char* text);
jsValue jsStringW(jsExecState es, const wchar_t* text);
jsValue jsInt(int value);
jsValue jsUndefined(void);

// Set-up and test hooks of this engine (not part of the original interface).
void brevaloWebSetHost(void* host);  // a kit_web::IWebHost*
void brevaloWebSetDpiPercent(int percent);
// The program folder: local pages, frames and pictures are read from below it only, and a
// relative wkeLoadFileW path is taken inside it. Null or a relative path: no local reads.
void brevaloWebSetLocalRoot(const char* folder);
// How many local files the engine has opened in this process.
uint64_t brevaloWebLocalFilesOpened(void);
// The page's body style, "width:300px;height:200px", as a page's own style would give it.
void brevaloWebSetPageStyle(wkeWebView view, const char* style);
// The recorded scripts, one line each: "callee(arg|arg)" with decoded args, or "error: ...".
size_t brevaloWebScriptLog(wkeWebView view, char* out, size_t capacity);

#ifdef __cplusplus
}
#endif
