/*
 * Posts the outcome of a page load to the dialog's window, tagged with the load's generation.
 * BeginLoadWatch stores the address, numbers the load and, for a web address, starts a timer and
 * takes over the view's callbacks. The finish callback and the timer then compete, and whichever
 * wins calls StopLoadWatch before it posts, so one watch yields one result. When a page navigates
 * by itself, the navigation callback begins the next watch. The watch map, page addresses and
 * generation counter are shared without a lock, while the closing set has its own. TeardownWebView
 * unhooks the callbacks before it blanks the view.
 */
#include "app/ui/web_dialogs/web_load_watch.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <unordered_set>

#include "app/foundation/base/diagnostic_log.h"
#include "app/foundation/base/file_queries.h"
#include "app/foundation/base/path_text.h"
#include "app/ui/web/swke_webkit.h"
#include "app/ui/web/wke_engine_loader.h"
#include "app/ui/web/wke_view_registry.h"
#include "app/ui/web_dialogs/wke_strings.h"
#include "platform/os/mutex.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/text/ascii_case.h"
#include "platform/win/message_queue.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace sarnovel::ui {
namespace pw = platform;
namespace {

constexpr char16_t kTraceName[] = u"sarnovel_wke_close.log";
constexpr char16_t kTraceRotationName[] = u"sarnovel_wke_close.log.1";

struct LoadWatchEntry {
  IWatchedDialog* dialog = nullptr;
  SOUI::SWkeWebkit* control = nullptr;
  uint64_t start_tick = 0;
  bool active = false;
};

// Keyed by window because the timer callback is handed only the window and timer id; the owning
// dialog is found through the entry.
std::map<pw::HWND, LoadWatchEntry>& LoadWatchMap() {
  static std::map<pw::HWND, LoadWatchEntry> map;
  return map;
}

std::map<wkeWebView, std::u16string>& PageAddresses() {
  static std::map<wkeWebView, std::u16string> map;
  return map;
}

// The last number given out, shared by all views, so two views do not hold the same generation
// until the counter wraps.
uint64_t g_generation = 0;

// Dialogs on their way out; asked from any thread.
struct ClosingDialogs {
  platform::Mutex mu;
  std::unordered_set<const IWatchedDialog*> set GUARDED_BY(mu);
};
ClosingDialogs& Closing() {
  static ClosingDialogs closing;
  return closing;
}

uint64_t NextGeneration() {
  g_generation = NextLoadGeneration(g_generation);
  return g_generation;
}

// The generation is read from the view at posting time, so this must run before anything gives the
// view a new one.
void PostResult(pw::HWND hwnd, intptr_t code, wkeWebView view) {
  pw::PostMessageW(hwnd, SOUI::SWkeWebkit::kLoadResultMessage, static_cast<pw::WPARAM>(code),
                   static_cast<pw::LPARAM>(GetLoadGeneration(view)));
}

// The closing test comes first and uses only the pointer, so WatchWindow is not called on a dialog
// already marked as closing.
bool AliveAndOpen(const IWatchedDialog* dialog) { return !IsClosing(dialog) && pw::IsWindow(dialog->WatchWindow()); }

// The frame of the callback being run, when it is the view's main frame.
bool InMainFrame(wkeWebView view, bool check_size) {
  const wkeTempCallbackInfo* info = WkeEngineLoader::Api()->wkeGetTempCallbackInfo(view);
  if (!info || !info->frame || (check_size && info->size < 48)) return false;
  return WkeEngineLoader::Api()->wkeIsMainFrame(view, info->frame) != 0;
}

// Runs on every timer tick and gives up once the limit is reached: with a start tick of 1000, a
// tick at 31999 returns and one at 32000 times out.
void OnLoadWatchTimer(pw::HWND hwnd, pw::UINT, pw::UINT_PTR id, pw::DWORD) {
  if (id != kLoadWatchTimerId) return;
  auto it = LoadWatchMap().find(hwnd);
  if (it == LoadWatchMap().end() || !it->second.active) return;
  const uint64_t now = pw::LayerTickCountMs();
  // The first comparison guards the unsigned subtraction, which would wrap to a huge elapsed time
  // if the clock read earlier than the start.
  if (now < it->second.start_tick || now - it->second.start_tick < kLoadWatchLimitMs) return;
  // Copied because StopLoadWatch erases the map entry that the iterator points to.
  const LoadWatchEntry entry = it->second;
  StopLoadWatch(entry.dialog);
  if (!pw::IsWindow(hwnd) || IsClosing(entry.dialog)) return;
  TraceWebDialog("load.timeout.wall_clock");
  SOUI::SWkeWebkit* control = entry.control;
  control->watchdog_armed_ = false;
  // Set before wkeStopLoading below, so that a finish callback caused by the stop finds the flag
  // and reports nothing.
  control->timed_out_ = true;
  control->watchdog_ticks_ = 0;
  PostResult(hwnd, SOUI::SWkeWebkit::kTimedOut, control->GetWebView());
  if (control->GetWebView()) WkeEngineLoader::Api()->wkeStopLoading(control->GetWebView());
}

void OnWatchedLoadFinished(wkeWebView view, void* param, const wkeString address, wkeLoadingResult result,
                           const wkeString) {
  auto* dialog = static_cast<IWatchedDialog*>(param);
  // A failed or cancelled finish is dropped here without ending the watch, so such a load is
  // reported by the timer when the limit passes.
  if (!AliveAndOpen(dialog) || result != WKE_LOADING_SUCCEEDED) return;
  if (!InMainFrame(view, true)) return;
  // Only the finish of an http or https page counts; a null address becomes empty text and is
  // ignored too.
  if (!IsWebAddress(address ? FromWkeWide(WkeEngineLoader::Api()->wkeGetStringW(address)) : std::u16string())) return;
  SOUI::SWkeWebkit* control = FindWebkitByView(view);
  if (!control || control->timed_out_) return;
  StopLoadWatch(dialog);
  control->watchdog_ticks_ = 0;
  control->watchdog_armed_ = false;
  PostResult(dialog->WatchWindow(), SOUI::SWkeWebkit::kLoaded, view);
  control->FireNotify(1);
}

// Returns 1 on every path, so the watch observes navigations but does not refuse them.
int OnWatchedNavigation(wkeWebView view, void* param, wkeNavigationType, wkeString address) {
  auto* dialog = static_cast<IWatchedDialog*>(param);
  if (!AliveAndOpen(dialog) || !address || !InMainFrame(view, false)) return 1;
  const std::u16string text = FromWkeWide(WkeEngineLoader::Api()->wkeGetStringW(address));
  // Stored before the redirect test, so after /moved leads to /page the recorded address is /page
  // although the watch is still the first one.
  PageAddresses()[view] = text;
  if (IsLoadWatchActive(dialog) && IsWebAddress(text)) return 1;  // a redirect keeps the running watch
  SOUI::SWkeWebkit* control = FindWebkitByView(view);
  if (control && !BeginLoadWatch(dialog, control, text))
    PostResult(dialog->WatchWindow(), SOUI::SWkeWebkit::kFailed, view);
  return 1;
}

// Records where a followed (unwatched) view's main frame goes.
int OnFollowedNavigation(wkeWebView view, void*, wkeNavigationType, wkeString address) {
  if (address && InMainFrame(view, false))
    PageAddresses()[view] = FromWkeWide(WkeEngineLoader::Api()->wkeGetStringW(address));
  return 1;
}

}  // namespace

