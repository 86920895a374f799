/*
 * Takes a page from an address or HTML text to pixels and tells the program of each stage through
 * hooks. An address goes through StartLoad, Navigate and Request to CommitMain, where HTML text
 * joins it; a reader thread parses, then Commit, the subresources and FinishMain follow on the UI
 * thread. A generation number, raised when a load starts or stops, makes older tasks do nothing,
 * and the alive_ token does the same once the view is gone. Hooks may start or stop loads, so the
 * generation is compared after a hook before the load goes on.
 */
#include "kit/web/web_view.h"

#include <algorithm>
#include <system_error>

#include "kit/web/local_read.h"
#include "kit/web/wke_text.h"

namespace kit_web {
namespace {

// Hops count from 0 and a redirect is followed while hops is below this, so five are followed and
// the sixth fails the load.
constexpr int kMaxRedirects = 5;

// Only `text` is lowered, so `prefix` must be given in lower case.
bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

bool IsWeb(const std::string& url) { return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://"); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Looks at the scheme alone, so a form such as file:/a still meets the local-file rules even
// though FilePathOf finds no path in it.
bool IsFile(const std::string& url) { return StartsWithNoCase(url, "file:"); }

// A page the program gave (its own file or HTML) may use local files; a page from the network
// never does.
bool IsLocalPage(const std::string& url) { return IsFile(url) || url == "about:blank"; }

wkeStringRecord MakeString(const std::string& utf8) { return wkeStringRecord{ToWide(FromUtf8(utf8))}; }

}  // namespace

Engine& Engine::Get() {
  static Engine engine;
  return engine;
}

SOUI::IRenderFactory* Engine::Factory() {
  if (!factory) {
    factory = SOUI::CreateRenderFactory();
    auto decoder = SOUI::CreateImgDecoderFactory();
    factory->SetImgDecoderFactory(decoder.get());
  }
  return factory.get();
}

std::string FilePathOf(const std::string& url) {
  if (!StartsWithNoCase(url, "file://")) return {};
  std::string rest = url.substr(7);
  if (rest.empty() || rest[0] != '/') return {};  // only local files, no host part
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '?' || rest[i] == '#') break;
    // The end test above sees the raw character, so an escaped %3F becomes a '?' in the file name
    // and does not end the path. A '%' without two hex digits after it is kept as it stands.
    if (rest[i] == '%' && i + 2 < rest.size() && HexDigit(rest[i + 1]) >= 0 && HexDigit(rest[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(rest[i + 1]) * 16 + HexDigit(rest[i + 2])));
      i += 2;
    } else {
      out.push_back(rest[i]);
    }
  }
  return out;
}

std::string ResolveUrl(const std::string& base, const std::string& ref) {
  size_t colon = ref.find(':');
  // A ref with its own scheme is already absolute. In "a/b:c" the slash before the colon fails the
  // test, so that stays a relative path.
  if (colon != std::string::npos && colon > 0 &&
      std::all_of(ref.begin(), ref.begin() + static_cast<long>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-';
      }))
    return ref;
  size_t scheme_end = base.find("://");
  // A base such as about:blank has nothing to resolve against, so a relative ref comes back
  // unchanged and Request later reports it as unsupported.
  if (scheme_end == std::string::npos) return ref;
  if (ref.rfind("//", 0) == 0) return base.substr(0, scheme_end + 1) + ref;
  size_t path_start = base.find('/', scheme_end + 3);
  std::string origin = path_start == std::string::npos ? base : base.substr(0, path_start);
  if (!ref.empty() && ref[0] == '/') return origin + ref;
  std::string path = path_start == std::string::npos ? "/" : base.substr(path_start);
  // The query goes before the last slash is looked for, or a slash inside the query would be taken
  // for the end of the directory.
  path = path.substr(0, path.find_first_of("?#"));
  path = path.substr(0, path.rfind('/') + 1);
  return origin + path + ref;
}

WebView::WebView() { main_.main = true; }

WebView::~WebView() {
  // Destroying a std::thread that is still joinable ends the process, so the reader is waited for
  // first.
  if (reader_.joinable()) reader_.join();
  ++generation_;
  if (IWebHost* host = Engine::Get().host)
    for (const auto& job : jobs_)
      if (job->fetch_id != 0) host->CancelFetch(job->fetch_id);
}

