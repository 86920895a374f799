/*
 * Sets up a virtual multi-column list and works out where its rows, holder and horizontal bar lie.
 * OnInitFinished reads the templates and chooses the item locator, without which SetAdapter
 * refuses an adapter. Adapter changes arrive through the observer at onDataSetChanged, which gives
 * the locator the new row count before the bars, header and rows are updated from it. The geometry
 * methods start from the locator's 64-bit content positions, make room for the holder, and
 * subtract the scroll positions to reach host coordinates.
 */
#include "app/ui/lists/mc_listview_ex.h"

#include <algorithm>
#include <cstdlib>

#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/values/color.h"
#include "kit/view/slistview.h"
#include "platform/win/input_state.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

// Base 0 lets the prefix choose the number system: "0x1F" gives 31 and "010" is octal, giving 8.
// Trailing text such as "12px" rejects the whole value.
std::optional<int> ParseIntOrHex(std::u16string_view v) {
  const std::string s = U8(TrimBlanks(v));
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const long n = std::strtol(s.c_str(), &end, 0);
  if (*end) return std::nullopt;
  return static_cast<int>(n);
}

bool ParseBoolText(std::u16string_view v) {
  v = TrimBlanks(v);
  return !(v == u"0" || EqualsNoCase(v, u"false"));
}

// Paints what lies over the rows: the band and the drop line.
class SMcOverlay : public SWindow {
 public:
  explicit SMcOverlay(SMCListViewEx* view) : view_(view) { SetAttribute(u"msgTransparent", u"1"); }

 protected:
  void OnPaint(IRenderTarget* rt) override { view_->PaintOverlay(rt); }

 private:
  SMCListViewEx* view_;
};

}  // namespace

// --- observer

void SMCListViewDataSetObserverEx::onChanged() { view_->onDataSetChanged(); }
void SMCListViewDataSetObserverEx::onInvalidated() { view_->onDataSetInvalidated(); }
// One row's change refreshes everything, as a changed row may change the holder's place.
void SMCListViewDataSetObserverEx::OnItemChanged(int) { view_->onDataSetChanged(); }

// --- view

SMCListViewEx::SMCListViewEx() : observer_(this) {
  rows_box_ = new SWindow();
  rows_box_->SetAttribute(u"msgTransparent", u"1");
  InsertChild(rows_box_);
  overlay_ = new SMcOverlay(this);
  InsertChild(overlay_);
  SubscribeEvent(EVT_KILLFOCUS, [this](EventArgs* e) {
    if (e->sender == this) OnFocusLost();
    return false;
  });
  // Focus on the view itself is handed on to the current row's panel, if that row has one.
  SubscribeEvent(EVT_SETFOCUS, [this](EventArgs* e) {
    if (e->sender != this) return false;
    if (SItemPanel* p = CurrentPanel()) p->SSendMessage(pw::WM_SETFOCUS);
    return false;
  });
}

SMCListViewEx::~SMCListViewEx() {
  // The adapter is reference counted and may outlive the view, while the observer is a member that
  // dies here.
  if (adapter_) adapter_->unregisterDataSetObserver(&observer_);
}

