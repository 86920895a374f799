// How the outcome of each page load of a web dialog reaches the dialog, and that a dialog never
// acts on the outcome of a load that has since been replaced.
//
// Every load gets a generation, kept on the engine view; the results the watch posts (message
// 1158: wParam the code, lParam the generation) are dropped by the dialog once the view has
// moved on. A web (http/https) address is watched by wall clock: a 250 ms timer gives up after
// 31 s and only a successful main-frame finish counts; any other address is left to the
// control's own callbacks and watchdog. A closing set lets callbacks, timers and commands skip
// a dialog on its way out. UI thread only, apart from the closing set's own lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/web/wke.h"
#include "platform/win/win_types.h"

namespace SOUI {
class SWkeWebkit;
}

namespace sarnovel::ui {

inline constexpr sarnovel::platform::UINT_PTR kLoadWatchTimerId = 0x534E4C44;
inline constexpr sarnovel::platform::UINT kLoadWatchElapse = 250;
inline constexpr uint64_t kLoadWatchLimitMs = 31000;
inline constexpr char kLoadGenerationKey[] = "Sarnovel.LoadGeneration";

// What the watch needs of a dialog; the object's address is its identity.
class IWatchedDialog {
 public:
  virtual ~IWatchedDialog() = default;
  virtual sarnovel::platform::HWND WatchWindow() const = 0;
  virtual SOUI::SWkeWebkit* WatchedControl() const = 0;
};

// Appends "hh:mm:ss.mmm text" to "sarnovel_wke_close.log" in the program folder, else in the
// per-user logs folder; the file moves to ".1" before it would pass 1 MiB. Never fails loudly.
void TraceWebDialog(std::string_view text);

bool MarkClosing(const IWatchedDialog* dialog);
bool IsClosing(const IWatchedDialog* dialog);
void UnmarkClosing(const IWatchedDialog* dialog);

bool IsWebAddress(std::u16string_view address);
uint64_t GetLoadGeneration(wkeWebView view);

bool BeginLoadWatch(IWatchedDialog* dialog, SOUI::SWkeWebkit* control, std::u16string_view address);
void StopLoadWatch(const IWatchedDialog* dialog);
bool IsLoadWatchActive(const IWatchedDialog* dialog);
bool IsCurrentLoadResult(const SOUI::SWkeWebkit* control, sarnovel::platform::LPARAM lparam);
void TeardownWebView(IWatchedDialog* dialog);

// The last main-frame address a watched view navigated to (the page its calls come from);
// empty for a view the watch has not seen.
std::u16string CurrentPageAddress(wkeWebView view);

// For a dialog without a load watch: the page its view shows now, and each main-frame address
// it navigates to after (what CurrentPageAddress gives); forgotten with the view's entry.
void FollowPageAddress(SOUI::SWkeWebkit* control, std::u16string_view address);
void ForgetPageAddress(SOUI::SWkeWebkit* control);

// The load generation that follows `previous`: never 0, so one after the largest.
uint64_t NextLoadGeneration(uint64_t previous);

}  // namespace sarnovel::ui
