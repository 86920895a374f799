#include "kit/testing/text_fit.h"

#include <algorithm>
#include <functional>

#include "kit/control/panel.h"
#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/render/render_impl.h"

namespace kit::test {
namespace {

using SOUI::CAutoRefPtr;
using SOUI::RECT;
using SOUI::UINT;

struct DrawnText {
  std::u16string text;
  RECT box{}, clip{};
  UINT format = 0;
  CAutoRefPtr<SOUI::IFont> font;
};

// Keeps every text drawn (not those only measured), with the clip it was drawn in, and draws
// nothing: its surface is one pixel, and the clips are followed here, not by the surface.
class RecordingTarget : public SOUI::SRenderTargetImpl {
 public:
  using SRenderTargetImpl::SRenderTargetImpl;
  int DrawText(std::u16string_view text, RECT* rect, UINT format, SOUI::BYTE alpha) override {
    if (!rect || (format & SOUI::DT_CALCRECT)) return SRenderTargetImpl::DrawText(text, rect, format, alpha);
    if (!text.empty())
      drawn.push_back({std::u16string(text), *rect, GetClipBox(), format, CAutoRefPtr<SOUI::IFont>(GetCurrentFont())});
    RECT size = *rect;
    return SRenderTargetImpl::DrawText(text, &size, format | SOUI::DT_CALCRECT, alpha);
  }
  void FillSolidRect(const RECT&, SOUI::COLORREF) override {}
  void FillRoundRect(const RECT&, SOUI::POINT, SOUI::COLORREF) override {}
  void FillEllipse(const RECT&, SOUI::COLORREF) override {}
  void ClearRect(const RECT&, SOUI::COLORREF) override {}
  void DrawBitmapEx(const RECT&, SOUI::IBitmap*, const RECT*, UINT, SOUI::BYTE) override {}
  void DrawBitmap9Patch(const RECT&, SOUI::IBitmap*, const RECT*, const RECT&, UINT, SOUI::BYTE) override {}
  void PushClipRect(const RECT& rect, int mode) override { Push(rect, mode); }
  void PushClipRegion(const SOUI::IRegion* region, int mode) override {
    Push(region ? region->GetRgnBox() : RECT{}, mode);
  }
  void PopClip() override {
    if (clips_.size() > 1) clips_.pop_back();
  }
  RECT GetClipBox() const override { return clips_.back(); }
  // Starts again with everything in `whole` shown.
  void Reset(const RECT& whole) {
    clips_.assign(1, whole);
    drawn.clear();
  }
  std::vector<DrawnText> drawn;

