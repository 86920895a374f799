/*
 * Implements skins of three sorts: built-in shapes drawn from lines and fills, a scrollbar cut
 * from a nine-patch image, and frame sequences taken from a horizontal strip or a decoded
 * animation. A strip is sliced on first need by Frames, while SSkinGif decodes as soon as its
 * source is set and passes the result to SetFrames; both fill the same frames_ and delays_, from
 * which drawing and timing are served. For the checkbox and the scrollbars a state number packs
 * two values, as group * 4 + visual state.
 */
#include "kit/skin/more_skins.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <map>
#include <memory>

#include "kit/core/kit_log.h"
#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/render/image_loader.h"
#include "kit/render/render_impl.h"
#include "kit/res/res_provider.h"
#include "platform/os/mutex.h"

namespace SOUI {
namespace {

// One number sets all four sides, "2,3" gives left and right 2 with top and bottom 3, and four
// numbers run left, top, right, bottom. Any other count, a negative number or a part that is not a
// number rejects the whole value.
std::optional<RECT> ParseMargin(std::u16string_view value) {
  std::vector<int> v;
  for (auto part : Split(value, u',')) {
    auto n = ParseInt(TrimBlanks(part));
    if (!n || *n < 0) return std::nullopt;
    v.push_back(*n);
  }
  if (v.size() == 1) return RECT{v[0], v[0], v[0], v[0]};
  if (v.size() == 2) return RECT{v[0], v[1], v[0], v[1]};
  if (v.size() == 4) return RECT{v[0], v[1], v[2], v[3]};
  return std::nullopt;
}

bool SetSrc(SLazyImage& image, std::u16string_view value) {
  if (image.SetSrc(value)) return true;
  KitLog("skin image \"" + U8(value) + "\" does not load");
  return false;
}

// Image descriptors in a GIF's block stream: the frame count gdk-pixbuf does not report.
int CountGifFrames(std::string_view b) {
  // The cast matters where char is signed: a byte of 0x80 or more would otherwise turn into a huge
  // offset.
  auto at = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  // 13 bytes are the signature plus the logical screen descriptor. Data that is not a GIF counts
  // as 0 frames.
  if (b.size() < 13 || (b.substr(0, 6) != "GIF87a" && b.substr(0, 6) != "GIF89a")) return 0;
  size_t p = 13;
  // The low three bits n mean a colour table of 2^(n+1) entries of three bytes, so n = 7 skips 3
  // << 8 = 768 bytes.
  if (at(10) & 0x80) p += 3u << ((at(10) & 7) + 1);
  // Each sub-block is a length byte and that many data bytes, and a zero length ends the chain. In
  // a cut-off file p may run past the end, so every read has to be preceded by a bounds check.
  auto skip_sub_blocks = [&]() {
    while (p < b.size() && at(p) != 0) p += at(p) + 1u;
    ++p;
  };
  int frames = 0;
  while (p < b.size()) {
    const unsigned char tag = at(p);
    if (tag == 0x3B) break;
    if (tag == 0x21) {
      p += 2;
      skip_sub_blocks();
    } else if (tag == 0x2C) {
      // The image descriptor takes 10 bytes with its tag, the last being the flags that announce a
      // local colour table.
      if (p + 10 > b.size()) break;
      const unsigned char flags = at(p + 9);
      p += 10;
      if (flags & 0x80) p += 3u << ((flags & 7) + 1);
      ++p;  // LZW minimum code size
      skip_sub_blocks();
      ++frames;
    } else {
      // An unknown block type has no known length, so the walk stops and keeps the count reached
      // so far.
      break;
    }
  }
  return frames;
}

// --- built-in system drawings

enum class SysKind {
  Check,
  TreeToggle,
  MenuCheck,
  MenuArrow,
  MenuSep,
  Border,
  Close,
  Max,
  Restore,
  Min,
  ProgBk,
  ProgBar,
  VScroll
};

constexpr COLORREF kAccent = RGBA(0x1E, 0x6F, 0xFF, 0xFF);
constexpr COLORREF kGlyph = RGBA(0x4B, 0x55, 0x63, 0xFF);
constexpr COLORREF kLine = RGBA(0xC8, 0xC8, 0xC8, 0xFF);
constexpr COLORREF kWhite = RGBA(0xFF, 0xFF, 0xFF, 0xFF);

// Multiplies the colour's own alpha by the skin's instead of replacing it: 0xCC (204) drawn at 128
// becomes 204 * 128 / 255 = 102.
COLORREF WithAlpha(COLORREF c, BYTE alpha) {
  return (c & 0x00FFFFFF) | (static_cast<COLORREF>(GetAValue(c) * alpha / 255) << 24);
}

void Polyline(IRenderTarget* rt, std::initializer_list<POINT> pts, COLORREF color, int width) {
  IKitServices* app = KitServices();
  if (!app || !app->GetRenderFactory()) return;
  CAutoRefPtr<IPen> pen = app->GetRenderFactory()->CreatePen(PS_SOLID, color, std::max(1, width));
  if (!pen) return;
  CAutoRefPtr<IPen> old = rt->SelectPen(pen.get());
  rt->DrawLines(pts.begin(), pts.size());
  // The earlier pen goes back before the new one is released, so the target is not left with a pen
  // that belonged to this call.
  rt->SelectPen(old.get());
}

// Keeps no bitmap: all geometry is worked out from the target rectangle on every draw. The state
// count is only reported to callers; DrawByState does not check the state against it.
class SSysSkin : public ISkinObj {
 public:
  SSysSkin(SysKind kind, int states) : kind_(kind), states_(states) {}
  int GetStates() const override { return states_; }
  void DrawByState(IRenderTarget* rt, const RECT& r, int state, BYTE alpha) const override {
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (!rt || w <= 0 || h <= 0) return;
    const int st = state % 4;
    const int pen = std::max(1, std::min(w, h) / 8);
    // Points are percentages of the rectangle, rounded down: X(22) in a box 16 wide is left + 3.
    auto X = [&](int num) { return r.left + w * num / 100; };
    auto Y = [&](int num) { return r.top + h * num / 100; };
    switch (kind_) {
      case SysKind::Check: {
        // States 0 to 3 are unchecked and 4 to 7 checked, each group in the same order of visual
        // states, so state 5 is a checked box in visual state 1.
        const bool checked = state >= 4;
        const bool disabled = st == WndState_Disable;
        const COLORREF edge = disabled ? kLine : st == WndState_Normal ? RGBA(0x8C, 0x8C, 0x8C, 0xFF) : kAccent;
        if (checked) {
          rt->FillRoundRect(r, {2, 2}, WithAlpha(disabled ? kLine : kAccent, alpha));
          Polyline(rt, {{X(22), Y(50)}, {X(42), Y(70)}, {X(78), Y(30)}}, WithAlpha(kWhite, alpha), pen);
        } else {
          // The outline is made by filling the whole box in the edge colour and then covering all
          // but a one-pixel rim.
          rt->FillRoundRect(r, {2, 2}, WithAlpha(edge, alpha));
          const RECT in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
          rt->FillRoundRect(in, {1, 1},
                            WithAlpha(st == WndState_PushDown ? RGBA(0xE6, 0xEE, 0xFF, 0xFF) : kWhite, alpha));
        }
        break;
      }
      case SysKind::TreeToggle:
        // This kind has two groups of three states, not four: 0 to 2 point right and 3 upwards
        // point down, so st is not used here.
        if (state >= 3)
          Polyline(rt, {{X(35), Y(40)}, {X(50), Y(70)}, {X(65), Y(40)}}, WithAlpha(kGlyph, alpha), std::max(2, pen));
        else
          Polyline(rt, {{X(35), Y(20)}, {X(65), Y(50)}, {X(35), Y(80)}}, WithAlpha(kGlyph, alpha), std::max(2, pen));
        break;
      case SysKind::MenuCheck:
        Polyline(rt, {{X(22), Y(50)}, {X(42), Y(70)}, {X(78), Y(30)}}, WithAlpha(kGlyph, alpha), std::max(2, pen));
        break;
      case SysKind::MenuArrow:
        Polyline(rt, {{X(35), Y(20)}, {X(65), Y(50)}, {X(35), Y(80)}}, WithAlpha(kGlyph, alpha), std::max(2, pen));
        break;
      case SysKind::MenuSep: {
        const int y = r.top + h / 2;
        rt->FillSolidRect({r.left, y, r.right, y + 1}, WithAlpha(kLine, alpha));
        break;
      }
      case SysKind::Border:
        rt->FillSolidRect({r.left, r.top, r.right, r.top + 1}, WithAlpha(kLine, alpha));
        rt->FillSolidRect({r.left, r.bottom - 1, r.right, r.bottom}, WithAlpha(kLine, alpha));
        rt->FillSolidRect({r.left, r.top, r.left + 1, r.bottom}, WithAlpha(kLine, alpha));
        rt->FillSolidRect({r.right - 1, r.top, r.right, r.bottom}, WithAlpha(kLine, alpha));
        break;
      case SysKind::Close:
      case SysKind::Max:
      case SysKind::Restore:
      case SysKind::Min: {
        if (st == WndState_Hover || st == WndState_PushDown) {
          // Hover and pushed differ only in the alpha of the background, which WithAlpha then
          // scales by the skin's alpha.
          const COLORREF bk = kind_ == SysKind::Close ? RGBA(0xE8, 0x11, 0x23, st == WndState_Hover ? 0xFF : 0xCC)
                                                      : RGBA(0, 0, 0, st == WndState_Hover ? 0x1A : 0x33);
          rt->FillSolidRect(r, WithAlpha(bk, alpha));
        }
        const COLORREF fg = WithAlpha(kind_ == SysKind::Close && st != WndState_Normal ? kWhite : kGlyph, alpha);
        const int e = std::min(w, h) * 3 / 10;  // glyph half-extent
        const int cx = r.left + w / 2, cy = r.top + h / 2;
        if (kind_ == SysKind::Close) {
          Polyline(rt, {{cx - e, cy - e}, {cx + e, cy + e}}, fg, 1);
          Polyline(rt, {{cx - e, cy + e}, {cx + e, cy - e}}, fg, 1);
        } else if (kind_ == SysKind::Min) {
          rt->FillSolidRect({cx - e, cy, cx + e, cy + 1}, fg);
        } else {
          // Restore lowers the top and pulls in the right side of its front square by d, leaving
          // room for the edges of a second square behind it. A 30 by 30 button has e = 9 and d =
          // 3. Below 10 pixels e is under 3, so d is 0 and the glyph is the same single square as
          // Max.
          const int d = kind_ == SysKind::Restore ? e / 3 : 0;
          Polyline(rt,
                   {{cx - e, cy - e + d},
                    {cx + e - d, cy - e + d},
                    {cx + e - d, cy + e},
                    {cx - e, cy + e},
                    {cx - e, cy - e + d}},
                   fg, 1);
          if (d)
            Polyline(rt,
                     {{cx - e + d, cy - e + d},
                      {cx - e + d, cy - e},
                      {cx + e, cy - e},
                      {cx + e, cy + e - d},
                      {cx + e - d, cy + e - d}},
                     fg, 1);
        }
        break;
      }
      case SysKind::ProgBk:
        // A corner radius of half the height gives the bar round ends.
        rt->FillRoundRect(r, {h / 2, h / 2}, WithAlpha(RGBA(0xE6, 0xE6, 0xE6, 0xFF), alpha));
        break;
      case SysKind::ProgBar:
        rt->FillRoundRect(r, {h / 2, h / 2}, WithAlpha(kAccent, alpha));
        break;
      case SysKind::VScroll: {
        // Any part other than the rail is drawn as a thumb.
        if (state / 4 == SB_RAIL) {
          rt->FillSolidRect(r, WithAlpha(RGBA(0xF0, 0xF0, 0xF0, 0xFF), alpha));
        } else {
          static constexpr COLORREF thumb[4] = {RGBA(0xC1, 0xC1, 0xC1, 0xFF), RGBA(0xA8, 0xA8, 0xA8, 0xFF),
                                                RGBA(0x78, 0x78, 0x78, 0xFF), RGBA(0xDC, 0xDC, 0xDC, 0xFF)};
          const RECT in{r.left + 2, r.top + 1, r.right - 2, r.bottom - 1};
          rt->FillRoundRect(in, {(w - 4) / 2, (w - 4) / 2}, WithAlpha(thumb[st], alpha));
        }
        break;
      }
    }
  }