void TraceWebDialog(std::string_view text) {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  tm local{};
  const time_t secs = tv.tv_sec;
  ::localtime_r(&secs, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(tv.tv_usec / 1000));
  const std::string line = std::string(stamp) + std::string(text) + "\n";
  // The second folder is tried only when the first is empty or the append fails; if both fail, the
  // line is dropped silently.
  for (const std::u16string& folder : {GetExecutableDirectory(), GetDiagnosticLogFallbackDirectory()}) {
    if (folder.empty()) continue;
    platform::CreateFolderChain(ToFileSystemPath(folder), 0755);
    const std::u16string path = JoinPathComponent(folder, kTraceName);
    RotateDiagnosticLog(path, JoinPathComponent(folder, kTraceRotationName), kDiagnosticLogMaxBytes, line.size());
    std::string stage;
    if (AppendWholeLogLine(path, line, &stage) == 0) return;
  }
}

bool MarkClosing(const IWatchedDialog* dialog) {
  ClosingDialogs& closing = Closing();
  platform::MutexLock lock(closing.mu);
  // True only for the call that adds the dialog, which lets a caller tell the first close request
  // from a repeated one.
  return closing.set.insert(dialog).second;
}

bool IsClosing(const IWatchedDialog* dialog) {
  ClosingDialogs& closing = Closing();
  platform::MutexLock lock(closing.mu);
  return closing.set.count(dialog) != 0;
}

// Entries are bare addresses, so one left behind would make a later dialog allocated at the same
// address look as if it were closing.
void UnmarkClosing(const IWatchedDialog* dialog) {
  ClosingDialogs& closing = Closing();
  platform::MutexLock lock(closing.mu);
  closing.set.erase(dialog);
}

bool IsWebAddress(std::u16string_view address) {
  return pw::StartsWithAsciiFolded(address, u"http://") || pw::StartsWithAsciiFolded(address, u"https://");
}

// Gives 0 for a null view, an engine that is not loaded, or a view without a stored number.
uint64_t GetLoadGeneration(wkeWebView view) {
  if (!view || !WkeEngineLoader::Api()) return 0;
  return reinterpret_cast<uintptr_t>(WkeEngineLoader::Api()->wkeGetUserKeyValue(view, kLoadGenerationKey));
}

uint64_t NextLoadGeneration(uint64_t previous) { return previous == UINT64_MAX ? 1 : previous + 1; }

std::u16string CurrentPageAddress(wkeWebView view) {
  auto it = PageAddresses().find(view);
  return it == PageAddresses().end() ? std::u16string() : it->second;
}