// `task` usually holds a bare `this`. The weak token is tested on the UI thread, where the view
// also lives and dies, so the view cannot go away between the test and the run.
void WebView::Post(std::function<void()> task) {
  IWebHost* host = Engine::Get().host;
  if (host == nullptr) return;
  std::weak_ptr<int> alive = alive_;
  host->PostToUi([alive, task = std::move(task)] {
    if (alive.lock()) task();
  });
}

// Callbacks can nest, so the outer one's info is saved and put back afterwards.
template <typename Fn>
void WebView::AsCallback(Frame* frame, const std::string& url, Fn&& fn) {
  wkeTempCallbackInfo saved = info_;
  std::string saved_url = info_url_;
  info_url_ = url;
  info_ = wkeTempCallbackInfo{};
  info_.size = sizeof(wkeTempCallbackInfo);
  info_.frame = frame;
  info_.url = info_url_.c_str();
  info_.method = "GET";
  ++in_callback_;
  fn();
  --in_callback_;
  info_ = saved;
  info_url_ = std::move(saved_url);
  // info_.url pointed into the old info_url_ buffer, and moving the string back may have changed
  // its address, so an outer callback needs the pointer set again.
  if (in_callback_ > 0) info_.url = info_url_.c_str();
}

void WebView::StartLoad(std::function<void()> first_step) {
  if (IWebHost* host = Engine::Get().host)
    for (const auto& job : jobs_)
      if (job->fetch_id != 0) host->CancelFetch(job->fetch_id);
  // Completions hold bare Job pointers. Dropping the jobs is sound because the new generation
  // keeps those completions from running.
  jobs_.clear();
  const uint64_t gen = ++generation_;
  loading_ = true;
  succeeded_ = false;
  pending_frames_ = 0;
  // Posted and not called, so that no hook runs inside the program's own load call.
  Post([this, gen, step = std::move(first_step)] {
    if (gen == generation_) step();
  });
}

void WebView::LoadUrl(const std::string& url) {
  StartLoad([this, url] { Navigate(url, WKE_NAVIGATION_TYPE_OTHER, 0, true); });
}

bool WebView::MayOpen(const std::string& url) const { return !IsFile(url) || IsLocalPage(main_.url); }

void WebView::LoadHtml(const std::string& html) {
  StartLoad([this, html] { CommitMain("about:blank", html); });
}

// With no load running there is nothing to cancel and no finish is reported. If a new load starts
// before the posted task runs, the cancelled finish is dropped.
void WebView::Stop() {
  if (!loading_) return;
  if (IWebHost* host = Engine::Get().host)
    for (const auto& job : jobs_)
      if (job->fetch_id != 0) host->CancelFetch(job->fetch_id);
  jobs_.clear();
  const uint64_t gen = ++generation_;
  loading_ = false;
  succeeded_ = false;
  // The cancelled finish comes as a callback of its own, after this call.
  Post([this, gen] {
    if (gen != generation_) return;
    wkeStringRecord url = MakeString(main_.url);
    wkeStringRecord reason = MakeString("cancelled");
    if (on_finish.fn)
      AsCallback(&main_, main_.url,
                 [&] { on_finish.fn(handle(), on_finish.param, &url, WKE_LOADING_CANCELED, &reason); });
  });
}

// Runs again for each redirect hop, so the navigation hook can also veto a redirect target.
void WebView::Navigate(const std::string& url, wkeNavigationType type, int hops, bool local_ok) {
  if (on_navigation.fn) {
    wkeStringRecord text = MakeString(url);
    bool go = true;
    const uint64_t gen = generation_;
    AsCallback(&main_, url, [&] { go = on_navigation.fn(handle(), on_navigation.param, type, &text) != 0; });
    if (gen != generation_) return;  // the callback started another load or stopped this one
    if (!go) {
      // A vetoed navigation never starts: the view keeps its page and reports no result.
      loading_ = false;
      return;
    }
  }
  Request(&main_, url, local_ok, [this, url, hops](FetchResult& r) {
    // A 3xx reply without a Location is not a redirect; it falls through to the failure at the end
    // with its status as the reason.
    if (r.status >= 300 && r.status < 400 && !r.location.empty()) {
      std::string next = ResolveUrl(url, r.location);
      // Only http(s) targets are followed, and with local_ok false, so a server cannot redirect
      // the view to a local file.
      if (hops < kMaxRedirects && IsWeb(next)) {
        Navigate(next, WKE_NAVIGATION_TYPE_OTHER, hops + 1, false);
        return;
      }
      FinishMain(WKE_LOADING_FAILED,
                 hops < kMaxRedirects ? "redirect to an address that is not http(s)" : "too many redirects");
      return;
    }
    if (r.status >= 200 && r.status < 300) {
      CommitMain(url, std::move(r.body));
      return;
    }
    FinishMain(WKE_LOADING_FAILED, r.error.empty() ? "HTTP status " + std::to_string(r.status) : r.error);
  });
}