 private:
  SysKind kind_;
  int states_;
};

}  // namespace

// --- scrollbar

HRESULT SSkinScrollbar::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"src")) return SetSrc(image_, value) ? S_OK : E_FAIL;
  if (EqualsNoCase(name, u"states")) {
    auto n = ParseInt(value);
    // The lower bound keeps DrawByState from dividing by zero; the upper one matches its state %
    // 4, which could never reach a fifth column.
    if (!n || *n < 1 || *n > 4) return E_FAIL;
    states_ = *n;
    return S_OK;
  }
  if (EqualsNoCase(name, u"margin")) {
    auto m = ParseMargin(value);
    if (!m) return E_FAIL;
    margin_ = *m;
    return S_OK;
  }
  return ISkinObj::SetAttribute(name, value, loading);
}

void SSkinScrollbar::DrawByState(IRenderTarget* rt, const RECT& rect, int state, BYTE alpha) const {
  IBitmap* image = image_.Get();
  if (!rt || !image) return;
  // The image is a grid of states_ columns and two rows, the row being the part. With an 80 by 40
  // image and four states, state 5 is part 1, column 1, and takes the source from (20, 20) to (40,
  // 40).
  const int part = std::clamp(state / 4, 0, 1);
  int st = state % 4;
  // A state the image has no column for uses the first one: with three columns, state 3 draws
  // column 0.
  if (st >= states_) st = 0;
  const int cw = image->Width() / states_, ch = image->Height() / 2;
  const RECT src{st * cw, part * ch, st * cw + cw, part * ch + ch};
  rt->DrawBitmap9Patch(rect, image, &src, margin_, MAKELONG_EXPAND(EM_STRETCH, kFilterNone), alpha);
}