// A value that cannot be parsed returns E_FAIL and leaves the old setting in place. Names not
// handled here go to SPanel.
HRESULT SMCListViewEx::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  auto size_attr = [&](SLayoutSize* out) {
    auto v = ParseLayoutSize(value);
    if (!v) return E_FAIL;
    *out = *v;
    if (!loading) RequestRelayout();
    return S_FALSE;
  };
  auto int_attr = [&](int* out) {
    auto v = ParseIntOrHex(value);
    if (!v) return E_FAIL;
    *out = *v;
    return S_FALSE;
  };
  auto color_attr = [&](COLORREF* out) {
    if (TrimBlanks(value).empty()) return E_FAIL;  // an empty value keeps the colour
    auto c = ParseColor(value);
    if (!c) return E_FAIL;
    *out = *c;
    return S_FALSE;
  };
  if (EqualsNoCase(name, u"headerHeight")) return size_attr(&header_height_);
  if (EqualsNoCase(name, u"dividerSize")) return size_attr(&divider_size_);
  if (EqualsNoCase(name, u"hotTrack")) return int_attr(&hot_track_);
  if (EqualsNoCase(name, u"wantTab")) return int_attr(&want_tab_);
  if (EqualsNoCase(name, u"canSwapItem")) return int_attr(&can_swap_);
  if (EqualsNoCase(name, u"dropBkAlpha")) return int_attr(&drop_bk_alpha_);
  if (EqualsNoCase(name, u"colorSwapLine")) return color_attr(&swap_line_color_);
  if (EqualsNoCase(name, u"colorDropBk")) return color_attr(&drop_bk_color_);
  if (EqualsNoCase(name, u"droplineheight")) {
    const HRESULT hr = int_attr(&drop_line_height_);
    if (!loading) Invalidate();
    return hr;
  }
  if (EqualsNoCase(name, u"dividerSkin")) {
    divider_skin_ = SStringW(value);
    if (!loading) Invalidate();
    return S_OK;
  }
  if (EqualsNoCase(name, u"hscrollshow") || EqualsNoCase(name, u"vscrollshow")) {
    (EqualsNoCase(name, u"hscrollshow") ? h_allowed_ : v_allowed_) = ParseBoolText(value);
    if (!loading) UpdateScrollBars();
    return S_FALSE;
  }
  return SPanel::SetAttribute(name, value, loading);
}

void SMCListViewEx::OnInitFinished(pugi::xml_node node) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view tag = child.name();
    // Templates are patterns for panels made later, so they must not become child windows
    // themselves.
    if (tag == "template" || tag == "template_holder") continue;
    if (SWindow* w = CreateWindowByName(U16(tag))) {
      InsertChild(w);
      w->InitFromXml(child);
    }
  }
  if (pugi::xml_node t = node.child("template")) {
    template_.reset();
    // A copy is kept because SetAdapter and the row updates hand the template to the adapter long
    // after this call.
    template_.append_copy(t);
    const int divider = DividerPx();
    auto height = ParseLayoutSize(U16(t.attribute("itemHeight").as_string("")));
    // A positive itemHeight gives every row the same height. Otherwise rows may differ and
    // defHeight, or 30dp, is the starting estimate. The locator takes its heights and divider in
    // pixels at the present scale.
    if (height && height->ToPixel(GetScale()) > 0) {
      SetItemLocator(std::make_unique<SListViewItemLocatorFix>(height->ToPixel(GetScale()), divider));
    } else {
      const SLayoutSize def =
          ParseLayoutSize(U16(t.attribute("defHeight").as_string("30dp"))).value_or(SLayoutSize{30, LayoutUnit::dp});
      SetItemLocator(std::make_unique<SListViewItemLocatorFlex>(def.ToPixel(GetScale()), divider));
    }
  }
  for (SWindow* c : GetChildren()) {
    // The first header child found becomes the list's header; further ones are ignored.
    if (auto* h = dynamic_cast<SHeaderCtrl*>(c)) {
      header_ = h;
      break;
    }
  }
  if (header_) {
    header_->SubscribeEvent(EVT_HEADER_CLICK, [this](EventArgs* e) { return OnHeaderClick(e); });
    header_->SubscribeEvent(EVT_HEADER_ITEMCHANGING, [this](EventArgs*) {
      OnColumnsChanged();
      return false;
    });
    header_->SubscribeEvent(EVT_HEADER_ITEMSWAP, [this](EventArgs*) {
      OnColumnsChanged();
      return false;
    });
  }
  if (pugi::xml_node t = node.child("template_holder")) {
    holder_template_.reset();
    holder_template_.append_copy(t);
    holder_ = new SItemPanel(this, -1);
    rows_box_->InsertChild(holder_);
    holder_->SetScale(GetScale());
    holder_->CreateChildren(holder_template_.document_element());
    // This has to follow CreateChildren, since it marks only windows that already exist.
    MakeTransparent(holder_);
  }
  // The band and the header paint above the rows.
  RemoveChild(overlay_);
  InsertChild(overlay_);
  if (header_) {
    RemoveChild(header_);
    InsertChild(header_);
  }
  RequestRelayout();
}

