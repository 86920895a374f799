// Building and editing menu levels: roots, items and the level windows.
#include "kit/popup/menu_core.h"

#include <algorithm>

#include "kit/core/kit_log.h"
#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/res/ui_def.h"
#include "platform/text/ascii_case.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

// Element names match without regard to ASCII case. A missing node has an empty name and so does
// not match a real element name.
bool IsElement(pugi::xml_node n, const char* name) {
  return AsciiLower(std::string(n.name())) == AsciiLower(std::string(name));
}

// One or two layout sizes separated by a comma; nullopt for anything else.
std::optional<std::vector<SLayoutSize>> SizePair(std::u16string_view value) {
  std::vector<SLayoutSize> out;
  for (std::u16string_view part : Split(value, u',')) {
    auto v = ParseLayoutSize(part);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  if (out.empty() || out.size() > 2) return std::nullopt;
  return out;
}

// The window attributes that make a level's look and that a sub-menu made from code inherits.
bool IsLookAttribute(const SStringW& key) {
  static constexpr std::u16string_view kLook[] = {u"skin",       u"margin",           u"margin-x",   u"margin-y",
                                                  u"colorbkgnd", u"colorborder",      u"colortext",  u"colortexthover",
                                                  u"font",       u"colortextdisable", u"fonthover",  u"padding",
                                                  u"alpha",      u"colortextpush",    u"fontdisable"};
  return std::find(std::begin(kLook), std::end(kLook), std::u16string_view(key)) != std::end(kLook);
}

// The family's item element among a node's children.
bool HasItemChild(pugi::xml_node node, const char* item_element) {
  for (pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element && IsElement(child, item_element)) return true;
  return false;
}

}  // namespace

// --- root

HRESULT SMenuRootBase::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  // Attributes of the menu itself are taken here, and others go on to SWindow. A length or number
  // that does not parse answers the family's own error code and leaves the field as it was.
  const HRESULT bad = Policy().bad_value;
  const SStringW key = AsciiLower(name);
  auto set_size = [&](SLayoutSize& field) {
    auto v = ParseLayoutSize(value);
    if (!v) return bad;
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
  if (key == u"ncskin") {
    // The level's frame (its non-client skin on the kit's home platform) is its own skin here.
    const HRESULT hr = SWindow::SetAttribute(u"skin", value, loading);
    // Kept under "skin", so that CopyLook sets it again on a sub-menu like an ordinary skin.
    if (SUCCEEDED(hr)) style_[u"skin"] = SStringW(value);
    return hr;
  }
  if (key == u"itemalign") {
    item_align = Policy().translated_align ? SUiDef::Get().GetString(value) : SStringW(value);
    return S_OK;
  }
  if (key == u"contexthelpid") {
    auto n = ParseInt(value);
    if (!n) return bad;
    context_help_id = *n;
    return S_OK;
  }
  if (key == u"iconpos" || key == u"submenuoffset") {
    auto sizes = SizePair(value);
    if (!sizes) return bad;
    // With a default unit of dp, iconPos="4" gives 4 dp across and -1000 px down, while
    // subMenuOffset="4" gives 4 dp both ways. Both parts have been parsed before either is stored.
    SLayoutSize* pair = key == u"iconpos" ? icon_pos : sub_menu_offset;
    pair[0] = (*sizes)[0];
    if (sizes->size() == 2) {
      pair[1] = (*sizes)[1];
    } else {
      // One icon position centres the icon vertically; one offset serves both directions.
      pair[1] = key == u"iconpos" ? SLayoutSize{-1000, LayoutUnit::px} : (*sizes)[0];
    }
    return S_OK;
  }
  const HRESULT hr = SWindow::SetAttribute(name, value, loading);
  // Remembered only once the window has accepted it; style_ is the record that CopyLook replays on
  // a sub-menu.
  if (SUCCEEDED(hr) && IsLookAttribute(key)) style_[key] = SStringW(value);
  return hr;
}

// Takes over measures, skins and alignment in any case, and the window attributes in style_ when
// the policy inherits the frame. Those go through SetAttribute, which records them in this root's
// style_ too, so a sub-menu further down inherits them in turn. context_help_id stays with the
// root it was set on.
void SMenuRootBase::CopyLook(const SMenuRootBase& from) {
  item_align = from.item_align;
  item_skin = from.item_skin;
  icon_skin = from.icon_skin;
  check_skin = from.check_skin;
  arrow_skin = from.arrow_skin;
  sep_skin = from.sep_skin;
  item_height = from.item_height;
  icon_bar_width = from.icon_bar_width;
  text_offset = from.text_offset;
  icon_pos[0] = from.icon_pos[0];
  icon_pos[1] = from.icon_pos[1];
  min_width = from.min_width;
  sub_menu_offset[0] = from.sub_menu_offset[0];
  sub_menu_offset[1] = from.sub_menu_offset[1];
  if (Policy().inherit_frame)
    for (const auto& [key, value] : from.style_) SetAttribute(key, value, true);
}