// --- animation skins

HRESULT SSkinAni::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"src")) {
    sarnovel::platform::MutexLock lock(frames_mu_);
    // The strip's own lock is taken inside frames_mu_, both here and in Frames; taking the two in
    // the opposite order elsewhere could deadlock.
    has_strip_ = SetSrc(strip_, value);
    slice_pending_ = has_strip_;
    return has_strip_ ? S_OK : E_FAIL;
  }
  if (EqualsNoCase(name, u"states") || EqualsNoCase(name, u"delay")) {
    auto n = ParseInt(value);
    if (!n || *n < 1) return E_FAIL;
    sarnovel::platform::MutexLock lock(frames_mu_);
    (EqualsNoCase(name, u"states") ? states_ : delay_) = *n;
    // Slicing again on the next use lets "src", "states" and "delay" come in any order. Without a
    // strip nothing is pending, so frames given to SetFrames keep their delays.
    slice_pending_ = has_strip_;
    return S_OK;
  }
  return ISkinObj::SetAttribute(name, value, loading);
}

// Cuts the strip into states_ columns of equal width and drops the remainder: 103 pixels in 4
// states give frames of 25, with 3 pixels unused.
const std::vector<CAutoRefPtr<IBitmap>>& SSkinAni::Frames() const {
  sarnovel::platform::MutexLock lock(frames_mu_);
  if (!slice_pending_) return frames_;
  // Cleared before the work, so a strip that cannot be sliced is not tried again on every draw,
  // only after an attribute changes.
  slice_pending_ = false;
  IBitmap* strip = strip_.Get();
  IKitServices* app = KitServices();
  if (!strip || !app || !app->GetRenderFactory()) return frames_;
  const int w = strip->Width() / states_, h = strip->Height();
  // Built in a local list, so a failure halfway leaves the earlier frames_ and delays_ matching
  // each other.
  std::vector<CAutoRefPtr<IBitmap>> frames;
  // A strip with fewer pixels across than states_ gives w = 0 and an empty list.
  for (int i = 0; i < states_ && w > 0; ++i) {
    CAutoRefPtr<IRenderTarget> rt = app->GetRenderFactory()->CreateRenderTarget(w, h);
    if (!rt) return frames_;
    const RECT src{i * w, 0, i * w + w, h};
    rt->DrawBitmapEx({0, 0, w, h}, strip, &src, MAKELONG_EXPAND(EM_NULL, kFilterNone));
    CAutoRefPtr<IBitmap> frame = app->GetRenderFactory()->CreateBitmap();
    if (!frame || !frame->Init(w, h, rt->GetCurrentBitmap()->GetPixelBits())) return frames_;
    frames.push_back(frame);
  }
  frames_ = std::move(frames);
  delays_.assign(frames_.size(), std::max(delay_, 10));
  return frames_;
}

