// The web engine's entry points as the program resolves them from the engine module, in the
// order they are looked up after wkeInitializeEx. A missing entry stays null.
#pragma once

#include "kit/web/wke.h"

// X is applied to each name in turn, so the fields below, the loader's lookups and the captions
// its test expects come from one list and cannot drift apart. A name added here gets a field, is
// looked up, and raises a box when the module lacks it. It must be declared in the engine header,
// since the field's type is read from there. The order shows: boxes appear in it, and the test
// counts on brevaloWebScriptLog being last.
#define SARNOVEL_WKE_ENTRIES(X)        \
  X(wkeEnableHighDPISupport)           \
  X(wkeShutdown)                       \
  X(wkeCreateWebView)                  \
  X(wkeDestroyWebView)                 \
  X(wkeSetTransparent)                 \
  X(wkeSetHandle)                      \
  X(wkeSetNavigationToNewWindowEnable) \
  X(wkeSetCookieJarFullPath)           \
  X(wkeSetLocalStorageFullPath)        \
  X(wkeSetViewSettings)                \
  X(wkeSetDebugConfig)                 \
  X(wkeSetUserKeyValue)                \
  X(wkeGetUserKeyValue)                \
  X(wkeOnLoadingFinish)                \
  X(wkeOnLoadUrlFail)                  \
  X(wkeOnLoadUrlBegin)                 \
  X(wkeOnLoadUrlEnd)                   \
  X(wkeOnCreateView)                   \
  X(wkeOnPaintUpdated)                 \
  X(wkeOnURLChanged)                   \
  X(wkeOnNavigation)                   \
  X(wkeGetTempCallbackInfo)            \
  X(wkeIsMainFrame)                    \
  X(wkeGetStringW)                     \
  X(wkeLoadURLW)                       \
  X(wkeLoadHTMLW)                      \
  X(wkeLoadFileW)                      \
  X(wkeStopLoading)                    \
  X(wkeIsLoadingSucceeded)             \
  X(wkeContentsWidth)                  \
  X(wkeContentsHeight)                 \
  X(wkeResize)                         \
  X(wkeGetViewDC)                      \
  X(wkeFireMouseEvent)                 \
  X(wkeMouseEvent)                     \
  X(wkeFireMouseWheelEvent)            \
  X(wkeFireKeyDownEvent)               \
  X(wkeFireKeyUpEvent)                 \
  X(wkeFireKeyPressEvent)              \
  X(wkeGetCaret)                       \
  X(wkeSetFocus)                       \
  X(wkeKillFocus)                      \
  X(wkeGetCursorInfoType)              \
  X(wkeJsBindFunction)                 \
  X(jsBindFunction)                    \
  X(wkeRunJSW)                         \
  X(jsArgCount)                        \
  X(jsArg)                             \
  X(jsGetWebView)                      \
  X(jsToInt)                           \
  X(jsToString)                        \
  X(jsToTempString)                    \
  X(jsToStringW)                       \
  X(jsToTempStringW)                   \
  X(jsString)                          \
  X(jsStringW)                         \
  X(jsInt)                             \
  X(jsUndefined)                       \
  X(brevaloWebSetHost)                 \
  X(brevaloWebSetDpiPercent)           \
  X(brevaloWebSetPageStyle)            \
  X(brevaloWebSetLocalRoot)            \
  X(brevaloWebLocalFilesOpened)        \
  X(brevaloWebScriptLog)

namespace sarnovel::ui {

// The table through which callers reach the engine. wkeInitializeEx stands outside the list
// because the loader calls it before looking up the others and gives the module up without it; a
// null in another field is tolerated, so test a field before calling it.
struct WkeApi {
  decltype(&::wkeInitializeEx) wkeInitializeEx = nullptr;
// For wkeShutdown this gives a field of type decltype(&::wkeShutdown). The leading :: is needed
// because the field has the same name as the function.
#define SARNOVEL_WKE_FIELD(name) decltype(&::name) name = nullptr;
  SARNOVEL_WKE_ENTRIES(SARNOVEL_WKE_FIELD)
#undef SARNOVEL_WKE_FIELD
};

}  // namespace sarnovel::ui
