/*
 * Shows the chosen item's text in a box and opens a separate popup window holding a list view to
 * choose from. The box owns the items; the list's adapter reads them on demand, and a choice in
 * the list comes back through OnChoice, which stores the selection and raises the change event.
 * Closing only hides the popup, and the next opening replaces it. The window text mirrors the
 * selected item, so ShowSelText has to follow a change of which item is selected.
 */
#include "kit/view/scombobox.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "kit/res/skin_pool.h"
#include "platform/win/input_state.h"
#include "platform/win/message_loop.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

// The drop-down's rows: one text per item.
class SComboBox::ListAdapter : public SAdapterBase {
 public:
  explicit ListAdapter(const SComboBox* box) : box_(box) {}
  int getCount() override { return box_->GetCount(); }
  void getView(int position, SWindow* item, pugi::xml_node) override {
    // A recycled panel already has its children, so later calls only replace the text.
    if (item->GetChildrenCount() == 0)
      item->CreateChildren(std::u16string_view(u"<t><text name=\"cb_text\" pos=\"6,0,-6,-0\" valign=\"middle\"/></t>"));
    if (SWindow* text = item->FindChildByName(u"cb_text")) text->SetWindowText(box_->GetLBText(position));
  }

 private:
  const SComboBox* box_;
};

// Closes the list on a press outside it (a press on the box itself toggles it there) and on
// Esc, as a filter of the application's message loop.
class SComboBox::Dismisser : public pw::MessageFilter {
 public:
  // The filter is registered for exactly this object's lifetime, so the loop must still exist when
  // the destructor removes it.
  Dismisser(SComboBox* box, pw::MessageLoop* loop) : box_(box), loop_(loop) { loop_->AddMessageFilter(this); }
  ~Dismisser() override { loop_->RemoveMessageFilter(this); }
  bool PreTranslateMessage(pw::MSG* msg) override {
    // The filter stays installed after the list closes, so it lets everything through while the
    // list is hidden.
    if (!box_->IsDroppedDown()) return false;
    switch (msg->message) {
      case pw::WM_LBUTTONDOWN:
      case pw::WM_RBUTTONDOWN:
      case pw::WM_MBUTTONDOWN:
      case pw::WM_NCLBUTTONDOWN: {
        if (msg->hwnd == box_->popup_->GetHwnd()) return false;
        ISwndContainer* c = box_->GetContainer();
        const POINT pt{pw::GET_X_LPARAM(msg->lParam), pw::GET_Y_LPARAM(msg->lParam)};
        // Left to OnLButtonDown, which closes the open list. Closing it here first would make that
        // handler find it closed and open it again. The host window is compared before the point
        // because the coordinates are relative to the window that got the press.
        if (c && msg->hwnd == c->GetHostHwnd() && msg->message == pw::WM_LBUTTONDOWN && box_->HitTest(pt)) return false;
        box_->CloseUp();
        return false;  // the press still reaches its window
      }
      case pw::WM_KEYDOWN:
        if (msg->wParam != pw::VK_ESCAPE) return false;
        box_->CloseUp();
        // Esc is swallowed, so the key that closes the list does nothing else.
        return true;
      default:
        return false;
    }
  }

 private:
  SComboBox* box_;
  pw::MessageLoop* loop_;
};

SComboBox::SComboBox() { focusable_ = true; }

// Defaulted here, where Dismisser is a complete type, because destroying its owning pointer needs
// the definition.
SComboBox::~SComboBox() = default;

