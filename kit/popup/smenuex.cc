#include "kit/popup/smenuex.h"

#include <algorithm>

#include "kit/core/kit_log.h"
#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/popup/menu_loop.h"
#include "kit/popup/menu_run.h"
#include "platform/text/ascii_case.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

bool IsMenuElement(pugi::xml_node n, const char* name) { return AsciiLower(std::string(n.name())) == name; }

std::optional<SLayoutSize> Size(std::u16string_view v) { return ParseLayoutSize(v); }

}  // namespace

// --- root

HRESULT SMenuExRoot::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  const SStringW key = AsciiLower(name);
  auto set_size = [&](SLayoutSize& field) {
    auto v = Size(value);
    if (!v) return E_FAIL;
    field = *v;
    return S_OK;
  };
  if (key == u"itemheight") return set_size(item_height);
  if (key == u"iconbarwidth") return set_size(icon_bar_width);
  if (key == u"textoffset") return set_size(text_offset);
  if (key == u"minwidth") return set_size(min_width);
  for (auto [attr, field] :
       {std::pair{u"itemskin", &item_skin}, std::pair{u"checkskin", &check_skin}, std::pair{u"sepskin", &sep_skin},
        std::pair{u"arrowskin", &arrow_skin}, std::pair{u"iconskin", &icon_skin}}) {
    if (key == attr) {
      *field = SStringW(value);
      return S_OK;
    }
  }
  if (key == u"contexthelpid") {
    auto n = ParseInt(value);
    if (!n) return E_FAIL;
    context_help_id = *n;
    return S_OK;
  }
  if (key == u"itemalign") {
    item_align = SStringW(value);
    return S_OK;
  }
  if (key == u"submenuoffset") {
    std::vector<SLayoutSize> parts;
    size_t start = 0;
    for (;;) {
      const size_t comma = value.find(u',', start);
      auto v = Size(value.substr(start, comma == std::u16string_view::npos ? value.npos : comma - start));
      if (!v) return E_FAIL;
      parts.push_back(*v);
      if (comma == std::u16string_view::npos) break;
      start = comma + 1;
    }
    if (parts.size() > 2) return E_FAIL;
    sub_menu_offset[0] = parts[0];
    sub_menu_offset[1] = parts.size() == 2 ? parts[1] : parts[0];
    return S_OK;
  }
  return SWindow::SetAttribute(name, value, loading);
}

void SMenuExRoot::CopyLook(const SMenuExRoot& from) {
  item_height = from.item_height;
  icon_bar_width = from.icon_bar_width;
  text_offset = from.text_offset;
  min_width = from.min_width;
  sub_menu_offset[0] = from.sub_menu_offset[0];
  sub_menu_offset[1] = from.sub_menu_offset[1];
  item_align = from.item_align;
  item_skin = from.item_skin;
  check_skin = from.check_skin;
  sep_skin = from.sep_skin;
  arrow_skin = from.arrow_skin;
  icon_skin = from.icon_skin;
}

void SMenuExRoot::OnInitFinished(pugi::xml_node node) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    SWindow* w = nullptr;
    if (IsMenuElement(child, "menuitem")) {
      w = new SMenuExItem;
    } else if (IsMenuElement(child, "sep")) {
      w = new SMenuExSep;
    } else {
      w = CreateWindowByName(U16(child.name()));
    }
    if (!w) {
      KitLog("unknown tag <" + std::string(child.name()) + "> in " + DescribeXmlNode(child));
      continue;
    }
    InsertChild(w);
    if (auto* item = dynamic_cast<SMenuExItem*>(w)) item->SetAttribute(u"align", item_align, true);
    w->InitFromXml(child);
  }
  SetWindowText(u"");
}

SIZE SMenuExRoot::Arrange(int scale) {
  const int item_h = item_height.ToPixel(scale);
  const int extra = icon_bar_width.ToPixel(scale) + text_offset.ToPixel(scale);
  int width = min_width.ToPixel(scale);
  std::vector<std::pair<SWindow*, int>> rows;
  for (SWindow* c : GetChildren()) {
    if (!c->IsVisible()) continue;
    auto* item = dynamic_cast<SMenuExItem*>(c);
    int h = item_h;
    if (item && item->IsSeparator()) {
      h = ScaleLength(5, scale);
    } else {
      const SIZE want = c->GetDesiredSize(-1, -1);
      int w = want.cx + extra + (item && item->GetSubMenu() ? ScaleLength(16, scale) : 0);
      if (w < 2000) width = std::max(width, w);
    }
    rows.emplace_back(c, h);
  }
  const RECT margin = GetMargin();
  int y = margin.top;
  for (auto& [c, h] : rows) {
    c->Move(RECT{margin.left, y, margin.left + width, y + h});
    y += h;
  }
  return {width + margin.left + margin.right, y + margin.bottom};
}