void SMCListViewEx::MakeTransparent(SWindow* w) {
  // The view takes every mouse message over the rows and hands it to the row itself.
  if (!w->IsMsgTransparent()) w->SetAttribute(u"msgTransparent", u"1");
  for (SWindow* c : w->GetChildren()) MakeTransparent(c);
}

void SMCListViewEx::SetItemLocator(std::unique_ptr<IListViewItemLocator> locator) {
  locator_ = std::move(locator);
  // A new locator does not know the row count yet, so the refresh supplies it.
  if (locator_ && adapter_) onDataSetChanged();
}

// Without a locator this returns false and keeps the old adapter. A null adapter is accepted and
// empties the list.
bool SMCListViewEx::SetAdapter(IMcListAdapterEx* adapter) {
  if (!locator_) return false;
  if (adapter_) adapter_->unregisterDataSetObserver(&observer_);
  // The panels were filled by the old adapter and pooled by its view types, so none may be reused
  // with the new one.
  DestroyPanels();
  adapter_ = adapter;
  current_ = -1;
  if (adapter_) {
    adapter_->InitByTemplate(template_.document_element());
    adapter_->registerDataSetObserver(&observer_);
  }
  onDataSetChanged();
  return true;
}

void SMCListViewEx::DestroyPanels() {
  // The hovered panel may be among those destroyed below, so the pointer is dropped first. The
  // holder panel is not touched.
  hovered_ = nullptr;
  for (SItemPanel* p : visible_) rows_box_->DestroyChild(p);
  visible_.clear();
  for (auto& [type, list] : pools_)
    for (SItemPanel* p : list) rows_box_->DestroyChild(p);
  pools_.clear();
  first_visible_ = -1;
}

void SMCListViewEx::onDataSetChanged() {
  if (!locator_) return;
  const int count = adapter_ ? adapter_->getCount() : 0;
  locator_->SetCount(count);
  // A current row past the new end is cleared rather than moved: row 7 becomes -1 when the count
  // falls to 5.
  if (current_ >= count) current_ = -1;
  UpdateScrollBars();
  PlaceHeader();
  // The second pass lets the bars take account of the header as just placed.
  UpdateScrollBars();
  UpdateVisibleItems();
}

void SMCListViewEx::onDataSetInvalidated() {
  // Only a flag is set and a repaint asked for; nothing is rebuilt inside this call.
  rebuild_pending_ = true;
  Invalidate();
}

void SMCListViewEx::UpdateVisibleItem(int row) {
  SItemPanel* panel = GetItemPanel(row);
  if (!panel || !adapter_) return;
  // When heights vary, this row's new content may push the rows below it, so refilling one panel
  // is not enough.
  if (!locator_->IsFixHeight()) {
    UpdateVisibleItems();
    return;
  }
  adapter_->getView(row, panel, template_.document_element());
  // The adapter may have added windows to the panel in getView, and those would otherwise catch
  // the mouse.
  MakeTransparent(panel);
  panel->Invalidate();
}

// --- geometry