HRESULT SComboBox::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"curSel")) {
    const std::string text = U8(value);
    int sel = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), sel);
    // The whole value must be a number: "3x" fails and leaves the selection as it was.
    if (ec != std::errc() || end != text.data() + text.size()) return E_FAIL;
    cur_sel_ = sel < 0 ? -1 : sel;  // checked against the items once they exist
    ShowSelText();
    return S_FALSE;
  }
  // The parsed size is stored unconverted; DropDown turns it into pixels at the scale of that
  // moment, so a change takes effect at the next opening.
  if (EqualsNoCase(name, u"dropHeight") || EqualsNoCase(name, u"itemHeight") || EqualsNoCase(name, u"dropPadding")) {
    auto size = ParseLayoutSize(value);
    if (!size) return E_FAIL;
    (EqualsNoCase(name, u"dropHeight")   ? drop_height_
     : EqualsNoCase(name, u"itemHeight") ? item_height_
                                         : drop_padding_) = *size;
    return S_FALSE;
  }
  if (EqualsNoCase(name, u"dropSkin")) {
    drop_skin_ = SStringW(value);
    return S_FALSE;
  }
  if (EqualsNoCase(name, u"btnSkin")) {
    btn_skin_ = SStringW(value);
    if (!loading) Invalidate();
    return S_FALSE;
  }
  if (EqualsNoCase(name, u"colorItemSelBkgnd")) {
    color_sel_ = SStringW(value);
    return S_FALSE;
  }
  return SWindow::SetAttribute(name, value, loading);
}

void SComboBox::OnInitFinished(pugi::xml_node node) {
  // Taken out before the items are added because InsertItem shifts a selection at or after the
  // insertion point. Left at 0, it would move to 1, 2 and 3 while three items are appended.
  const int wanted = std::exchange(cur_sel_, -1);  // "curSel" names an item of the list below
  for (pugi::xml_node item : node.child("items").children("item"))
    InsertItem(-1, U16(item.attribute("text").value()), item.attribute("icon").as_int(-1),
               static_cast<LPARAM>(item.attribute("data").as_llong(0)));
  // An index past the end selects nothing: 5 with three items becomes -1.
  cur_sel_ = wanted < GetCount() ? wanted : -1;
  ShowSelText();
  RequestRelayout();
}

// An index out of range, such as -1, appends. The return value is the position really used.
int SComboBox::InsertItem(int index, std::u16string_view text, int icon, LPARAM data) {
  if (index < 0 || index > GetCount()) index = GetCount();
  items_.insert(items_.begin() + index, Item{SStringW(text), icon, data});
  // Keeps the same item selected: with 2 selected, an insertion at 1 makes it 3. The shown text
  // needs no update.
  if (cur_sel_ >= index) ++cur_sel_;
  return index;
}

bool SComboBox::DeleteString(int index) {
  if (index < 0 || index >= GetCount()) return false;
  items_.erase(items_.begin() + index);
  // Deleting the selected item leaves no selection; deleting an earlier one moves the index down
  // with its item, so 3 becomes 2. No change event is raised.
  if (cur_sel_ == index)
    cur_sel_ = -1;
  else if (cur_sel_ > index)
    --cur_sel_;
  ShowSelText();
  return true;
}

void SComboBox::ResetContent() {
  // The list is hidden before the items it displays are removed.
  CloseUp();
  items_.clear();
  cur_sel_ = -1;
  ShowSelText();
}

// An invalid index clears the selection and returns false, so passing -1 to clear also returns
// false. The change event is not raised here; it comes only from a choice in the list.
bool SComboBox::SetCurSel(int index) {
  const bool valid = index >= 0 && index < GetCount();
  cur_sel_ = valid ? index : -1;
  ShowSelText();
  return valid;
}

LPARAM SComboBox::GetItemData(int index) const { return index >= 0 && index < GetCount() ? items_[index].data : 0; }

bool SComboBox::SetItemData(int index, LPARAM data) {
  if (index < 0 || index >= GetCount()) return false;
  items_[index].data = data;
  return true;
}

SStringW SComboBox::GetLBText(int index) const {
  return index >= 0 && index < GetCount() ? items_[index].text : SStringW();
}

int SComboBox::GetItemIcon(int index) const { return index >= 0 && index < GetCount() ? items_[index].icon : -1; }

void SComboBox::ShowSelText() {
  SetWindowText(cur_sel_ >= 0 && cur_sel_ < GetCount() ? std::u16string_view(items_[cur_sel_].text) : u"");
  Invalidate();
}