// --- items

SMenuExItem::SMenuExItem() { SetAttribute(u"align", u"left", true); }
SMenuExItem::~SMenuExItem() = default;

SMenuExSep::SMenuExSep() {
  separator_ = true;
  EnableWindow(false);
}

HRESULT SMenuExItem::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  const SStringW key = AsciiLower(name);
  if (key == u"check" || key == u"radio" || key == u"icon") {
    auto n = ParseInt(value);
    if (!n) return E_FAIL;
    (key == u"check" ? check_ : key == u"radio" ? radio_ : icon_) = *n;
    if (!loading) Invalidate();
    return S_OK;
  }
  if (key == u"hotkey") {
    hot_key_ = value.empty() ? 0 : value[0];
    return S_OK;
  }
  if (key == u"autoicon") return S_OK;
  return SWindow::SetAttribute(name, value, loading);
}

SMenuEx* SMenuExItem::GetOwnerMenu() const {
  for (SWindow* w = GetParent(); w; w = w->GetParent())
    if (auto* root = dynamic_cast<SMenuExRoot*>(w)) return root->menu;
  return nullptr;
}

void SMenuExItem::OnInitFinished(pugi::xml_node node) {
  if (GetWindowText(true).empty()) {
    const char* text = node.text().get();
    if (*text) SetWindowText(U16(text));
  }
  if (node.child("menuItem") || node.child("menuitem")) {
    sub_menu_ = std::make_unique<SMenuEx>();
    sub_menu_->parent_item_ = this;
    if (!sub_menu_->Build(node)) sub_menu_.reset();
  }
}

void SMenuExItem::OnLButtonUp(POINT pt) {
  if (!HitTest(pt)) return;
  if (SMenuEx* menu = GetOwnerMenu()) menu->OnItemClick(this);
}

// --- menu

SMenuEx::SMenuEx() = default;

SMenuEx::~SMenuEx() {
  if (MenuRun* run = MenuRun::Current()) std::erase(run->stack, this);
}

bool SMenuEx::LoadMenu(std::u16string_view res_id) {
  SStringW id(res_id);
  if (id.find(u':') == SStringW::npos) id = u"SMENUEX:" + id;
  IKitServices* app = KitServices();
  SXmlDoc doc;
  if (!app || !app->LoadXmlDocment(&doc, id)) {
    KitLog("menu " + U8(id) + " not found");
    return false;
  }
  return LoadMenu(doc.doc().first_child());
}

bool SMenuEx::LoadMenu(pugi::xml_node root) {
  if (GetHwnd() || !root || !IsMenuElement(root, "menuroot")) return false;
  return Build(root);
}

bool SMenuEx::CreateLevelWindow() {
  return CreateEx(nullptr, pw::WS_POPUP, pw::WS_EX_TOPMOST | pw::WS_EX_TOOLWINDOW | pw::WS_EX_NOACTIVATE, 0, 0, 0, 0) !=
         nullptr;
}

bool SMenuEx::Build(pugi::xml_node node) {
  if (GetHwnd() || !CreateLevelWindow()) return false;
  menu_root_ = new SMenuExRoot;
  menu_root_->menu = this;
  menu_root_->SetAttribute(u"colorBkgnd", u"#FFFFFF", true);  // the element may say otherwise
  SHostWnd::GetRoot()->InsertChild(menu_root_);
  if (parent_item_) {
    // A sub-menu described by its item: the item's attributes are not the root's.
    if (auto* parent_root = dynamic_cast<SMenuExRoot*>(parent_item_->GetParent())) menu_root_->CopyLook(*parent_root);
    // A sub-menu's texts translate in its parent item's context.
    if (const SStringW ctx = parent_item_->GetTrCtx(); !ctx.empty()) menu_root_->SetAttribute(u"trCtx", ctx, true);
    pugi::xml_document copy;
    pugi::xml_node holder = copy.append_child("menuRoot");
    for (pugi::xml_node child : node.children())
      if (child.type() == pugi::node_element) holder.append_copy(child);
    menu_root_->InitFromXml(holder);
  } else {
    menu_root_->InitFromXml(node);
  }
  return true;
}

std::vector<SMenuExItem*> SMenuEx::Items() const {
  std::vector<SMenuExItem*> out;
  if (!menu_root_) return out;
  for (SWindow* c : menu_root_->GetChildren())
    if (auto* item = dynamic_cast<SMenuExItem*>(c)) out.push_back(item);
  return out;
}

