#include "kit/popup/smenuex.h"

#include <algorithm>

#include "kit/core/kit_services.h"
#include "kit/core/kit_log.h"
#include "kit/core/kit_string.h"
#include "kit/popup/menu_loop.h"
#include "platform/text/ascii_case.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

// The state of the menu being tracked: one per thread while any menu runs; nested tracking
// shares it.
class MenuRun : public IMenuLoopClient {
 public:
  std::vector<SMenuEx*> stack;  // shown levels, innermost last
  bool exit = false;
  int code = -1;
  HWND owner = nullptr;
  int scale = 100;
  int refs = 0;

  bool ExitRequested() const override { return exit; }
  void EndWith(int end_code) override { SMenuEx::EndMenu(end_code); }
  bool IsLevel(HWND hwnd) const override {
    return std::any_of(stack.begin(), stack.end(), [&](SMenuEx* m) { return m->GetHwnd() == hwnd; });
  }
  void CloseSubMenuOf(HWND level) override;
  HWND InnermostLevel() const override { return stack.empty() ? nullptr : stack.back()->GetHwnd(); }

  static MenuRun* Current() { return current_; }
  static MenuRun* Acquire(HWND owner, int scale) {
    if (!current_) {
      current_ = new MenuRun;
      current_->owner = owner;
      current_->scale = scale;
    }
    ++current_->refs;
    return current_;
  }
  static void Release() {
    if (current_ && --current_->refs == 0) {
      delete current_;
      current_ = nullptr;
    }
  }
  SMenuEx* LevelOf(HWND hwnd) const {
    for (SMenuEx* m : stack)
      if (m->GetHwnd() == hwnd) return m;
    return nullptr;
  }

 private:
  static thread_local MenuRun* current_;
};

thread_local MenuRun* MenuRun::current_ = nullptr;

void MenuRun::CloseSubMenuOf(HWND level_hwnd) {
  SMenuEx* level = LevelOf(level_hwnd);
  if (!level) return;
  SMenuExItem* open = level->GetCurrentItem();
  if (open && open->GetSubMenu() && pw::IsWindowVisible(open->GetSubMenu()->GetHwnd())) open->GetSubMenu()->HideLevel();
}