// Makes a window for each child element. The order matters: the window is inserted first, because
// an item finds its level through its parents while it initialises, and the common alignment is
// set before InitFromXml so that an align attribute on the item itself can replace it. An element
// of unknown type is logged and skipped, and the rest of the menu is still built.
void SMenuRootBase::OnInitFinished(pugi::xml_node node) {
  const MenuPolicy& policy = Policy();
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    SWindow* w = nullptr;
    if (IsElement(child, policy.item_element)) {
      w = NewItem(false);
    } else if (IsElement(child, policy.sep_element)) {
      w = NewItem(true);
    } else {
      w = CreateWindowByName(U16(child.name()));
    }
    if (!w) {
      KitLog("unknown tag <" + std::string(child.name()) + "> in " + DescribeXmlNode(child));
      continue;
    }
    InsertChild(w);
    if (auto* item = dynamic_cast<SMenuItemBase*>(w); item && !item->IsSeparator()) {
      item->SetAttribute(u"align", item_align, true);
    }
    w->InitFromXml(child);
  }
  SetWindowText(u"");
}

// --- items

SMenuItemBase::SMenuItemBase() { SWindow::SetAttribute(u"align", u"left", true); }
SMenuItemBase::~SMenuItemBase() = default;

HRESULT SMenuItemBase::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  const SStringW key = AsciiLower(name);
  for (auto [attr, field] : {std::pair{u"icon", &icon_}, std::pair{u"check", &check_}, std::pair{u"radio", &radio_},
                             std::pair{u"autoicon", &auto_icon_}}) {
    if (key != attr) continue;
    auto n = ParseInt(value);
    if (!n) return Policy().bad_value;
    *field = *n;
    if (!loading) Invalidate();
    return S_OK;
  }
  if (key == u"hotkey") {
    // The hot key is the first UTF-16 unit of the value; an empty value removes it.
    hot_key_ = value.empty() ? 0 : value[0];
    return S_OK;
  }
  if (key == u"text-x") {
    auto v = ParseLayoutSize(value);
    if (!v) return Policy().bad_value;
    text_x_ = *v;
    if (!loading) Invalidate();
    return S_OK;
  }
  if (key == u"height") has_height_ = true;
  return SWindow::SetAttribute(name, value, loading);
}

// Looks at the direct parent only, and compares policies by address: an item belongs to a root
// when both refer to the same policy object. GetOwnerMenu makes the same test but climbs through
// the parents, so it also works for an item nested in another window.
SMenuRootBase* SMenuItemBase::Root() const {
  auto* root = dynamic_cast<SMenuRootBase*>(GetParent());
  return root && &root->Policy() == &Policy() ? root : nullptr;
}

SMenuLevel* SMenuItemBase::GetOwnerMenu() const {
  for (SWindow* w = GetParent(); w; w = w->GetParent())
    if (auto* root = dynamic_cast<SMenuRootBase*>(w); root && &root->Policy() == &Policy()) return root->menu;
  return nullptr;
}

void SMenuItemBase::OnInitFinished(pugi::xml_node node) {
  if (GetWindowText(true).empty()) {
    const char* text = node.text().get();
    if (*text) SetWindowText(U16(text));
  }
  // Only an item with sub-items has a sub-menu, made from its own element.
  if (!HasItemChild(node, Policy().item_element)) return;
  SMenuLevel* owner = GetOwnerMenu();
  if (!owner) return;
  sub_menu_ = owner->NewLevel();
  // Has to be set before Build, which tells a sub-menu from a root by it and copies the look of
  // the item's root. When Build fails, the item goes on as one without a sub-menu.
  sub_menu_->parent_item_ = this;
  if (!sub_menu_->Build(node, owner->context_)) sub_menu_.reset();
}

void SMenuItemBase::OnLButtonUp(POINT pt) {
  if (!HitTest(pt)) return;
  if (SMenuLevel* menu = GetOwnerMenu()) menu->OnItemClick(this);
}

void SMenuItemBase::DrawText(IRenderTarget* rt, std::u16string_view text, RECT* rect, UINT format) {
  if (const SMenuRootBase* root = Root()) {
    const int scale = GetScale();
    // The text starts after the root's share plus the item's own text-x, both in pixels at this
    // widget's scale; an item outside a root gets no shift.
    rect->left += root->TextStart(scale) + text_x_.ToPixel(scale);
  }
  // Centred in the row: rows share one height, and a face with a taller line would sit low.
  SWindow::DrawText(rt, text, rect, format | DT_VCENTER);
}

// --- level

SMenuLevel::SMenuLevel(const MenuPolicy& policy) : policy_(policy) {}