void WebView::Request(Frame* frame, const std::string& url, bool local_ok, Done done) {
  // Jobs are held by pointer so that the address given to the hooks and to `complete` stays valid
  // while jobs_ grows.
  jobs_.push_back(std::make_unique<Job>());
  Job* job = jobs_.back().get();
  job->url = url;
  const uint64_t gen = generation_;
  if (on_begin.fn) {
    // The answer is read but the engine always loads the request itself.
    AsCallback(frame, url, [&] { on_begin.fn(handle(), on_begin.param, url.c_str(), job); });
    if (gen != generation_) return;
  }
  // The request's own hook comes first and `done` last, because `done` may move the body away or
  // start the next request. Status 0 and 400 upwards go to on_fail; the rest, redirects included,
  // go to on_end.
  auto complete = [this, frame, job, url, done = std::move(done)](FetchResult r) {
    // Cleared so that a later Stop, StartLoad or destructor does not cancel a fetch that has
    // ended.
    job->fetch_id = 0;
    if (r.status >= 400 || r.status == 0) {
      if (on_fail.fn) {
        const uint64_t g = generation_;
        AsCallback(frame, url, [&] { on_fail.fn(handle(), on_fail.param, url.c_str(), job); });
        if (g != generation_) return;
      }
    } else if (on_end.fn) {
      const uint64_t g = generation_;
      AsCallback(frame, url, [&] {
        on_end.fn(handle(), on_end.param, url.c_str(), job, const_cast<char*>(r.body.data()),
                  static_cast<int>(r.body.size()));
      });
      if (g != generation_) return;
    }
    done(r);
  };
  if (IsWeb(url)) {
    IWebHost* host = Engine::Get().host;
    if (host == nullptr) {
      complete(FetchResult{0, {}, {}, "no fetcher installed"});
      return;
    }
    std::weak_ptr<int> alive = alive_;
    job->fetch_id =
        host->Fetch(url, ToUtf8(FromWide(cookie_path.c_str())), [this, host, alive, gen, complete](FetchResult r) {
          // The result is replaced by one with status 0, which sends it down the on_fail path. A
          // body of exactly the limit is kept.
          if (r.body.size() > kMaxResourceBytes) r = FetchResult{0, {}, {}, "the reply is too large"};
          host->PostToUi([this, alive, gen, complete, r = std::move(r)]() mutable {
            if (alive.lock() && gen == generation_) complete(std::move(r));
          });
        });
    return;
  }
  // Status starts at 0, so a branch that sets only `error` counts as a failure. Addresses that are
  // not http(s) complete before Request returns.
  FetchResult r;
  if (IsFile(url)) {
    const std::string path = FilePathOf(url);
    if (!local_ok) {
      r.error = "a page from the network reads no local file";
    } else if (path.empty()) {
      r.error = "not a local file address";
    } else {
      r = ReadLocalFile(path, Engine::Get().local_root);
    }
  } else if (url == "about:blank") {
    r.status = 200;
  } else {
    r.error = "unsupported address";
  }
  complete(std::move(r));
}

void WebView::CommitMain(const std::string& url, std::string body) {
  IWebHost* host = Engine::Get().host;
  // Assigning to a thread that is still joinable ends the process. The wait is on the UI thread,
  // but only until the earlier parse ends.
  if (reader_.joinable()) reader_.join();
  const uint64_t gen = generation_;
  std::weak_ptr<int> alive = alive_;
  // A big page is read without holding the UI thread; its bytes go once read.
  try {
    reader_ = std::thread([this, host, alive, gen, url, body = std::move(body)]() mutable {
      // Shared because std::function needs a callable that can be copied; the page is then moved
      // out in the UI task without a copy.
      auto doc = std::make_shared<PageDoc>(ParsePage(body));
      std::string().swap(body);
      host->PostToUi([this, alive, gen, url, doc] {
        if (alive.lock() && gen == generation_) Commit(url, std::move(*doc));
      });
    });
  } catch (const std::system_error&) {
    Commit(url, ParsePage(body));  // no thread to be had: read it here
  }
}