 private:
  void Push(const RECT& r, int mode) {
    const RECT& top = clips_.back();
    clips_.push_back(mode == SOUI::RGN_AND ? RECT{std::max(top.left, r.left), std::max(top.top, r.top),
                                                  std::min(top.right, r.right), std::min(top.bottom, r.bottom)}
                                           : r);
  }
  std::vector<RECT> clips_{RECT{}};
};

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

bool Contains(const RECT& r, SOUI::POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The shown widget drawing `text` in a box holding `p`: the one whose own text it is, else the
// deepest whose rectangle holds the point (searched below parents that do not hold it: a
// scrolled or overflowing child). `path` gets the names from the root down to it.
SOUI::SWindow* WidgetAt(SOUI::SWindow* root, SOUI::POINT p, std::u16string_view text, std::string* path) {
  SOUI::SWindow* best = root;
  int best_score = -1;
  std::function<void(SOUI::SWindow*, int)> visit = [&](SOUI::SWindow* w, int depth) {
    if (!w->IsVisible()) return;
    if (Contains(w->GetWindowRect(), p)) {
      const int score = (w->GetWindowText() == text ? 1000 : 0) + depth;
      if (score >= best_score) best = w, best_score = score;
    }
    for (SOUI::SWindow* c : w->GetChildren()) visit(c, depth + 1);
  };
  visit(root, 0);
  std::vector<std::string> names;
  for (SOUI::SWindow* w = best; w && w != root->GetParent(); w = w->GetParent())
    if (!w->GetName().empty() || w == best)
      names.push_back(w->GetName().empty() ? SOUI::U8(w->GetObjectClass()) : SOUI::U8(w->GetName()));
  for (auto it = names.rbegin(); it != names.rend(); ++it) *path += (path->empty() ? "" : "/") + *it;
  return best;
}

// Whether the widget sits in a panel that scrolls: a text cut at its top or bottom edge is then
// one the user scrolls to.
bool InScrollingPanel(SOUI::SWindow* w) {
  for (; w; w = w->GetParent())
    if (auto* panel = dynamic_cast<SOUI::SPanel*>(w); panel && panel->HasScrollBar()) return true;
  return false;
}

std::string Px(int need, int have) { return std::to_string(need) + " px of " + std::to_string(have); }

}  // namespace

std::vector<TextMisfit> FindTextMisfits(SOUI::SWindow* root, std::vector<std::u16string>* drawn) {
  std::vector<TextMisfit> out;
  SOUI::IKitServices* kit = SOUI::KitServices();
  if (!root || !kit || !kit->GetRenderFactory()) return out;
  const RECT whole = root->GetWindowRect();
  CAutoRefPtr<RecordingTarget> rt =
      CAutoRefPtr<RecordingTarget>::Adopt(new SOUI::TObjRefImpl<RecordingTarget>(kit->GetRenderFactory(), 1, 1));
  rt->Reset(whole);
  root->PaintTree(rt.get(), whole);
  constexpr UINT kEllipsis = SOUI::DT_END_ELLIPSIS | SOUI::DT_PATH_ELLIPSIS | SOUI::DT_WORD_ELLIPSIS;
  for (const DrawnText& d : rt->drawn) {
    if (drawn) drawn->push_back(d.text);
    // An ellipsis shortens a text to its box's width, never to its height.
    const bool shortened = d.format & kEllipsis;
    rt->SelectFont(d.font.get());
    const bool wraps = d.format & SOUI::DT_WORDBREAK;
    RECT need{0, 0, wraps ? Width(d.box) : 100000, 100000};
    rt->DrawText(d.text, &need,
                 (d.format & (SOUI::DT_WORDBREAK | SOUI::DT_SINGLELINE | SOUI::DT_NOPREFIX)) | SOUI::DT_CALCRECT, 0xFF);
    // A line may be a little taller than its box: the line's leading, not its letters, is cut;
    // a line centred in its box shares the cut between its top and its bottom, others lose it
    // all at one edge, where the descenders are.
    const int line = rt->MeasureText(u"Ag").cy;
    const int leading = (d.format & SOUI::DT_VCENTER) && !wraps ? line / 4 : line / 8;
    if (shortened) need.right = std::min(need.right, need.left + Width(d.box));
    std::string what;
    if (Width(need) > Width(d.box)) {
      what = "needs " + Px(Width(need), Width(d.box)) + " of width";
    } else if (Height(need) > Height(d.box) + leading) {
      what = "needs " + Px(Height(need), Height(d.box)) + " of height";
    } else {
      // Where the text lands in its box, and whether what its ancestors let show holds it.
      int left = d.box.left;
      if (d.format & SOUI::DT_CENTER)
        left += (Width(d.box) - Width(need)) / 2;
      else if (d.format & SOUI::DT_RIGHT)
        left += Width(d.box) - Width(need);
      const int right = left + Width(need);
      int top = d.box.top;
      if ((d.format & SOUI::DT_VCENTER) && !wraps)
        top += (Height(d.box) - Height(need)) / 2;
      else if ((d.format & SOUI::DT_BOTTOM) && !wraps)
        top += Height(d.box) - Height(need);
      const int bottom = top + std::min(Height(need), Height(d.box));
      if (left < d.clip.left || right > d.clip.right) {
        what = "spans x " + std::to_string(left) + ".." + std::to_string(right) + " outside the shown x " +
               std::to_string(d.clip.left) + ".." + std::to_string(d.clip.right);
      } else if (top < d.clip.top - line / 4 || bottom > d.clip.bottom + line / 4) {
        what = "spans y " + std::to_string(top) + ".." + std::to_string(bottom) + " outside the shown y " +
               std::to_string(d.clip.top) + ".." + std::to_string(d.clip.bottom);
      }
    }
    if (what.empty()) continue;
    const SOUI::POINT centre{(d.box.left + d.box.right) / 2, (d.box.top + d.box.bottom) / 2};
    std::string path;
    SOUI::SWindow* widget = WidgetAt(root, centre, d.text, &path);
    if (what.starts_with("spans y") && InScrollingPanel(widget)) continue;
    out.push_back({path, SOUI::U8(d.text), what});
  }
  return out;
}

}  // namespace kit::test
