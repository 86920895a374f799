// One engine view: its loads (main frame, sub-frames, images), its page drawn into an ARGB
// image, its input and its page-to-program calls. UI thread only; every load callback runs from
// a task on the host's UI queue, never inside the call that started the load.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/web/call_parser.h"
#include "kit/web/page.h"
#include "kit/web/web_host.h"
#include "kit/web/wke.h"

struct wkeStringRecord {
  std::wstring text;
};

namespace kit_web {

class WebView;

// jsValue: 0 undefined, small constants, an inline integer, or a slot of the view's pool.
constexpr jsValue kNull = 1, kTrue = 2, kFalse = 3;
constexpr jsValue kSlotTag = jsValue{1} << 40;
constexpr jsValue kIntTag = jsValue{1} << 41;

// A value a page call sees or answers; lives in its view's pool until the next script.
struct JsSlot {
  enum Kind { kString, kInt } kind = kString;
  std::u32string text;
  int32_t number = 0;
  std::string utf8;
  std::wstring wide;
};

struct ExecState {
  WebView* view = nullptr;
  std::vector<jsValue> args;
  std::deque<std::string> temp_utf8;
  std::deque<std::wstring> temp_wide;
};

// Process-wide engine state, UI thread only.
struct Engine {
  IWebHost* host = nullptr;
  int dpi_percent = 100;
  std::string local_root;  // the program folder: the only place local pages are read from
  bool initialized = false;
  struct Bound {
    wkeJsNativeFunction with_param = nullptr;
    jsNativeFunction plain = nullptr;
    void* param = nullptr;
  };
  std::map<std::string, Bound> functions;
  SOUI::CAutoRefPtr<SOUI::IRenderFactory> factory;
  static Engine& Get();
  SOUI::IRenderFactory* Factory();
};

class WebView {
 public:
  struct Frame {
    bool main = false;
    std::string url;
    PageDoc doc;
    PageLayout layout;
    std::vector<SOUI::CAutoRefPtr<SOUI::IBitmap>> images;
    std::vector<std::unique_ptr<Frame>> children;  // iframes, in box order
  };
  template <typename F>
  struct Hook {
    F fn = nullptr;
    void* param = nullptr;
  };

  WebView();
  ~WebView();
  static WebView* From(wkeWebView view) { return reinterpret_cast<WebView*>(view); }
  wkeWebView handle() { return reinterpret_cast<wkeWebView>(this); }

  // Loading.
  void LoadUrl(const std::string& url);
  void LoadHtml(const std::string& html);
  void Stop();
  bool succeeded() const { return succeeded_; }

  // Drawing.
  void Resize(int width, int height);
  SIZE ContentSize() const;
  const wkeViewImage* Image() const { return &image_; }
  void SetPageStyle(const std::string& style);
  void SetBackground(uint32_t argb) { background_ = argb; }
  void SetTransparent(bool on) { transparent_ = on; }

  // Input; answers whether the page used it.
  bool MouseEvent(unsigned message, int x, int y);
  bool Wheel(int delta);
  bool KeyDown(unsigned key);
  int CursorType() const { return hover_action_ >= 0 ? 2 : 0; }

  // Calls.
  jsValue RunScript(std::u32string_view text);
  // The latest scripts, oldest first (a bounded number).
  const std::deque<std::string>& script_log() const { return script_log_; }
  const JsSlot* Slot(jsValue value) const;
  jsValue AddSlot(JsSlot slot);

  const wkeTempCallbackInfo* CallbackInfo() const { return in_callback_ ? &info_ : nullptr; }
  bool IsMainFrame(wkeWebFrameHandle frame) const { return frame == &main_; }

  Hook<wkeLoadingFinishCallback> on_finish;
  Hook<wkeLoadUrlFailCallback> on_fail;
  Hook<wkeLoadUrlBeginCallback> on_begin;
  Hook<wkeLoadUrlEndCallback> on_end;
  Hook<wkeCreateViewCallback> on_create_view;
  Hook<wkePaintUpdatedCallback> on_paint;
  Hook<wkeURLChangedCallback> on_url_changed;
  Hook<wkeNavigationCallback> on_navigation;
  std::map<std::string, void*> user_values;
  std::wstring cookie_path;
  std::wstring storage_path;
  void* window = nullptr;

 private:
  struct Job {
    std::string url;
    uint64_t fetch_id = 0;
  };
  // May take the result's body.
  using Done = std::function<void(FetchResult&)>;

  void Post(std::function<void()> task);
  // `local_ok`: the page that asks may read local files (the program's own call or page).
  void Navigate(const std::string& url, wkeNavigationType type, int hops, bool local_ok);
  void Request(Frame* frame, const std::string& url, bool local_ok, Done done);
  // False for a local address asked for by a page from the network.
  bool MayOpen(const std::string& url) const;
  // Reads the page on the view's reader thread; Commit follows as a UI task.
  void CommitMain(const std::string& url, std::string body);
  void Commit(const std::string& url, PageDoc doc);
  void LoadSubresources(Frame* frame);
  void FrameDone(Frame* frame, wkeLoadingResult result, const std::string& reason);
  void FinishMain(wkeLoadingResult result, const std::string& reason);
  void StartLoad(std::function<void()> first_step);
  void Relayout();
  void Repaint();
  void Activate(int action);
  bool NamesBound(const Call& call) const;
  jsValue Evaluate(const Call& call);
  // Keeps the newest kScriptLogLines scripts, each cut to kScriptLogLineBytes.
  void Record(std::string line);
  static constexpr size_t kScriptLogLines = 64;
  static constexpr size_t kScriptLogLineBytes = 4096;
  // Runs `fn` as a callback: wkeGetTempCallbackInfo answers for `frame` and `url` meanwhile.
  template <typename Fn>
  void AsCallback(Frame* frame, const std::string& url, Fn&& fn);

  Frame main_;
  std::thread reader_;  // the last page read off the UI thread; joined before the next and at the end
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  uint64_t generation_ = 0;
  bool loading_ = false;
  bool succeeded_ = false;
  int pending_frames_ = 0;
  std::vector<std::unique_ptr<Job>> jobs_;
  std::string page_style_;
  wkeTempCallbackInfo info_{};
  int in_callback_ = 0;
  std::string info_url_;

  int width_ = 0;
  int height_ = 0;
  int scroll_y_ = 0;
  int hover_action_ = -1;
  int pressed_action_ = -1;
  int focus_action_ = -1;
  uint32_t background_ = 0;
  bool transparent_ = false;
  SOUI::CAutoRefPtr<SOUI::IRenderTarget> target_;
  wkeViewImage image_{0, 0, nullptr};
  bool paint_posted_ = false;

  std::deque<JsSlot> slots_;
  int script_depth_ = 0;
  std::deque<std::string> script_log_;
};

// "file:///a/b.html" -> "/a/b.html" (percent escapes decoded); empty for other addresses.
std::string FilePathOf(const std::string& url);
std::string ResolveUrl(const std::string& base, const std::string& ref);

}  // namespace kit_web
