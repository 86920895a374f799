/*
 * Builds popup menus from XML or from calls, and sizes, edits and looks up their rows. Each level
 * is a layered popup window holding one root, whose children are the rows. A row with nested items
 * owns the next level, so building recurses from the root's rows through the item's OnInitFinished
 * back into Build. A root remembers the look attributes it was given, so that the levels below can
 * copy them. The root has to exist before rows are inserted, found or checked; until then those
 * calls fail or return nothing.
 */
#include "app/ui/smenuex2.h"

#include <algorithm>

#include "kit/core/kit_log.h"
#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/core/object_factory.h"
#include "kit/core/xml_doc.h"
#include "kit/res/ui_def.h"
#include "platform/text/ascii_case.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

// Only the element's name is folded, so `lower_name` has to be lower case already.
bool IsElement(pugi::xml_node n, const char* lower_name) { return AsciiLower(std::string(n.name())) == lower_name; }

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
  // The match is exact, so the caller folds the key first. A window attribute missing from this
  // list still works on its own root, but CopyLook does not pass it on.
  static constexpr std::u16string_view kLook[] = {u"skin",       u"margin",           u"margin-x",   u"margin-y",
                                                  u"colorbkgnd", u"colorborder",      u"colortext",  u"colortexthover",
                                                  u"font",       u"colortextdisable", u"fonthover",  u"padding",
                                                  u"alpha",      u"colortextpush",    u"fontdisable"};
  return std::find(std::begin(kLook), std::end(kLook), std::u16string_view(key)) != std::end(kLook);
}

}  // namespace

// --- root

SMenuExRoot2::SMenuExRoot2() = default;

HRESULT SMenuExRoot2::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  const SStringW key = AsciiLower(name);
  // A value that does not parse leaves the field as it was.
  auto set_size = [&](SLayoutSize& field) {
    auto v = ParseLayoutSize(value);
    if (!v) return kMenuInvalidArgument;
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
  if (key == u"itemalign") {
    item_align = SUiDef::Get().GetString(value);
    return S_OK;
  }
  if (key == u"contexthelpid") {
    auto n = ParseInt(value);
    if (!n) return kMenuInvalidArgument;
    context_help_id = *n;
    return S_OK;
  }
  if (key == u"iconpos" || key == u"submenuoffset") {
    auto sizes = SizePair(value);
    if (!sizes) return kMenuInvalidArgument;
    // Both entries are written each time, so a one-size value leaves no old second one behind. A
    // single size a gives iconpos {a, -1000 px} and submenuoffset {a, a}.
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
  // Recorded only once the window has accepted it. A later value for the same key replaces the
  // earlier one.
  if (SUCCEEDED(hr) && IsLookAttribute(key)) style_[key] = SStringW(value);
  return hr;
}

// `menu` and `context_help_id` are left alone, as they belong to the level and not to its look.
void SMenuExRoot2::CopyLook(const SMenuExRoot2& from) {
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
  // Going through SetAttribute both applies each value and records it in this root's own style_,
  // so a third level can inherit from the second. The map replays in key order: "margin" comes
  // before "margin-x" and "margin-y".
  for (const auto& [key, value] : from.style_) SetAttribute(key, value, true);
}

void SMenuExRoot2::OnInitFinished(pugi::xml_node node) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    SWindow* w = nullptr;
    if (IsElement(child, "menuitem2")) {
      w = new SMenuExItem2;
    } else if (IsElement(child, "sep2")) {
      w = new SMenuExSep2;
    } else {
      w = CreateWindowByName(U16(child.name()));
    }
    if (!w) {
      KitLog("unknown tag <" + std::string(child.name()) + "> in " + DescribeXmlNode(child));
      continue;
    }
    // The row is inserted before InitFromXml because its OnInitFinished climbs through GetParent
    // to find the owning menu. The root's alignment is also set first, so that an "align" in the
    // row's own element can replace it.
    InsertChild(w);
    if (auto* item = dynamic_cast<SMenuExItem2*>(w); item && !item->IsSeparator()) {
      item->SetAttribute(u"align", item_align, true);
    }
    w->InitFromXml(child);
  }
  SetWindowText(u"");
}