SMenuLevel::~SMenuLevel() {
  // The run's stack holds plain pointers to levels, so a level that goes away takes itself out.
  if (MenuRun* run = MenuRun::Current(policy_)) std::erase(run->stack, this);
}

bool SMenuLevel::LoadMenu(std::u16string_view res_id) {
  SStringW id(res_id);
  // An id without a colon gets the family's type in front: with a type "t", "main" becomes
  // "t:main".
  if (id.find(u':') == SStringW::npos) id = SStringW(policy_.default_type) + u":" + id;
  IKitServices* app = KitServices();
  SXmlDoc doc;
  if (!app || !app->LoadXmlDocment(&doc, id)) {
    KitLog("menu " + U8(id) + " not found");
    return false;
  }
  pugi::xml_node root = doc.doc().first_child();
  if (!IsElement(root, policy_.root_element)) {
    KitLog("menu " + U8(id) + " has no \"" + policy_.root_element + "\" root");
    return false;
  }
  return LoadMenu(root);
}

bool SMenuLevel::LoadMenu(pugi::xml_node node, HWND context) {
  if (!node || !(IsElement(node, policy_.root_element) || IsElement(node, policy_.item_element))) return false;
  return Build(node, context);
}

bool SMenuLevel::CreateLevelWindow(HWND parent) {
  // A level stays on top and out of the task bar, and a click does not activate it, so the window
  // the menu was opened from can stay active.
  DWORD ex = pw::WS_EX_TOPMOST | pw::WS_EX_TOOLWINDOW | pw::WS_EX_NOACTIVATE;
  if (policy_.layered) ex |= pw::WS_EX_LAYERED;
  return CreateEx(parent, pw::WS_POPUP, ex, 0, 0, 0, 0) != nullptr;
}

SMenuRootBase* SMenuLevel::AddRoot() {
  menu_root_ = NewRoot();
  // Set before any item is initialised, as items reach their level through this pointer.
  menu_root_->menu = this;
  menu_root_->SetAttribute(u"colorBkgnd", u"#FFFFFF", true);  // the element may say otherwise
  SHostWnd::GetRoot()->InsertChild(menu_root_);
  return menu_root_;
}

bool SMenuLevel::Build(pugi::xml_node node, HWND context) {
  if (GetHwnd() || !CreateLevelWindow(context)) return false;
  context_ = context;
  AddRoot();
  if (parent_item_) {
    // A sub-menu described by its item: the item's own attributes are not the root's.
    if (SMenuRootBase* parent_root = parent_item_->Root()) menu_root_->CopyLook(*parent_root);
    // A sub-menu's texts translate in its parent item's context.
    if (const SStringW ctx = parent_item_->GetTrCtx(); !ctx.empty()) menu_root_->SetAttribute(u"trCtx", ctx, true);
    if (node) {
      // Only the item's child elements are copied, into a fresh element named like a root, so the
      // item's id, text and icon are not read as the sub-menu's own. The parent's look is already
      // in place by now, and elements below add to it.
      pugi::xml_document copy;
      pugi::xml_node holder = copy.append_child(policy_.root_element);
      for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) holder.append_copy(child);
      menu_root_->InitFromXml(holder);
    }
  } else if (node) {
    menu_root_->InitFromXml(node);
  }
  return true;
}

SMenuItemBase* SMenuLevel::ItemOf(SWindow* w) const {
  auto* item = dynamic_cast<SMenuItemBase*>(w);
  return item && &item->Policy() == &policy_ ? item : nullptr;
}

std::vector<SMenuItemBase*> SMenuLevel::Items() const {
  std::vector<SMenuItemBase*> out;
  if (!menu_root_) return out;
  // Separators are items too and count in positions, while other windows in the root do not: with
  // item, separator, item, the last has position 2.
  for (SWindow* c : menu_root_->GetChildren())
    if (SMenuItemBase* item = ItemOf(c)) out.push_back(item);
  return out;
}

SMenuItemBase* SMenuLevel::GetMenuItem(UINT pos, UINT flags) const {
  if (!menu_root_) return nullptr;
  const std::vector<SMenuItemBase*> items = Items();
  if (flags & MF_BYPOSITION) return pos < items.size() ? items[pos] : nullptr;
  const int id = static_cast<int>(pos);
  if (policy_.find_at_any_depth) {
    SMenuItemBase* item = ItemOf(menu_root_->FindChildByID(id));
    if (!item) {
      KitLog("FindChildByID2 Failed, no window of class [" + std::string(policy_.item_element) + "] with id of [" +
             std::to_string(id) + "] was found within [-1] levels");
    }
    return item;
  }
  for (SMenuItemBase* item : items)
    if (item->GetID() == id) return item;
  KitLog("menu item " + std::to_string(id) + " not found");
  return nullptr;
}