// Makes delays match frames one to one: missing entries take delay_, surplus ones are cut, and
// each is raised to at least 10. Clearing slice_pending_ keeps a strip set earlier from replacing
// these frames.
void SSkinAni::SetFrames(std::vector<CAutoRefPtr<IBitmap>> frames, std::vector<int> delays) {
  sarnovel::platform::MutexLock lock(frames_mu_);
  delays.resize(frames.size(), delay_);
  for (int& d : delays) d = std::max(d, 10);
  frames_ = std::move(frames);
  delays_ = std::move(delays);
  slice_pending_ = false;
}

int SSkinAni::GetStates() const { return static_cast<int>(Frames().size()); }

int SSkinAni::GetFrameDelay(int frame) const {
  // Called for its slicing, which fills delays_. It takes frames_mu_ itself, so it has to return
  // before the lock below.
  Frames();
  sarnovel::platform::MutexLock lock(frames_mu_);
  if (frame < 0 || frame >= static_cast<int>(delays_.size())) return delay_;
  return delays_[static_cast<size_t>(frame)];
}

// The first frame's size stands for the whole sequence; with no frames the size is zero.
SIZE SSkinAni::GetSkinSize() const {
  const std::vector<CAutoRefPtr<IBitmap>>& frames = Frames();
  if (frames.empty()) return {};
  return {frames[0]->Width(), frames[0]->Height()};
}