SIZE SMenuExRoot2::GetDesiredSize(int, int) {
  // The frame skin is drawn in the client rect (inside the margin); the rows go inside the
  // padding as well, off the frame's own edge (a shadow band).
  const RECT margin = GetMargin();
  const RECT padding = GetPadding();
  const int sides = margin.left + margin.right + padding.left + padding.right;
  int width = 0, height = 0;
  for (SWindow* c : GetChildren()) {
    if (!c->IsVisible()) continue;
    const SIZE want = c->GetDesiredSize(10000, 10000);
    // A row asking for 2000 px or more, as a separator does, adds its height but has no say in the
    // width.
    if (want.cx < 2000) width = std::max(width, static_cast<int>(want.cx));
    height += want.cy;
  }
  // The minimum applies to the whole width, sides included. With rows wanting 80 and 120 px, sides
  // of 10 px and a minimum of 100 px, the result is max(130, 100) = 130.
  width = std::max(width + sides, min_width.ToPixel(GetScale()));
  return {width, height + margin.top + margin.bottom + padding.top + padding.bottom};
}

void SMenuExRoot2::ArrangeItems(SIZE size) {
  // The move comes first, since the content rect read next depends on the new size.
  Move(RECT{0, 0, size.cx, size.cy});
  const RECT content = GetContentRect();
  int y = content.top;
  for (SWindow* c : GetChildren()) {
    // Hidden rows are skipped here as in GetDesiredSize, so the rows add up to the height it asked
    // for. From a content top of 4, rows of 26, 5 and 26 px start at 4, 30 and 35.
    if (!c->IsVisible()) continue;
    auto* item = dynamic_cast<SMenuExItem2*>(c);
    const int h = item && !item->IsSeparator() ? item->DesiredHeight() : c->GetDesiredSize(10000, 10000).cy;
    c->Move(RECT{content.left, y, content.right, y + h});
    y += h;
  }
}

// --- items

SMenuExItem2::SMenuExItem2() { SetAttribute(u"align", u"left", true); }
// Defined here because SMenuEx2 is still incomplete where the header declares this class, and
// deleting sub_menu_ needs the full type.
SMenuExItem2::~SMenuExItem2() = default;

HRESULT SMenuExItem2::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  const SStringW key = AsciiLower(name);
  for (auto [attr, field] : {std::pair{u"icon", &icon_}, std::pair{u"check", &check_}, std::pair{u"radio", &radio_},
                             std::pair{u"autoicon", &auto_icon_}}) {
    if (key != attr) continue;
    auto n = ParseInt(value);
    if (!n) return kMenuInvalidArgument;
    *field = *n;
    if (!loading) Invalidate();
    return S_OK;
  }
  if (key == u"hotkey") {
    // Only the first UTF-16 unit is kept; an empty value clears the key.
    hot_key_ = value.empty() ? 0 : value[0];
    return S_OK;
  }
  if (key == u"text-x") {
    auto v = ParseLayoutSize(value);
    if (!v) return kMenuInvalidArgument;
    text_x_ = *v;
    if (!loading) Invalidate();
    return S_OK;
  }
  // The flag makes GetDesiredSize leave the height alone instead of raising it to the root's item
  // height. The value itself is still handled by SWindow.
  if (key == u"height") has_height_ = true;
  return SWindow::SetAttribute(name, value, loading);
}

SMenuExRoot2* SMenuExItem2::Root() const { return dynamic_cast<SMenuExRoot2*>(GetParent()); }

// Climbs past any containers, so an item nested in another element still finds its level. Root()
// looks at the direct parent only, and such an item therefore gets none of the root's sizes.
SMenuEx2* SMenuExItem2::GetOwnerMenu() const {
  for (SWindow* w = GetParent(); w; w = w->GetParent())
    if (auto* root = dynamic_cast<SMenuExRoot2*>(w)) return root->menu;
  return nullptr;
}