void WebView::Commit(const std::string& url, PageDoc doc) {
  main_.url = url;
  main_.layout = PageLayout();  // its texts point into the page it was laid from
  main_.doc = std::move(doc);
  // A style set by the program outlives the page it was set on, so it is applied again to each new
  // one.
  if (!page_style_.empty()) ApplyBodyStyle(page_style_, &main_.doc);
  main_.children.clear();
  main_.images.clear();
  scroll_y_ = 0;
  // These index the old page's actions; left alone, Enter could activate an unrelated link of the
  // new page.
  hover_action_ = pressed_action_ = focus_action_ = -1;
  if (on_url_changed.fn && url != "about:blank") {
    wkeStringRecord text = MakeString(url);
    const uint64_t gen = generation_;
    AsCallback(&main_, url, [&] { on_url_changed.fn(handle(), on_url_changed.param, &text); });
    if (gen != generation_) return;
  }
  LoadSubresources(&main_);
}

void WebView::LoadSubresources(Frame* frame) {
  const uint64_t gen = generation_;
  // The main frame holds one count of its own while it starts its iframes, so an iframe that
  // completes at once does not finish the page early.
  if (frame->main) ++pending_frames_;
  const bool local_ok = IsLocalPage(frame->url);
  // One slot for each block, null where there is no picture. It must be full size before the loop,
  // since a picture's completion writes its slot inside Request.
  frame->images.assign(frame->doc.blocks.size(), nullptr);
  for (size_t i = 0; i < frame->doc.blocks.size(); ++i) {
    const Block& block = frame->doc.blocks[i];
    if (block.src.empty()) continue;
    std::string url = ResolveUrl(frame->url, block.src);
    if (block.kind == BlockKind::kImg) {
      // Pictures come from local files only, so only the program's own pages have any.
      if (FilePathOf(url).empty() || !local_ok) continue;
      // Pictures are not counted in pending_frames_, because a local read is over when Request
      // returns. A failed one leaves its slot null and does not fail the page.
      Request(frame, url, true, [frame, i](const FetchResult& r) {
        if (r.status == 200) frame->images[i] = Engine::Get().Factory()->LoadBitmap(r.body);
      });
      if (gen != generation_) return;
    } else if (block.kind == BlockKind::kIframe && frame->main) {
      // Only the main frame makes children, so an iframe inside an iframe is not loaded.
      frame->children.push_back(std::make_unique<Frame>());
      Frame* child = frame->children.back().get();
      child->url = url;
      ++pending_frames_;
      Request(child, url, local_ok, [this, child](const FetchResult& r) {
        if (r.status >= 200 && r.status < 300) {
          child->layout = PageLayout();
          child->doc = ParsePage(r.body);
          LoadSubresources(child);
          FrameDone(child, WKE_LOADING_SUCCEEDED, {});
        } else {
          FrameDone(child, WKE_LOADING_FAILED, r.error.empty() ? "HTTP status " + std::to_string(r.status) : r.error);
        }
      });
      if (gen != generation_) return;
    }
  }
  // With two iframes the count reaches 3. If both completed at once it is now 1 and the page
  // finishes here; if both are still loading it drops to 2 and the last FrameDone finishes the
  // page.
  if (frame->main && --pending_frames_ == 0) FinishMain(WKE_LOADING_SUCCEEDED, {});
}

void WebView::FrameDone(Frame* frame, wkeLoadingResult result, const std::string& reason) {
  const uint64_t gen = generation_;
  if (on_finish.fn) {
    wkeStringRecord url = MakeString(frame->url);
    wkeStringRecord why = MakeString(reason);
    AsCallback(frame, frame->url, [&] { on_finish.fn(handle(), on_finish.param, &url, result, &why); });
    if (gen != generation_) return;
  }
  // A failed iframe is counted off like a loaded one, so the page itself still finishes as
  // succeeded.
  if (--pending_frames_ == 0) FinishMain(WKE_LOADING_SUCCEEDED, {});
}

