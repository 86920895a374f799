// The web-view control "wkeWebkit": one engine view inside a kit window. It loads its "url"
// when created, draws the view's image (through the style's "alpha"), forwards input, and
// reports loads through the event "on_wkenotify" and, for load results, message 1158 posted to
// its host window. A watchdog counts animation frames and gives up on a load after 31 seconds.
// Without a loaded engine the control's creation fails and nothing calls into the engine. UI
// thread only.
#pragma once

#include <cstdint>

#include "kit/web/wke.h"
#include "kit/window/swindow.h"

namespace SOUI {

struct EventWkeNotify : EventArgs {
  static constexpr int kEventId = 32071414;
  static constexpr const char16_t* kEventName = u"on_wkenotify";
  explicit EventWkeNotify(SWindow* sender) : EventArgs(sender, kEventId) {}
  int nCode = 0;
  const char* url = nullptr;  // code 3 only; the engine's text, valid during the event
  wkeNetJob job = nullptr;    // code 3 only
};

class SWkeWebkit : public SWindow, public ITimelineHandler {
  SOUI_CLASS_NAME_EX(SWkeWebkit, SWindow, u"wkeWebkit", Window)
 public:
  static constexpr UINT kLoadResultMessage = 1158;  // WM_USER + 134
  static constexpr int kLoaded = 0, kFailed = -9999, kTimedOut = -9998;
  static constexpr uint64_t kWatchdogMs = 31000;
  static constexpr int kFrameMs = 10;

  SWkeWebkit();
  ~SWkeWebkit() override;

  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  SIZE GetDesiredSize(int width_hint, int height_hint) override;
  void OnNextFrame() override;

  void LoadUrl();
  void LoadHtml();
  void LoadFile();
  void SetUrl(std::u16string_view url) { SetAttribute(u"url", url); }
  void SetHtml(std::u16string_view html) { SetAttribute(u"html", html); }
  void SetFile(std::u16string_view path) { SetAttribute(u"file", path); }
  SStringW GetUrl() const { return url_; }
  wkeWebView GetWebView() const { return view_; }
  SIZE GetContentSize() const;
  void SetCaptionHeight(int px) { caption_height_ = px; }
  void EnableWatchdog(bool on) { watchdog_enabled_ = on; }
  void ResetWatchdog() {
    watchdog_ticks_ = 0;
    watchdog_armed_ = false;
  }
  void ArmWatchdog();
  void AttachHost();
  void DetachHost();
  void PostNotify(int code);
  // Hooks the load finish and failure callbacks back to the control after a load watch took them.
  void RestoreLoadCallbacks();
  void FireNotify(int code, const char* url = nullptr, wkeNetJob job = nullptr);
  // Sets the system cursor the page asks for; answers handled.
  bool OnSetCursor();
  // Engine pixels per control pixel.
  float ViewRatio() const;
  // A host-client point in view (engine) pixels.
  POINT ToViewPoint(int x, int y) const;
  int corner() const { return corner_; }
  const SStringW& round_style() const { return round_; }

  // Read and set by the web dialogs and their load watch.
  bool watchdog_enabled_ = true;
  uint64_t watchdog_ticks_ = 0;
  bool watchdog_armed_ = false;
  bool timed_out_ = false;

 protected:
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void OnPaint(IRenderTarget* rt) override;
  void OnInitFinished(pugi::xml_node node) override;
  void OnChildrenLaidOut() override;

 private:
  LRESULT OnCreate();
  void OnDestroy();
  bool ForwardMouse(UINT msg, WPARAM wparam, LPARAM lparam);
  void OnLoadResult(bool failed);

  static void OnLoadingFinishCb(wkeWebView, void*, const wkeString, wkeLoadingResult, const wkeString);
  static void OnLoadUrlFailCb(wkeWebView, void*, const char*, wkeNetJob);
  static wkeWebView OnCreateViewCb(wkeWebView, void*, wkeNavigationType, const wkeString, const void*);
  static void OnPaintUpdatedCb(wkeWebView, void*, const wkeDC, int, int, int, int);
  static int OnLoadUrlBeginCb(wkeWebView, void*, const char*, wkeNetJob);
  static void OnLoadUrlEndCb(wkeWebView, void*, const char*, wkeNetJob, void*, int);
  static void OnURLChangedCb(wkeWebView, void*, const wkeString);

  wkeWebView view_ = nullptr;
  SStringW url_, html_, file_;
  bool change_load_ = false;
  int corner_ = 0;
  SStringW round_;
  bool dragging_ = false;
  int caption_height_ = 40;
  BYTE alpha_ = 0xFF;  // "alpha"

  ISwndContainer* timeline_host_ = nullptr;
  bool destroyed_ = false;
};

}  // namespace SOUI