SIZE SMenuExItem2::GetDesiredSize(int width_hint, int height_hint) {
  SIZE size = SWindow::GetDesiredSize(width_hint, height_hint);
  const SMenuExRoot2* root = Root();
  if (!root) return size;
  const int scale = GetScale();
  // Text of 60 px, an icon bar of 24, a text offset of 4 and a sub-menu at scale 100 make 60 + 24
  // + 4 + 16 = 104 px.
  size.cx += root->icon_bar_width.ToPixel(scale) + root->text_offset.ToPixel(scale);
  if (sub_menu_) size.cx += ScaleLength(16, scale);
  // The root's item height, or the text's own when a font of the item needs more.
  if (!has_height_) size.cy = std::max(static_cast<int>(size.cy), root->item_height.ToPixel(scale));
  return size;
}

int SMenuExItem2::DesiredHeight() { return GetDesiredSize(10000, 10000).cy; }

void SMenuExItem2::OnInitFinished(pugi::xml_node node) {
  // Text set earlier wins; the element's own text only fills an empty caption.
  if (GetWindowText(true).empty()) {
    const char* text = node.text().get();
    if (*text) SetWindowText(U16(text));
  }
  // Only an item with sub-items has a sub-menu, made from its own element.
  if (!node.child("menuItem2") && !node.child("menuitem2")) return;
  sub_menu_ = std::make_unique<SMenuEx2>();
  // Set before Build, which reads it to tell a sub-menu from a top menu and to find the look to
  // copy. If the build fails, the item stays as a plain one.
  sub_menu_->parent_item_ = this;
  SMenuEx2* owner = GetOwnerMenu();
  if (!sub_menu_->Build(node, owner ? owner->context_ : nullptr)) sub_menu_.reset();
}

void SMenuExItem2::OnLButtonUp(POINT pt) {
  // The button can come up after the pointer has left the row; that is not a click.
  if (!HitTest(pt)) return;
  if (SMenuEx2* menu = GetOwnerMenu()) menu->OnItemClick(this);
}

SMenuExSep2::SMenuExSep2() { EnableWindow(false); }

HRESULT SMenuExSep2::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"height")) {
    if (auto v = ParseLayoutSize(value)) height_ = *v;
  }
  return SMenuExItem2::SetAttribute(name, value, loading);
}

// --- menu

SMenuEx2::SMenuEx2() = default;

SMenuEx2::~SMenuEx2() {
  // The run's stack holds raw pointers, so a level destroyed while a menu is tracked has to take
  // itself off.
  if (SMenuExRunData* run = SMenuExRunData::Current()) std::erase(run->stack, this);
}

bool SMenuEx2::LoadMenu(std::u16string_view res_id) {
  SStringW id(res_id);
  if (id.find(u':') == SStringW::npos) id = u"SMenuEx2:" + id;
  IKitServices* app = KitServices();
  SXmlDoc doc;
  if (!app || !app->LoadXmlDocment(&doc, id)) {
    KitLog("menu " + U8(id) + " not found");
    return false;
  }
  pugi::xml_node root = doc.doc().first_child();
  if (!IsElement(root, "menuroot2")) {
    KitLog("menu " + U8(id) + " has no \"menuRoot2\" root");
    return false;
  }
  return LoadMenu(root);
}

bool SMenuEx2::LoadMenu(pugi::xml_node node, HWND context) {
  // An empty node is refused here, although Build would accept one and make a root without rows.
  if (!node || !(IsElement(node, "menuroot2") || IsElement(node, "menuitem2"))) return false;
  return Build(node, context);
}

bool SMenuEx2::CreateLevelWindow(HWND parent) {
  // Layered, so the round frame's corners show what lies under the menu.
  return CreateEx(parent, pw::WS_POPUP,
                  pw::WS_EX_TOPMOST | pw::WS_EX_TOOLWINDOW | pw::WS_EX_NOACTIVATE | pw::WS_EX_LAYERED, 0, 0, 0,
                  0) != nullptr;
}