void SSkinAni::DrawByState(IRenderTarget* rt, const RECT& rect, int state, BYTE alpha) const {
  const std::vector<CAutoRefPtr<IBitmap>>& frames = Frames();
  if (!rt || frames.empty()) return;
  // A state outside the sequence shows the first frame.
  if (state < 0 || state >= static_cast<int>(frames.size())) state = 0;
  IBitmap* f = frames[static_cast<size_t>(state)].get();
  const RECT src{0, 0, f->Width(), f->Height()};
  rt->DrawBitmapEx(rect, f, &src, MAKELONG_EXPAND(EM_STRETCH, kFilterHigh), alpha);
}

// Decodes "src" at once and leaves other attributes to SSkinAni. When loading fails SetFrames is
// not reached, so earlier frames stay in place.
HRESULT SSkinGif::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"src")) {
    IKitServices* app = KitServices();
    SStringW type, res;
    std::string bytes;
    if (!app || !SplitResId(value, &type, &res) || !app->GetRawBuffer(type, res, &bytes) || !LoadFromMemory(bytes)) {
      KitLog("gif skin \"" + U8(value) + "\" does not load");
      return E_FAIL;
    }
    return S_OK;
  }
  return SSkinAni::SetAttribute(name, value, loading);
}

bool SSkinGif::LoadFromMemory(std::string_view bytes) {
  std::vector<CAutoRefPtr<IBitmap>> frames;
  std::vector<int> delays;
  if (!DecodeAnimation(bytes, &frames, &delays)) return false;
  SetFrames(std::move(frames), std::move(delays));
  return true;
}