void WebView::FinishMain(wkeLoadingResult result, const std::string& reason) {
  loading_ = false;
  succeeded_ = result == WKE_LOADING_SUCCEEDED;
  jobs_.clear();
  // Laid out before the hook, so a ContentSize call made from it sees the new page. A failed load
  // never reached Commit, so the old page stays and its address is the one reported.
  if (succeeded_) Relayout();
  if (on_finish.fn) {
    wkeStringRecord url = MakeString(main_.url);
    wkeStringRecord why = MakeString(reason);
    AsCallback(&main_, main_.url, [&] { on_finish.fn(handle(), on_finish.param, &url, result, &why); });
  }
}

SIZE WebView::ContentSize() const {
  const int dpi = Engine::Get().dpi_percent;
  SIZE laid = main_.layout.LaidSize();
  // A styled size is in page units: 300 at 150 percent gives 450. Zero means not set, and the laid
  // size is already in device pixels.
  return SIZE{main_.doc.style_width ? main_.doc.style_width * dpi / 100 : laid.cx,
              main_.doc.style_height ? main_.doc.style_height * dpi / 100 : laid.cy};
}

void WebView::SetPageStyle(const std::string& style) {
  page_style_ = style;
  // Reset first, so that a side the new style leaves out falls back to the laid size.
  main_.doc.style_width = main_.doc.style_height = 0;
  ApplyBodyStyle(style, &main_.doc);
  Relayout();
}

void WebView::Resize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  target_ = nullptr;
  Relayout();
}

void WebView::Relayout() {
  const int dpi = Engine::Get().dpi_percent;
  SOUI::IRenderFactory* factory = Engine::Get().Factory();
  // Before the view has a width, 800 page units stand in (1200 pixels at 150 percent), so that the
  // content can be measured.
  main_.layout.Lay(main_.doc, width_ > 0 ? width_ : 800 * dpi / 100, dpi, factory, main_.images);
  size_t child = 0;
  for (const PlacedBox& box : main_.layout.boxes()) {
    if (main_.doc.blocks[box.block].kind != BlockKind::kIframe || child >= main_.children.size()) continue;
    Frame* f = main_.children[child++].get();
    // A child is laid to the width of its box, so the main layout has to come first.
    f->layout.Lay(f->doc, box.rect.right - box.rect.left, dpi, factory, f->images);
  }
  Repaint();
}

void WebView::Repaint() {
  if (width_ <= 0 || height_ <= 0) {
    image_ = wkeViewImage{0, 0, nullptr};
    return;
  }
  if (!target_) target_ = Engine::Get().Factory()->CreateRenderTarget(width_, height_);
  RECT all{0, 0, width_, height_};
  // An opaque view forces the alpha byte: 0x00FFFFFF becomes 0xFFFFFFFF.
  const uint32_t bg = transparent_ ? background_ : (background_ | 0xFF000000u);
  target_->ClearRect(all, SOUI::RGBA(static_cast<SOUI::BYTE>(bg >> 16), static_cast<SOUI::BYTE>(bg >> 8),
                                     static_cast<SOUI::BYTE>(bg), static_cast<SOUI::BYTE>(bg >> 24)));
  main_.layout.Paint(target_.get(), POINT{0, -scroll_y_});
  size_t child = 0;
  for (const PlacedBox& box : main_.layout.boxes()) {
    if (main_.doc.blocks[box.block].kind != BlockKind::kIframe || child >= main_.children.size()) continue;
    RECT r{box.rect.left, box.rect.top - scroll_y_, box.rect.right, box.rect.bottom - scroll_y_};
    // Keeps a sub-page taller than its box from drawing over the main page.
    target_->PushClipRect(r);
    main_.children[child++]->layout.Paint(target_.get(), POINT{r.left, r.top});
    target_->PopClip();
  }
  SOUI::IBitmap* bmp = target_->GetCurrentBitmap();
  image_ = wkeViewImage{bmp->Width(), bmp->Height(), bmp->GetPixelBits()};
  // Several repaints before the task runs share one on_paint. The flag is cleared before the hook
  // is called, so a repaint made inside the hook posts again.
  if (paint_posted_ || !on_paint.fn) return;
  paint_posted_ = true;
  Post([this] {
    paint_posted_ = false;
    if (on_paint.fn)
      AsCallback(&main_, main_.url, [&] {
        on_paint.fn(handle(), on_paint.param, const_cast<wkeViewImage*>(&image_), 0, 0, width_, height_);
      });
  });
}

}  // namespace kit_web