SMenuExRoot2* SMenuEx2::NewRoot() {
  menu_root_ = new SMenuExRoot2;
  // Set before any row exists, because rows reach their level through this pointer. The new root
  // sits under the host window's own root and carries the rows.
  menu_root_->menu = this;
  menu_root_->SetAttribute(u"colorBkgnd", u"#FFFFFF", true);  // the element may say otherwise
  SHostWnd::GetRoot()->InsertChild(menu_root_);
  return menu_root_;
}

bool SMenuEx2::Build(pugi::xml_node node, HWND context) {
  if (GetHwnd() || !CreateLevelWindow(context)) return false;
  context_ = context;
  NewRoot();
  // The parent's look has to be in place before InitFromXml, since the root's OnInitFinished hands
  // item_align to each row it makes.
  if (parent_item_) {
    // A sub-menu described by its item: the item's own attributes are not the root's.
    if (SMenuExRoot2* parent_root = parent_item_->Root()) menu_root_->CopyLook(*parent_root);
    if (const SStringW ctx = parent_item_->GetTrCtx(); !ctx.empty()) menu_root_->SetAttribute(u"trCtx", ctx, true);
    // Only element children are copied under the bare holder, which leaves out the item's caption
    // text. The document ends with this block, so nothing built from it may hold on to its nodes.
    pugi::xml_document copy;
    pugi::xml_node holder = copy.append_child("menuRoot2");
    for (pugi::xml_node child : node.children())
      if (child.type() == pugi::node_element) holder.append_copy(child);
    menu_root_->InitFromXml(holder);
  } else if (node) {
    menu_root_->InitFromXml(node);
  }
  return true;
}

// Separators are listed too, as SMenuExSep2 derives from the item class, and so are hidden rows.
// Positions count them all: in item, separator, item, the last has index 2.
std::vector<SMenuExItem2*> SMenuEx2::Items() const {
  std::vector<SMenuExItem2*> out;
  if (!menu_root_) return out;
  for (SWindow* c : menu_root_->GetChildren())
    if (auto* item = dynamic_cast<SMenuExItem2*>(c)) out.push_back(item);
  return out;
}

SMenuExItem2* SMenuEx2::GetMenuItem(UINT pos, UINT flags) const {
  if (!menu_root_) return nullptr;
  if (flags & MF_BYPOSITION) {
    const std::vector<SMenuExItem2*> items = Items();
    return pos < items.size() ? items[pos] : nullptr;
  }
  auto* item = dynamic_cast<SMenuExItem2*>(menu_root_->FindChildByID(static_cast<int>(pos)));
  if (!item) {
    KitLog("FindChildByID2 Failed, no window of class [" + U8(SMenuExItem2::GetClassName()) + "] with id of [" +
           std::to_string(static_cast<int>(pos)) + "] was found within [-1] levels");
  }
  return item;
}

SMenuEx2* SMenuEx2::GetSubMenu(UINT pos, UINT flags) const {
  SMenuExItem2* item = GetMenuItem(pos, flags);
  return item ? item->GetSubMenu() : nullptr;
}