namespace {
// Skins come from the kit services when there are any, otherwise from the global pool; an empty
// name means no skin.
ISkinObj* KitOrPoolSkin(const SStringW& name) {
  if (name.empty()) return nullptr;
  IKitServices* app = KitServices();
  return app ? app->GetSkin(name) : SSkinPoolMgr::Get().GetSkin(name);
}
}  // namespace

RECT SComboBox::GetButtonRect() const {
  ISkinObj* button = KitOrPoolSkin(btn_skin_);
  if (!button) return {};
  const RECT content = GetContentRect();
  const SIZE natural = button->GetSkinSize();
  const int height = content.bottom - content.top;
  // The button is a square of the skin's scaled width, capped at the content height; a skin
  // without a width takes the full height. A 16 px side in a 30 px high content box starts 7 px
  // down.
  const int side = std::min(natural.cx > 0 ? ScaleLength(natural.cx, GetScale()) : height, height);
  const int top = content.top + (height - side) / 2;
  return {content.right - side, top, content.right, top + side};
}

void SComboBox::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt, true);
  RECT text_box = GetContentRect();
  if (ISkinObj* button = KitOrPoolSkin(btn_skin_)) {
    const RECT at = GetButtonRect();
    int state = IsDroppedDown() ? WndState_PushDown : GetState();
    // A skin with too few states for the current one is drawn in its first state.
    if (state >= button->GetStates()) state = 0;
    button->DrawByState(rt, at, state);
    text_box.right = std::min<LONG>(text_box.right, at.left - ScaleLength(4, GetScale()));
  }
  const SStringW text = GetWindowText();
  if (text.empty()) return;
  BeforePaintEx(rt);
  DrawText(rt, text, &text_box, 0);
}

void SComboBox::OnLButtonDown(POINT) {
  if (IsDroppedDown())
    CloseUp();
  else
    DropDown();
}

// A popup object may exist while hidden, since CloseUp keeps it, so visibility decides.
bool SComboBox::IsDroppedDown() const { return popup_ && popup_->GetHwnd() && pw::IsWindowVisible(popup_->GetHwnd()); }

SHostWnd* SComboBox::GetDropDownHost() const { return IsDroppedDown() ? popup_.get() : nullptr; }

SListView* SComboBox::GetDropDownList() const {
  return IsDroppedDown() ? popup_->FindChildByName2<SListView>(u"cb_list") : nullptr;
}

int SComboBox::WidestText() {
  IKitServices* app = KitServices();
  if (!app || !app->GetRenderFactory()) return 0;
  // DT_CALCRECT measures without drawing, so a 1 by 1 target is enough to carry the font set by
  // BeforePaintEx.
  CAutoRefPtr<IRenderTarget> scratch = app->GetRenderFactory()->CreateRenderTarget(1, 1);
  BeforePaintEx(scratch.get());
  int widest = 0;
  for (const Item& item : items_) {
    RECT r{0, 0, 10000, 10000};
    DrawText(scratch.get(), item.text, &r, DT_CALCRECT | DT_SINGLELINE);
    widest = std::max<int>(widest, r.right - r.left);
  }
  return widest;
}