namespace {

bool IsMenuElement(pugi::xml_node n, const char* name) { return AsciiLower(std::string(n.name())) == name; }

SMenuExItem* ItemOf(SWindow* w) {
  for (; w; w = w->GetParent())
    if (auto* item = dynamic_cast<SMenuExItem*>(w)) return item;
  return nullptr;
}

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
  for (auto [attr, field] : {std::pair{u"itemskin", &item_skin}, std::pair{u"checkskin", &check_skin},
                             std::pair{u"sepskin", &sep_skin}, std::pair{u"arrowskin", &arrow_skin},
                             std::pair{u"iconskin", &icon_skin}}) {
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

void SMenuExItem::DrawText(IRenderTarget* rt, std::u16string_view text, RECT* rect, UINT format) {
  if (auto* root = dynamic_cast<SMenuExRoot*>(GetParent())) {
    rect->left += root->icon_bar_width.ToPixel(GetScale()) + root->text_offset.ToPixel(GetScale());
  }
  SWindow::DrawText(rt, text, rect, format);
}

namespace {

constexpr COLORREF kHoverFill = RGBA(0xCC, 0xE4, 0xFF, 0xFF);
constexpr COLORREF kMarkColor = RGBA(0x33, 0x33, 0x33, 0xFF);
constexpr COLORREF kSeparatorColor = RGBA(0xD0, 0xD0, 0xD0, 0xFF);

ISkinObj* SkinNamed(const SStringW& name) {
  IKitServices* app = KitServices();
  return name.empty() || !app ? nullptr : app->GetSkin(name);
}

void DrawSkinCentered(IRenderTarget* rt, ISkinObj* skin, const RECT& box, int state) {
  SIZE size = skin->GetSkinSize();
  if (size.cx <= 0 || size.cy <= 0) size = {box.right - box.left, box.bottom - box.top};
  const int x = box.left + (box.right - box.left - size.cx) / 2;
  const int y = box.top + (box.bottom - box.top - size.cy) / 2;
  skin->DrawByState(rt, RECT{x, y, x + size.cx, y + size.cy}, state < skin->GetStates() ? state : 0);
}

// A check mark of small squares along its two strokes, centred in `box`.
void DrawCheckMark(IRenderTarget* rt, const RECT& box, int unit) {
  const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  for (int i = 0; i < 3; ++i) rt->FillSolidRect({cx - 3 * unit + i * unit, cy + i * unit - unit, cx - 2 * unit + i * unit, cy + i * unit + unit}, kMarkColor);
  for (int i = 0; i < 5; ++i) rt->FillSolidRect({cx + i * unit - unit, cy + unit - i * unit - unit, cx + i * unit, cy + unit - i * unit + unit}, kMarkColor);
}

}  // namespace

void SMenuExItem::OnPaint(IRenderTarget* rt) {
  auto* root = dynamic_cast<SMenuExRoot*>(GetParent());
  const RECT rc = GetClientRect();
  const int scale = GetScale();
  if (separator_) {
    if (ISkinObj* skin = root ? SkinNamed(root->sep_skin) : nullptr) {
      skin->DrawByState(rt, rc, 0);
    } else {
      const int y = (rc.top + rc.bottom) / 2;
      rt->FillSolidRect({rc.left + 2, y, rc.right - 2, y + 1}, kSeparatorColor);
    }
    return;
  }
  const int state = IsDisabled(true) ? 2 : IsHover() ? 1 : 0;
  if (ISkinObj* skin = root ? SkinNamed(root->item_skin) : nullptr) {
    skin->DrawByState(rt, rc, state < skin->GetStates() ? state : 0);
  } else if (state == 1) {
    rt->FillSolidRect(rc, kHoverFill);
  }
  const int bar = root ? root->icon_bar_width.ToPixel(scale) : 0;
  const RECT mark{rc.left, rc.top, rc.left + std::max(bar, rc.bottom - rc.top), rc.bottom};
  if (check_ || radio_) {
    if (ISkinObj* skin = root ? SkinNamed(root->check_skin) : nullptr) {
      DrawSkinCentered(rt, skin, mark, check_ ? (radio_ ? 1 : 0) : 2);
    } else if (check_ && radio_) {
      const int cx = (mark.left + mark.right) / 2, cy = (mark.top + mark.bottom) / 2, r = ScaleLength(3, scale);
      rt->FillEllipse({cx - r, cy - r, cx + r, cy + r}, kMarkColor);
    } else if (check_) {
      DrawCheckMark(rt, mark, std::max(1, ScaleLength(1.5, scale)));
    }
  } else if (icon_ >= 0) {
    if (ISkinObj* skin = root ? SkinNamed(root->icon_skin) : nullptr) DrawSkinCentered(rt, skin, mark, icon_);
  }
  RECT arrow_box{rc.right - ScaleLength(16, scale), rc.top, rc.right, rc.bottom};
  const SStringW text = GetWindowText();
  if (!text.empty()) {
    BeforePaintEx(rt);
    RECT content = GetContentRect();
    if (sub_menu_) content.right = std::min(content.right, arrow_box.left);
    DrawText(rt, text, &content, 0);
  }
  if (sub_menu_) {
    if (ISkinObj* skin = root ? SkinNamed(root->arrow_skin) : nullptr) {
      DrawSkinCentered(rt, skin, arrow_box, IsHover() ? 1 : 0);
    } else {
      // A right-pointing triangle of one-pixel columns.
      const int h = ScaleLength(4, scale), cx = arrow_box.left + ScaleLength(6, scale);
      const int cy = (arrow_box.top + arrow_box.bottom) / 2;
      for (int i = 0; i < h; ++i) rt->FillSolidRect({cx + i, cy - (h - i), cx + i + 1, cy + (h - i)}, kMarkColor);
    }
  }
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
  return CreateEx(nullptr, pw::WS_POPUP, pw::WS_EX_TOPMOST | pw::WS_EX_TOOLWINDOW | pw::WS_EX_NOACTIVATE, 0, 0, 0,
                  0) != nullptr;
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

bool SMenuEx::HandleEvent(EventArgs* e) {
  MenuRun* run = MenuRun::Current();
  if (e && e->sender && !ItemOf(e->sender) && run && run->owner && pw::IsWindow(run->owner)) {
    pw::SendMessageW(run->owner, UM_MENUEVENT, 0, reinterpret_cast<LPARAM>(e));
    return true;
  }
  return SHostWnd::HandleEvent(e);
}

bool SMenuEx::IsMenuRunning() { return MenuRun::Current() != nullptr; }

void SMenuEx::EndMenu(int code) {
  MenuRun* run = MenuRun::Current();
  if (!run) return;
  run->exit = true;
  run->code = code;
  // Wakes the loop, which may be waiting for a message.
  pw::PostMessageW(run->owner, pw::WM_NULL, 0, 0);
}

void SMenuEx::ShowLevel(int x, int y, UINT flags) {
  MenuRun* run = MenuRun::Current();
  HWND owner = run ? run->owner : nullptr;
  if (!initialised_ && owner && pw::IsWindow(owner)) {
    LPARAM index = 0;
    if (parent_item_) {
      const auto& kids = parent_item_->GetParent()->GetChildren();
      index = std::find(kids.begin(), kids.end(), parent_item_) - kids.begin();
    }
    pw::SendMessageW(owner, pw::WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(this), index);
  }
  initialised_ = true;
  const int scale = run ? run->scale : 100;
  SetScale(scale);
  const SIZE size = menu_root_->Arrange(scale);
  MenuPlacement p;
  // The monitor that holds the requested point: a level not yet shown sits at the origin, so
  // its own window would always name the primary monitor.
  pw::MONITORINFO info{};
  info.cbSize = sizeof info;
  pw::GetMonitorInfoW(pw::MonitorFromPoint({x, y}, pw::MONITOR_DEFAULTTONEAREST), &info);
  p.monitor = info.rcMonitor;
  p.size = size;
  p.at = {x, y};
  p.flags = flags;
  p.sub_menu = parent_item_ != nullptr;
  p.offset = {menu_root_->sub_menu_offset[0].ToPixel(scale), menu_root_->sub_menu_offset[1].ToPixel(scale)};
  if (parent_item_) {
    RECT parent{};
    if (SMenuEx* pm = parent_item_->GetOwnerMenu()) pw::GetWindowRect(pm->GetHwnd(), &parent);
    p.parent_width = parent.right - parent.left;
  }
  const POINT at = PlaceMenuLevel(p);
  pw::SetWindowPos(GetHwnd(), pw::HWND_TOPMOST, at.x, at.y, size.cx, size.cy,
                   pw::SWP_NOACTIVATE | pw::SWP_SHOWWINDOW);
  menu_root_->Move(RECT{0, 0, size.cx, size.cy});
  menu_root_->Arrange(scale);
  if (run) run->stack.push_back(this);
}

void SMenuEx::HideLevel() {
  if (open_item_ && open_item_->GetSubMenu()) open_item_->GetSubMenu()->HideLevel();
  SetCurrent(nullptr);
  if (timer_item_) pw::KillTimer(GetHwnd(), kMenuSubMenuTimer);
  timer_item_ = nullptr;
  if (GetHwnd()) pw::ShowWindow(GetHwnd(), pw::SW_HIDE);
  if (MenuRun* run = MenuRun::Current()) std::erase(run->stack, this);
}

void SMenuEx::SetCurrent(SMenuExItem* item) {
  if (open_item_ == item) return;
  if (open_item_) {
    if (SMenuEx* sub = open_item_->GetSubMenu(); sub && pw::IsWindowVisible(sub->GetHwnd())) sub->HideLevel();
    open_item_->ModifyState(false, false);
  }
  open_item_ = item;
  if (item) item->ModifyState(true, false);
}

void SMenuEx::OpenSubMenu(SMenuExItem* item, bool select_first) {
  SMenuEx* sub = item->GetSubMenu();
  if (!sub) return;
  SetCurrent(item);
  if (!pw::IsWindowVisible(sub->GetHwnd())) {
    pw::SetWindowLongPtrW(sub->GetHwnd(), pw::GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(GetHwnd()));
    RECT level{};
    pw::GetWindowRect(GetHwnd(), &level);
    const RECT r = item->GetWindowRect();
    sub->ShowLevel(level.right, level.top + r.top, 0);
  }
  if (select_first) sub->MoveCurrent(1);
}

void SMenuEx::OnItemClick(SMenuExItem* item) {
  if (item->IsDisabled(true)) return;
  if (item->GetSubMenu()) {
    OpenSubMenu(item, false);
  } else if (item->GetID() != 0) {
    EndMenu(item->GetID());
  }
}

void SMenuEx::MoveCurrent(int step) {
  std::vector<SMenuExItem*> items;
  for (SMenuExItem* i : Items())
    if (i->IsVisible() && !i->IsDisabled() && !i->IsSeparator()) items.push_back(i);
  if (items.empty()) return;
  auto it = std::find(items.begin(), items.end(), open_item_);
  int index;
  if (it == items.end()) {
    index = step > 0 ? 0 : static_cast<int>(items.size()) - 1;
  } else {
    const int n = static_cast<int>(items.size());
    index = ((static_cast<int>(it - items.begin()) + step) % n + n) % n;
  }
  SetCurrent(items[index]);
}

bool SMenuEx::OnMenuKey(UINT vk) {
  switch (vk) {
    case pw::VK_RETURN:
      if (open_item_) OnItemClick(open_item_);
      return true;
    case pw::VK_ESCAPE:
    case pw::VK_LEFT:
      if (parent_item_) {
        HideLevel();
      } else if (vk == pw::VK_ESCAPE) {
        EndMenu(0);
      }
      return true;
    case pw::VK_UP:
      MoveCurrent(-1);
      return true;
    case pw::VK_DOWN:
      MoveCurrent(1);
      return true;
    case pw::VK_RIGHT:
      if (open_item_ && open_item_->GetSubMenu()) OpenSubMenu(open_item_, true);
      return true;
    default:
      break;
  }
  if (vk < 0x20 || vk > 0x7E) return false;
  using sarnovel::platform::AsciiToLower;
  const char16_t key = AsciiToLower(static_cast<char16_t>(vk));
  for (SMenuExItem* item : Items()) {
    if (item->GetHotKey() != 0 && AsciiToLower(item->GetHotKey()) == key) {
      OnItemClick(item);
      break;
    }
  }
  return true;
}

void SMenuEx::OnHoverChanged() {
  SMenuExItem* item = ItemOf(GetHover());
  if (item == last_hover_) return;
  if (last_hover_ && last_hover_ == timer_item_) {
    pw::KillTimer(GetHwnd(), kMenuSubMenuTimer);
    timer_item_ = nullptr;
  }
  last_hover_ = item;
  if (!item || item->IsSeparator()) return;
  // Hovering another item closes the sub-menu open on this level.
  if (open_item_ && open_item_ != item) SetCurrent(nullptr);
  if (item->GetSubMenu() && !item->IsDisabled()) {
    timer_item_ = item;
    pw::SetTimer(GetHwnd(), kMenuSubMenuTimer, kMenuSubMenuDelay, nullptr);
  }
}

bool SMenuEx::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case pw::WM_MOUSEACTIVATE:
      result = pw::MA_NOACTIVATE;
      return true;
    case pw::WM_KEYDOWN:
      result = 0;
      return OnMenuKey(static_cast<UINT>(wparam)) || SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
    case pw::WM_TIMER:
      if (wparam == kMenuSubMenuTimer) {
        pw::KillTimer(hwnd, kMenuSubMenuTimer);
        if (SMenuExItem* item = timer_item_) {
          timer_item_ = nullptr;
          OpenSubMenu(item, false);
        }
        result = 0;
        return true;
      }
      break;
    case pw::WM_MOUSEMOVE:
    case pw::WM_MOUSELEAVE: {
      const bool handled = SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
      OnHoverChanged();
      return handled;
    }
    default:
      break;
  }
  return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
}

int SMenuEx::TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale) {
  if (!GetHwnd() || !menu_root_) return -1;
  MenuRun* run = MenuRun::Acquire(owner, scale);
  HWND chosen = run->owner && pw::IsWindow(run->owner) && pw::IsWindowEnabled(run->owner) ? run->owner
                                                                                         : pw::GetActiveWindow();
  HWND foreground = chosen ? pw::GetAncestor(chosen, pw::GA_ROOT) : nullptr;
  if (foreground) pw::SetForegroundWindow(foreground);
  const size_t depth = run->stack.size();
  ShowLevel(x, y, flags);
  pw::SendMessageW(GetHwnd(), pw::WM_SETCURSOR, reinterpret_cast<WPARAM>(GetHwnd()),
                   pw::MAKELPARAM(1 /* HTCLIENT */, static_cast<uint16_t>(pw::WM_MOUSEMOVE)));
  RunMenuLoop(*run, foreground);
  HideLevel();
  run->stack.resize(std::min(run->stack.size(), depth));
  if (chosen && pw::IsWindow(chosen)) {
    POINT pt{};
    pw::GetCursorPos(&pt);
    pw::ScreenToClient(chosen, &pt);
    pw::PostMessageW(chosen, pw::WM_MOUSEMOVE, 0,
                     pw::MAKELPARAM(static_cast<uint16_t>(pt.x), static_cast<uint16_t>(pt.y)));
  }
  const int code = run->code;
  const HWND command_target = run->owner;
  MenuRun::Release();
  if (flags & TPM_RETURNCMD) return code;
  if (command_target && pw::IsWindow(command_target)) {
    pw::SendMessageW(command_target, pw::WM_COMMAND, pw::MAKEWPARAM(static_cast<uint16_t>(code), 0), 0);
  }
  return 1;
}

bool SMenu::LoadMenu(std::u16string_view res_id) {
  KitLog("menu " + U8(res_id) + " not loaded: the plain menu is not provided, use SMenuEx");
  return false;
}

int SMenu::TrackPopupMenu(UINT, int, int, HWND, int) { return 0; }

}  // namespace SOUI