bool SMenuEx2::InsertMenu(UINT pos, UINT flags, int id, std::u16string_view text) {
  if (!menu_root_) return false;
  SMenuExItem2* before = nullptr;
  if ((flags & MF_BYPOSITION) == 0) {
    // Searched directly and not through GetMenuItem, which would log a miss that here only means
    // "put it last".
    before = dynamic_cast<SMenuExItem2*>(menu_root_->FindChildByID(static_cast<int>(pos)));
  } else if (pos != static_cast<UINT>(-1)) {
    const std::vector<SMenuExItem2*> items = Items();
    if (pos < items.size()) before = items[pos];
  }
  // The id search can return an item nested in a container, which is no place to insert at this
  // level.
  if (before && before->GetParent() != menu_root_) before = nullptr;
  SMenuExItem2* item = (flags & MF_SEPARATOR) ? new SMenuExSep2 : new SMenuExItem2;
  if (before) {
    // InsertChild puts a child after another: move the ones from `before` on behind it.
    const std::vector<SWindow*> kids = menu_root_->GetChildren();
    auto it = std::find(kids.begin(), kids.end(), before);
    // With rows A, B, C and `before` = B, the new row X goes in after A. With `before` = A there
    // is no row to follow, so the loop takes A, B and C out in turn and adds each at the end,
    // leaving X, A, B, C. `kids` is a copy, so these changes do not disturb the walk.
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
    // A row made from code does not pass through the root's OnInitFinished, so it gets the
    // alignment here. Its icon starts at 0, where one from XML keeps -1 until its element gives a
    // number.
    item->SetAttribute(u"align", menu_root_->item_align, true);
    item->SetAttribute(u"icon", u"0", true);
    item->SetAttribute(u"ID", SStringW(U16(std::to_string(id))), true);
    if (flags & MF_CHECKED) item->SetAttribute(u"check", u"1", true);
    if (flags & MF_POPUP) {
      // Has to come before CopyLook, or the sub-menu would miss what the class sets on this root.
      menu_root_->SetAttribute(u"class", u"menu_lv_playmode");
      auto sub = std::make_unique<SMenuEx2>();
      sub->parent_item_ = item;
      // Never activated either: a press on a level that takes the activation would end the run.
      if (sub->CreateLevelWindow(nullptr)) {
        // There is no element to read, so the level is made without Build and starts with no rows.
        // The item takes ownership only when the window was created; otherwise it stays without a
        // sub-menu and the call still returns true.
        SMenuExRoot2* root = sub->NewRoot();
        root->CopyLook(*menu_root_);
        item->sub_menu_ = std::move(sub);
      }
    }
  }
  menu_root_->RequestRelayout();
  return true;
}

bool SMenuEx2::DeleteMenu(UINT pos, UINT flags) {
  SMenuExItem2* item = GetMenuItem(pos, flags);
  if (!item) return false;
  // The level's raw pointers to the item are dropped before it is destroyed.
  if (open_item_ == item) SetCurrent(nullptr);
  if (timer_item_ == item) timer_item_ = nullptr;
  if (last_hover_ == item) last_hover_ = nullptr;
  // Asks the item's own parent, because a match by id may sit deeper than the root's direct
  // children.
  return item->GetParent()->DestroyChild(item);
}

bool SMenuEx2::CheckMenuItem(UINT pos, UINT flags) {
  // MF_BYPOSITION picks the lookup and MF_CHECKED the new state; without MF_CHECKED the mark is
  // cleared.
  SMenuExItem2* item = GetMenuItem(pos, flags & MF_BYPOSITION);
  if (!item) return false;
  item->SetAttribute(u"check", (flags & MF_CHECKED) ? u"1" : u"0");
  return true;
}

bool SMenuEx2::CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags) {
  const std::vector<SMenuExItem2*> items = Items();
  // Gives -1 for an item not found, and for one nested below the root's direct children, which
  // Items() does not list.
  auto index_of = [&](UINT pos) -> int {
    SMenuExItem2* item = GetMenuItem(pos, flags & MF_BYPOSITION);
    auto it = std::find(items.begin(), items.end(), item);
    return item && it != items.end() ? static_cast<int>(it - items.begin()) : -1;
  };
  int a = index_of(first), b = index_of(last);
  const int c = index_of(check);
  // All three positions are settled before any row changes, so a failed call leaves the marks as
  // they were.
  if (a < 0 || b < 0 || c < 0) return false;
  // The ends may come in either order. With first at 5, last at 2 and check at 3, rows 2 to 5
  // become radio rows and only row 3 is checked.
  if (a > b) std::swap(a, b);
  if (c < a || c > b) return false;
  for (int i = a; i <= b; ++i) {
    SMenuExItem2* item = items[static_cast<size_t>(i)];
    item->SetAttribute(u"radio", u"1");
    item->SetAttribute(u"check", i == c ? u"1" : u"0");
  }
  return true;
}

// --- factories

void RegisterMenuControls(SObjectFactoryMgr& mgr) {
  // Rows directly under a root do not need these factories, as SMenuExRoot2::OnInitFinished
  // creates them itself.
  mgr.TplRegisterFactory<SMenuExRoot2>();
  mgr.TplRegisterFactory<SMenuExItem2>();
}

}  // namespace SOUI