void SComboBox::DropDown() {
  ISwndContainer* container = GetContainer();
  if (!container || items_.empty()) return;
  popup_.reset();  // a list closed by a choice is destroyed here, outside its own handlers
  const int scale = GetScale();
  const int row = item_height_.ToPixel(scale);
  const int pad = drop_padding_.ToPixel(scale);
  // With 30 px rows, five items, a 120 px limit and 5 px padding, this is min(150, 120) + 10 =
  // 130; the rows beyond the limit are reached by scrolling.
  const int height = std::min(row * GetCount(), drop_height_.ToPixel(scale)) + 2 * pad;
  const RECT box = GetWindowRect();
  // A row's text sits 6 dp in from each side (the row template below); a long translation
  // widens the list instead of being cut.
  const int inset = ScaleLength(6, scale);
  // At least as wide as the box: a 100 px box with a 120 px text and an inset of 6 gives 134.
  const int rows_width = std::max<int>(box.right - box.left, WidestText() + 2 * inset + 2);
  // The popup starts pad to the left so that its rows line up with the box. If they would pass the
  // window's right edge, the right edges are aligned instead: a box from 300 to 400 in a 420 px
  // window with 150 px rows starts them at 250.
  int left = box.left - pad;
  const SWindow* top = this;
  while (top->GetParent()) top = top->GetParent();
  const int window_right = top->GetWindowRect().right;
  // Wider than the box: it grows to the left where the window would end first.
  if (box.left + rows_width > window_right) left = std::max(0, box.right - rows_width) - pad;
  // The frame's padding is its shadow band: the list's own edge meets the box's bottom.
  POINT origin{left, box.bottom - pad + (pad > 0 ? 2 : 0)};
  // The box's rectangle is in host client coordinates, while the popup is placed on the screen.
  pw::ClientToScreen(container->GetHostHwnd(), &origin);
  popup_ = std::make_unique<SHostWnd>();
  popup_->SetScale(scale);
  popup_->SetTranslucent(!drop_skin_.empty());
  const RECT at{origin.x, origin.y, origin.x + rows_width + 2 * pad, origin.y + height};
  if (!popup_->CreatePopup(container->GetHostHwnd(), at)) {
    // Dropping the failed popup keeps IsDroppedDown false, and a later press can try again.
    popup_.reset();
    return;
  }
  if (!drop_skin_.empty()) popup_->GetRoot()->SetAttribute(u"skin", drop_skin_);
  // These lengths are already scaled; the explicit px keeps them from being read in the default
  // unit and scaled again.
  const std::u16string inner = U16(std::to_string(pad) + "px");
  std::u16string xml =
      u"<root><listview name=\"cb_list\" pos=\"" + inner + u"," + inner + u",-" + inner + u",-" + inner + u"\"";
  if (!color_sel_.empty()) xml += u" colorItemSelBkgnd=\"" + std::u16string(color_sel_) + u"\"";
  xml += u"><template itemHeight=\"" + U16(std::to_string(row) + "px") + u"\"/></listview></root>";
  popup_->GetRoot()->CreateChildren(xml);
  SListView* list = popup_->FindChildByName2<SListView>(u"cb_list");
  auto* adapter = new ListAdapter(this);
  list->SetAdapter(adapter);
  // Gives up the creator's reference and leaves the adapter to the list.
  adapter->Release();
  // The application's loop outlives every widget; a nested loop may end before the box does.
  if (!dismisser_ && KitServices()) dismisser_ = std::make_unique<Dismisser>(this, KitServices()->GetMsgLoop());
  // The current row is preset before the handlers below are subscribed, so opening the list cannot
  // count as a choice.
  list->SetSel(cur_sel_, false);
  list->EnsureVisible(cur_sel_);
  list->SubscribeEvent(EVT_LV_SELCHANGED, [this](EventArgs* e) {
    OnChoice(static_cast<EventLVSelChanged*>(e)->iNewSel);
    return true;
  });
  // The same row again is a choice too: it only closes the list.
  list->SubscribeEvent(EVT_LV_SELCHANGING, [this](EventArgs* e) {
    auto* changing = static_cast<EventLVSelChanging*>(e);
    if (changing->iNewSel == changing->iOldSel) CloseUp();
    return false;
  });
  Invalidate();  // the button shows pushed while the list is down
}

void SComboBox::CloseUp() {
  // Hidden rather than destroyed, because this can run inside an event handler of the list that
  // the popup owns.
  if (popup_ && popup_->GetHwnd()) pw::ShowWindow(popup_->GetHwnd(), pw::SW_HIDE);
  Invalidate();
}

// The selection and text are updated before the event is fired, so a handler asking the box sees
// the new item. An index outside the items only closes the list.
void SComboBox::OnChoice(int index) {
  CloseUp();
  if (index < 0 || index >= GetCount()) return;
  cur_sel_ = index;
  ShowSelText();
  EventCBSelChange e(this, cur_sel_);
  FireEvent(e);
}

}  // namespace SOUI