// The size limit is applied twice: to the GIF header before decoding, and to the running total of
// decoded frames. Both lists are emptied first, and refusal empties them again, so no partial
// animation is left after it.
bool DecodeAnimation(std::string_view bytes, std::vector<CAutoRefPtr<IBitmap>>* frames, std::vector<int>* delays) {
  frames->clear();
  delays->clear();
  const int gif_frames = CountGifFrames(bytes);
  auto refuse = [&](int64_t count, int64_t width, int64_t height) {
    KitLog("animation of " + std::to_string(count) + " frames of " + std::to_string(width) + "x" +
           std::to_string(height) + " pixels refused: more than " + std::to_string(kMaxAnimationBytes) +
           " bytes decoded");
    frames->clear();
    delays->clear();
    return false;
  };
  // Refused from the header, before anything is decoded: a few KiB of GIF can declare
  // hundreds of large frames.
  if (gif_frames > 1) {
    // Reads 16 bits with the low byte first: 0x20 0x03 is 800. More than one counted frame implies
    // at least 13 bytes, so offsets 6 to 9 exist.
    auto u16 = [&](size_t i) {
      return int64_t{static_cast<unsigned char>(bytes[i])} | int64_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    };
    const int64_t width = u16(6), height = u16(8);
    // Four bytes per pixel, in 64-bit arithmetic because width is int64_t: 100 frames of 1000x1000
    // count as 400,000,000 bytes.
    if (gif_frames * width * height * 4 > kMaxAnimationBytes) return refuse(gif_frames, width, height);
  }
  GdkPixbufLoader* loader = LoadImageBytes(bytes.data(), bytes.size());
  if (!loader) return false;
  // The animation belongs to the loader and is not released here, so the loader must outlive the
  // iterator made from it.
  GdkPixbufAnimation* anim = gdk_pixbuf_loader_get_animation(loader);
  if (!anim) {
    g_object_unref(loader);
    return false;
  }
  // Only GIF frames are counted, so an animation in another format has a count of 0 and is reduced
  // to its first frame.
  const int count = gdk_pixbuf_animation_is_static_image(anim) ? 1 : std::max(1, gif_frames);
  int64_t decoded_bytes = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // The iterator composites each frame as shown; time is walked from frame to frame.
  GTimeVal t{1000, 0};
  GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(anim, &t);
  for (int i = 0; i < count; ++i) {
    // By now t has moved on by the previous frame's delay, which is what makes the iterator step
    // to the next frame.
    if (i > 0) gdk_pixbuf_animation_iter_advance(iter, &t);
    CAutoRefPtr<IBitmap> frame = BitmapFromPixbuf(gdk_pixbuf_animation_iter_get_pixbuf(iter));
    // A frame that cannot be converted ends the sequence, and the ones before it are kept.
    if (!frame) break;
    decoded_bytes += int64_t{frame->Width()} * frame->Height() * 4;
    // Also covers what the header check passes over: single images and formats other than GIF.
    if (decoded_bytes > kMaxAnimationBytes) {
      g_object_unref(iter);
      g_object_unref(loader);
      return refuse(count, frame->Width(), frame->Height());
    }
    int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
    // gdk-pixbuf reports -1 for a frame meant to stay for good; 100 ms gives it a finite delay and
    // keeps t from going backwards.
    if (delay < 0) delay = 100;
    frames->push_back(frame);
    delays->push_back(delay);
    // The delay is in milliseconds and g_time_val_add takes microseconds, so 100 adds 100,000.
    g_time_val_add(&t, static_cast<glong>(delay) * 1000);
  }
#pragma GCC diagnostic pop
  g_object_unref(iter);
  g_object_unref(loader);
  return !frames->empty();
}

// --- system skins

ISkinObj* GetBuiltinSystemSkin(std::u16string_view name) {
  // The number beside each kind is its state count and must fit how DrawByState splits the state:
  // 8 for the checkbox is two groups of four, 6 for the tree toggle two groups of three.
  static const std::map<SStringW, std::pair<SysKind, int>> kinds = {
      {u"_skin.sys.checkbox", {SysKind::Check, 8}},       {u"_skin.sys.tree.toggle", {SysKind::TreeToggle, 6}},
      {u"_skin.sys.menu.check", {SysKind::MenuCheck, 1}}, {u"_skin.sys.menu.arrow", {SysKind::MenuArrow, 1}},
      {u"_skin.sys.menu.sep", {SysKind::MenuSep, 1}},     {u"_skin.sys.border", {SysKind::Border, 1}},
      {u"_skin.sys.btn.close", {SysKind::Close, 3}},      {u"_skin.sys.btn.maximize", {SysKind::Max, 3}},
      {u"_skin.sys.btn.restore", {SysKind::Restore, 3}},  {u"_skin.sys.btn.minimize", {SysKind::Min, 3}},
      {u"_skin.sys.prog.bkgnd", {SysKind::ProgBk, 1}},    {u"_skin.sys.prog.bar", {SysKind::ProgBar, 1}},
      {u"_skin.sys.vscrollbar", {SysKind::VScroll, 8}},
  };
  // Skins are made on first request and owned by this map, so a name gives the same pointer every
  // time. An unknown name gives null and adds no entry.
  static std::map<SStringW, std::unique_ptr<SSysSkin>> made;  // UI thread only, as skins are
  auto it = kinds.find(SStringW(name));
  if (it == kinds.end()) return nullptr;
  auto& slot = made[it->first];
  if (!slot) slot = std::make_unique<SSysSkin>(it->second.first, it->second.second);
  return slot.get();
}

void RegisterMoreKitSkins(SObjectFactoryMgr& mgr) {
  mgr.TplRegisterFactory<SSkinScrollbar>();
  mgr.TplRegisterFactory<SSkinAni>();
}

}  // namespace SOUI