RECT SMCListViewEx::Intersect(const RECT& a, const RECT& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

int SMCListViewEx::HeaderPx() const { return header_height_.ToPixel(GetScale()); }
int SMCListViewEx::DividerPx() const { return std::max(0, divider_size_.ToPixel(GetScale())); }
int SMCListViewEx::BarPx() const { return ScaleLength(10, GetScale()); }

int SMCListViewEx::GetHeaderHeight() const { return HeaderPx(); }

// The holder takes the height of row 0 plus a divider. Without a holder this is 0, so callers can
// add it unconditionally.
int64_t SMCListViewEx::HolderPitch() const {
  if (!holder_ || !locator_) return 0;
  return locator_->GetItemHeight(0) + locator_->GetDividerSize();
}

int SMCListViewEx::ContentHeight() const {
  if (!locator_) return 0;
  // The cap, about 1.07 billion pixels, keeps the result within int and leaves headroom for adding
  // to it. A hundred million rows of 24 pixels would exceed it.
  return static_cast<int>(std::min<int64_t>(locator_->GetTotalHeight() + HolderPitch(), INT32_MAX / 2));
}

int SMCListViewEx::VisibleHeight() const {
  const RECT c = GetContentRect();
  return std::max<int>(0, c.bottom - c.top - HeaderPx() - (h_bar_ ? BarPx() : 0));
}

RECT SMCListViewEx::GetRowsRect() const {
  RECT r = GetViewRect();
  // Both edges are clamped so that a window shorter than its header or bar yields an empty
  // rectangle, not an inverted one.
  r.top = std::min<LONG>(r.bottom, r.top + HeaderPx());
  if (h_bar_) r.bottom = std::max<LONG>(r.top, r.bottom - BarPx());
  return r;
}

int SMCListViewEx::GetHolderIndex() const {
  if (!holder_ || !locator_) return -1;
  const int64_t pitch = HolderPitch();
  // A zero pitch would divide by zero below, so the holder simply goes after the last row.
  if (pitch <= 0) return locator_->GetCount();
  const int64_t h = VisibleHeight();
  // With pitch 25 and no scrolling, a height of 100 gives 4 - 1 = 3, the last full slot, while 110
  // gives 4, the slot cut off at the bottom. The clamp puts the holder right after the last row
  // when the rows are too few to reach that far.
  int64_t index = h / pitch + GetScrollPos() / pitch - (h % pitch == 0 ? 1 : 0);
  return static_cast<int>(std::clamp<int64_t>(index, 0, locator_->GetCount()));
}

int64_t SMCListViewEx::RowContentTop(int row, int holder_index) const {
  int64_t top = locator_->Item2Position(row);
  // Rows from the holder's index on move down one pitch to make room. With pitch 25 and the holder
  // at 3, row 2 stays at 50 and row 3 goes from 75 to 100.
  if (holder_ && holder_index >= 0 && row >= holder_index) top += HolderPitch();
  return top;
}

// An index out of range gives an empty rectangle. The result is not clipped, so a row scrolled out
// of view gets a position outside the rows' area. The divider is not part of the height.
RECT SMCListViewEx::GetItemRect(int row) const {
  if (!locator_ || row < 0 || row >= locator_->GetCount()) return {};
  const RECT rows = GetRowsRect();
  const int width = header_ ? header_->GetTotalWidth() : rows.right - rows.left;
  // The sum stays 64-bit until the scroll position is taken off, as content positions can exceed
  // int.
  const int64_t top = rows.top + RowContentTop(row, GetHolderIndex()) - GetScrollPos();
  const int left = GetContentRect().left - h_pos_;
  return {left, static_cast<int>(top), left + width, static_cast<int>(top + locator_->GetItemHeight(row))};
}

RECT SMCListViewEx::HorzBarRect() const {
  if (!h_bar_) return {};
  const RECT c = GetContentRect();
  const RECT v = GetViewRect();
  // The bar shares its right edge with the rows' area, which starts from the same view rectangle.
  return {c.left, std::max<LONG>(c.top, c.bottom - BarPx()), v.right, c.bottom};
}

RECT SMCListViewEx::HorzThumbRect() const {
  const RECT bar = HorzBarRect();
  const int rail = bar.right - bar.left;
  const int total = header_ ? header_->GetTotalWidth() : 0;
  if (rail <= 0 || total <= 0) return {};
  const int page = GetRowsRect().right - GetRowsRect().left;
  // The thumb is to the rail as the page is to the total width, but at least as long as the bar is
  // thick and never longer than the rail. Rail 200, page 200 and total 800 give 50.
  const int thumb = std::min(rail, std::max<int>(BarPx(), static_cast<int>(int64_t{rail} * page / total)));
  const int max = std::max(0, total - page);
  // The scroll position maps onto the rail left free by the thumb. In that example the range is
  // 600, so position 300 puts the thumb 150 * 300 / 600 = 75 from the left. When everything fits,
  // the range is 0 and the division is skipped.
  const int left = bar.left + (max > 0 ? static_cast<int>(int64_t{rail - thumb} * h_pos_ / max) : 0);
  return {left, bar.top, left + thumb, bar.bottom};
}

}  // namespace SOUI