void FollowPageAddress(SOUI::SWkeWebkit* control, std::u16string_view address) {
  wkeWebView view = control ? control->GetWebView() : nullptr;
  if (!view) return;
  PageAddresses()[view] = std::u16string(address);
  // Replaces the view's navigation callback; the dialog argument can be null because
  // OnFollowedNavigation does not use it.
  WkeEngineLoader::Api()->wkeOnNavigation(view, OnFollowedNavigation, nullptr);
}

void ForgetPageAddress(SOUI::SWkeWebkit* control) {
  wkeWebView view = control ? control->GetWebView() : nullptr;
  if (!view) return;
  WkeEngineLoader::Api()->wkeOnNavigation(view, nullptr, nullptr);
  PageAddresses().erase(view);
}

bool BeginLoadWatch(IWatchedDialog* dialog, SOUI::SWkeWebkit* control, std::u16string_view address) {
  // Has to come first: emplace below does not overwrite, so an old entry for this window would
  // keep its earlier start tick.
  StopLoadWatch(dialog);
  wkeWebView view = control ? control->GetWebView() : nullptr;
  if (!view) return false;
  const WkeApi* api = WkeEngineLoader::Api();
  PageAddresses()[view] = std::u16string(address);
  api->wkeSetUserKeyValue(view, kLoadGenerationKey, reinterpret_cast<void*>(static_cast<uintptr_t>(NextGeneration())));
  control->timed_out_ = false;
  if (!IsWebAddress(address)) {
    // A non-web load ends with generation 0, because its results come from the control's own
    // callbacks and carry the control's address instead.
    api->wkeSetUserKeyValue(view, kLoadGenerationKey, nullptr);
    control->RestoreLoadCallbacks();
    // Still hooked for a non-web page, so that a link from it to a web address starts a watch.
    api->wkeOnNavigation(view, OnWatchedNavigation, dialog);
    control->watchdog_enabled_ = true;
    return true;
  }
  const pw::HWND hwnd = dialog->WatchWindow();
  LoadWatchMap().emplace(hwnd, LoadWatchEntry{dialog, control, pw::LayerTickCountMs(), true});
  if (pw::SetTimer(hwnd, kLoadWatchTimerId, kLoadWatchElapse, OnLoadWatchTimer) == 0) {
    StopLoadWatch(dialog);
    TraceWebDialog("load.timer_failed");
    return false;
  }
  api->wkeOnLoadingFinish(view, OnWatchedLoadFinished, dialog);
  // The fail callback is removed, which leaves a failed web load to the wall clock.
  api->wkeOnLoadUrlFail(view, nullptr, nullptr);
  api->wkeOnNavigation(view, OnWatchedNavigation, dialog);
  control->watchdog_enabled_ = false;
  return true;
}

// Searches by dialog rather than by window, and only compares the pointer, so it does not depend
// on WatchWindow.
void StopLoadWatch(const IWatchedDialog* dialog) {
  auto& map = LoadWatchMap();
  for (auto it = map.begin(); it != map.end();) {
    if (it->second.dialog != dialog) {
      ++it;
      continue;
    }
    pw::KillTimer(it->first, kLoadWatchTimerId);
    it = map.erase(it);
  }
}

bool IsLoadWatchActive(const IWatchedDialog* dialog) {
  auto it = LoadWatchMap().find(dialog->WatchWindow());
  return it != LoadWatchMap().end() && it->second.dialog == dialog;
}

bool IsCurrentLoadResult(const SOUI::SWkeWebkit* control, pw::LPARAM lparam) {
  // Accepts 0, and the control's own address as sent by its callbacks; any other value must equal
  // the view's present generation.
  if (lparam == 0 || lparam == reinterpret_cast<pw::LPARAM>(control)) return true;
  return control && control->GetWebView() && static_cast<uint64_t>(lparam) == GetLoadGeneration(control->GetWebView());
}

void TeardownWebView(IWatchedDialog* dialog) {
  if (!dialog) return;
  StopLoadWatch(dialog);
  SOUI::SWkeWebkit* control = dialog->WatchedControl();
  wkeWebView view = control ? control->GetWebView() : nullptr;
  if (!view) {
    TraceWebDialog("webview.teardown.skip.null");
    return;
  }
  TraceWebDialog("webview.teardown");
  const WkeApi* api = WkeEngineLoader::Api();
  // Callbacks go before the stop and the blank page, so neither can call back into the dialog or
  // put the address erased below back in the map.
  api->wkeOnNavigation(view, nullptr, nullptr);
  api->wkeOnLoadingFinish(view, nullptr, nullptr);
  api->wkeOnLoadUrlFail(view, nullptr, nullptr);
  api->wkeStopLoading(view);
  api->wkeOnPaintUpdated(view, nullptr, nullptr);
  api->wkeOnURLChanged(view, nullptr, nullptr);
  PageAddresses().erase(view);
  api->wkeLoadURLW(view, L"about:blank");
  TraceWebDialog("webview.teardown.done");
}

}  // namespace sarnovel::ui