SMenuLevel* SMenuLevel::GetSubMenu(UINT pos, UINT flags) const {
  SMenuItemBase* item = GetMenuItem(pos, flags);
  return item ? item->GetSubMenu() : nullptr;
}

bool SMenuLevel::InsertMenu(UINT pos, UINT flags, int id, std::u16string_view text) {
  if (!menu_root_) return false;
  SMenuItemBase* before = nullptr;
  const std::vector<SMenuItemBase*> items = Items();
  if ((flags & MF_BYPOSITION) == 0) {
    if (policy_.find_at_any_depth) {
      before = ItemOf(menu_root_->FindChildByID(static_cast<int>(pos)));
    } else {
      for (SMenuItemBase* item : items)
        if (item->GetID() == static_cast<int>(pos)) before = item;
    }
  } else if (pos != static_cast<UINT>(-1) && pos < items.size()) {
    before = items[pos];
  }
  // A search at any depth can find an item that is not a direct child of the root; the new one
  // then goes to the end.
  if (before && before->GetParent() != menu_root_) before = nullptr;
  SMenuItemBase* item = menu_root_->NewItem((flags & MF_SEPARATOR) != 0);
  if (before) {
    // InsertChild puts a child after another: move the ones from `before` on behind it.
    const std::vector<SWindow*> kids = menu_root_->GetChildren();
    auto it = std::find(kids.begin(), kids.end(), before);
    menu_root_->InsertChild(item, it == kids.begin() ? nullptr : *(it - 1));
    if (it == kids.begin()) {
      for (SWindow* c : kids) {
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
    item->icon_ = policy_.inserted_icon;
    item->SetID(id);
    if (flags & MF_CHECKED) item->check_ = 1;
    if (flags & MF_POPUP) {
      if (policy_.popup_class) menu_root_->SetAttribute(u"class", policy_.popup_class);
      // The sub-menu starts empty with the look of this root; the caller reaches it with
      // GetSubMenu and fills it. The look is copied after AddRoot, so an inherited background
      // replaces the default white.
      std::unique_ptr<SMenuLevel> sub = NewLevel();
      sub->parent_item_ = item;
      // Never activated either: a press on a level that takes the activation would end the run.
      if (sub->CreateLevelWindow(nullptr)) {
        sub->AddRoot()->CopyLook(*menu_root_);
        if (const SStringW ctx = item->GetTrCtx(); policy_.popup_translates && !ctx.empty())
          sub->menu_root_->SetAttribute(u"trCtx", ctx, true);
        item->sub_menu_ = std::move(sub);
      }
    }
  }
  menu_root_->RequestRelayout();
  return true;
}

bool SMenuLevel::DeleteMenu(UINT pos, UINT flags) {
  SMenuItemBase* item = GetMenuItem(pos, flags);
  if (!item) return false;
  // The level keeps plain pointers to items, so those to this one are dropped before it is
  // destroyed.
  if (open_item_ == item) SetCurrent(nullptr);
  if (timer_item_ == item) timer_item_ = nullptr;
  if (last_hover_ == item) last_hover_ = nullptr;
  // The item's own parent destroys it, as the search may have found it below the root's direct
  // children.
  return item->GetParent()->DestroyChild(item);
}

bool SMenuLevel::CheckMenuItem(UINT pos, UINT flags) {
  // MF_CHECKED is about the mark, not the search, so only the position flag is passed on; without
  // MF_CHECKED the mark is taken off.
  SMenuItemBase* item = GetMenuItem(pos, flags & MF_BYPOSITION);
  if (!item) return false;
  item->check_ = (flags & MF_CHECKED) ? 1 : 0;
  item->Invalidate();
  return true;
}

// Marks the items from first to last as radio items and checks just one; the ends may come in
// either order. With positions 3 and 1 as ends and 2 to check, items 1 to 3 become radio items and
// only 2 is checked. A check outside the range, or an item not found in this level, answers false
// before anything is changed.
bool SMenuLevel::CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags) {
  const std::vector<SMenuItemBase*> items = Items();
  auto index_of = [&](UINT pos) -> int {
    SMenuItemBase* item = GetMenuItem(pos, flags & MF_BYPOSITION);
    auto it = std::find(items.begin(), items.end(), item);
    return item && it != items.end() ? static_cast<int>(it - items.begin()) : -1;
  };
  int a = index_of(first), b = index_of(last);
  const int c = index_of(check);
  if (a < 0 || b < 0 || c < 0) return false;
  if (a > b) std::swap(a, b);
  if (c < a || c > b) return false;
  for (int i = a; i <= b; ++i) {
    SMenuItemBase* item = items[static_cast<size_t>(i)];
    item->radio_ = 1;
    item->check_ = i == c ? 1 : 0;
    item->Invalidate();
  }
  return true;
}

}  // namespace SOUI