SMenuExItem* SMenuEx::GetMenuItem(UINT pos, UINT flags) const {
  const std::vector<SMenuExItem*> items = Items();
  if (flags & MF_BYPOSITION) return pos < items.size() ? items[pos] : nullptr;
  for (SMenuExItem* item : items)
    if (item->GetID() == static_cast<int>(pos)) return item;
  KitLog("menu item " + std::to_string(static_cast<int>(pos)) + " not found");
  return nullptr;
}

SMenuEx* SMenuEx::GetSubMenu(UINT pos, UINT flags) const {
  SMenuExItem* item = GetMenuItem(pos, flags);
  return item ? item->GetSubMenu() : nullptr;
}

bool SMenuEx::InsertMenu(UINT pos, UINT flags, int id, std::u16string_view text) {
  if (!menu_root_) return false;
  SMenuExItem* before = nullptr;
  if ((flags & MF_BYPOSITION) == 0 || pos != static_cast<UINT>(-1)) {
    const std::vector<SMenuExItem*> items = Items();
    if (flags & MF_BYPOSITION) {
      if (pos < items.size()) before = items[pos];
    } else {
      for (SMenuExItem* item : items)
        if (item->GetID() == static_cast<int>(pos)) before = item;
    }
  }
  SMenuExItem* item = (flags & MF_SEPARATOR) ? new SMenuExSep : new SMenuExItem;
  // InsertChild puts a child after `after`: find the one before `before`.
  SWindow* after = nullptr;
  if (before) {
    const auto& kids = menu_root_->GetChildren();
    auto it = std::find(kids.begin(), kids.end(), before);
    after = it == kids.begin() ? nullptr : *(it - 1);
    menu_root_->InsertChild(item, after);
    if (!after) {
      // No "insert first": move the others behind the new item.
      std::vector<SWindow*> rest(kids.begin(), kids.end());
      for (SWindow* c : rest) {
        if (c == item) continue;
        menu_root_->RemoveChild(c);
        menu_root_->InsertChild(c);
      }
    }
  } else {
    menu_root_->InsertChild(item);
  }
  if (!(flags & MF_SEPARATOR)) {
    item->SetWindowText(text);
    item->SetAttribute(u"align", menu_root_->item_align, true);
    item->SetID(id);
    if (flags & MF_CHECKED) item->check_ = 1;
    if (flags & MF_POPUP) {
      item->sub_menu_ = std::make_unique<SMenuEx>();
      item->sub_menu_->parent_item_ = item;
      if (!item->sub_menu_->Build(pugi::xml_node())) item->sub_menu_.reset();
    }
  }
  menu_root_->RequestRelayout();
  return true;
}

bool SMenuEx::DeleteMenu(UINT pos, UINT flags) {
  SMenuExItem* item = GetMenuItem(pos, flags);
  if (!item) return false;
  if (open_item_ == item) open_item_ = nullptr;
  if (timer_item_ == item) timer_item_ = nullptr;
  if (last_hover_ == item) last_hover_ = nullptr;
  return menu_root_->DestroyChild(item);
}

bool SMenuEx::CheckMenuItem(UINT pos, UINT flags) {
  SMenuExItem* item = GetMenuItem(pos, flags & MF_BYPOSITION);
  if (!item) return false;
  item->check_ = (flags & MF_CHECKED) ? 1 : 0;
  item->Invalidate();
  return true;
}

bool SMenuEx::CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags) {
  const std::vector<SMenuExItem*> items = Items();
  auto index_of = [&](UINT pos) -> int {
    SMenuExItem* item = GetMenuItem(pos, flags & MF_BYPOSITION);
    auto it = std::find(items.begin(), items.end(), item);
    return item && it != items.end() ? static_cast<int>(it - items.begin()) : -1;
  };
  int a = index_of(first), b = index_of(last);
  const int c = index_of(check);
  if (a < 0 || b < 0 || c < 0) return false;
  if (a > b) std::swap(a, b);
  if (c < a || c > b) return false;
  for (int i = a; i <= b; ++i) {
    items[static_cast<size_t>(i)]->radio_ = 1;
    items[static_cast<size_t>(i)]->check_ = i == c ? 1 : 0;
    items[static_cast<size_t>(i)]->Invalidate();
  }
  return true;
}

bool SMenu::LoadMenu(std::u16string_view res_id) {
  KitLog("menu " + U8(res_id) + " not loaded: the plain menu is not provided, use SMenuEx");
  return false;
}

int SMenu::TrackPopupMenu(UINT, int, int, HWND, int) { return 0; }

}  // namespace SOUI
