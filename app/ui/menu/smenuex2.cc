#include "app/ui/menu/smenuex2.h"

#include <algorithm>

#include "kit/core/object_factory.h"
#include "platform/text/ascii_case.h"

namespace SOUI {

namespace {

MenuRun*& ProgramRunSlot() {
  static MenuRun* run = nullptr;
  return run;
}

MenuRun* NewProgramRun(const MenuPolicy& policy) { return new SMenuExRunData(policy); }

}  // namespace

const MenuPolicy kProgramMenuPolicy{
    .root_element = "menuRoot2",
    .item_element = "menuItem2",
    .sep_element = "sep2",
    .default_type = u"SMenuEx2",
    .bad_value = kMenuInvalidArgument,
    .translated_align = true,
    .find_at_any_depth = true,
    .left_ends_top = true,
    .monitor_of_window = true,
    .layered = true,  // the round frame's corners show what lies under the menu
    .inserted_icon = 0,
    .popup_class = u"menu_lv_playmode",
    .inherit_frame = true,
    .popup_translates = false,
    .run_slot = &ProgramRunSlot,
    .make_run = &NewProgramRun,
};

SMenuExRunData* SMenuExRunData::Current() { return static_cast<SMenuExRunData*>(MenuRun::Current(kProgramMenuPolicy)); }

// --- root

SMenuExRoot2::SMenuExRoot2() {
  // The check, arrow and separator default to the kit's built-in drawings.
  check_skin = u"_skin.sys.menu.check";
  arrow_skin = u"_skin.sys.menu.arrow";
  sep_skin = u"_skin.sys.menu.sep";
}

SMenuItemBase* SMenuExRoot2::NewItem(bool separator) const {
  return separator ? static_cast<SMenuItemBase*>(new SMenuExSep2) : new SMenuExItem2;
}

SIZE SMenuExRoot2::GetDesiredSize(int, int) {
  // The rows go inside the margin and the padding, off the frame's own edge (a shadow band).
  const RECT margin = GetMargin();
  const RECT padding = GetPadding();
  const int sides = margin.left + margin.right + padding.left + padding.right;
  int width = 0, height = 0;
  const int row = RowHeight();
  for (SWindow* c : GetChildren()) {
    if (!c->IsVisible()) continue;
    const SIZE want = c->GetDesiredSize(10000, 10000);
    if (want.cx < 2000) width = std::max(width, static_cast<int>(want.cx));
    auto* item = dynamic_cast<SMenuExItem2*>(c);
    height += item && !item->IsSeparator() ? row : want.cy;
  }
  width = std::max(width + sides, min_width.ToPixel(GetScale()));
  return {width, height + margin.top + margin.bottom + padding.top + padding.bottom};
}

void SMenuExRoot2::ArrangeItems(SIZE size) {
  Move(RECT{0, 0, size.cx, size.cy});
  const RECT content = GetContentRect();
  int y = content.top;
  const int row = RowHeight();
  for (SWindow* c : GetChildren()) {
    if (!c->IsVisible()) continue;
    auto* item = dynamic_cast<SMenuExItem2*>(c);
    const int h = item && !item->IsSeparator() ? row : c->GetDesiredSize(10000, 10000).cy;
    c->Move(RECT{content.left, y, content.right, y + h});
    y += h;
  }
}

void SMenuExRoot2::OnPaint(IRenderTarget* rt) {
  if (ISkinObj* frame = GetBkgndSkin()) {
    frame->DrawByState(rt, GetWindowRect(), GetState());
    return;
  }
  SMenuRootBase::OnPaint(rt);
}

int SMenuExRoot2::RowHeight() {
  // One height for every row: texts in other scripts (their own faces) need taller lines, and a
  // level whose rows differ looks bunched.
  int row = 0;
  for (SWindow* c : GetChildren()) {
    auto* item = dynamic_cast<SMenuExItem2*>(c);
    if (c->IsVisible() && item && !item->IsSeparator()) row = std::max(row, item->DesiredHeight());
  }
  return row;
}

SIZE SMenuExRoot2::LayOutItems(int) {
  const SIZE size = GetDesiredSize(10000, 10000);
  ArrangeItems(size);
  return size;
}

// --- items

SIZE SMenuExItem2::GetDesiredSize(int width_hint, int height_hint) {
  SIZE size = SWindow::GetDesiredSize(width_hint, height_hint);
  const SMenuRootBase* root = Root();
  if (!root) return size;
  const int scale = GetScale();
  size.cx += root->icon_bar_width.ToPixel(scale) + root->text_offset.ToPixel(scale);
  if (sub_menu_) size.cx += ScaleLength(16, scale);
  // The root's item height, or the text's own when a font of the item needs more.
  if (!has_height_) size.cy = std::max(static_cast<int>(size.cy), root->item_height.ToPixel(scale));
  return size;
}

int SMenuExItem2::DesiredHeight() { return GetDesiredSize(10000, 10000).cy; }

SMenuExSep2::SMenuExSep2() {
  separator_ = true;
  EnableWindow(false);
}

HRESULT SMenuExSep2::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"height")) {
    if (auto v = ParseLayoutSize(value)) height_ = *v;
  }
  return SMenuExItem2::SetAttribute(name, value, loading);
}

// --- factories

void RegisterMenuControls(SObjectFactoryMgr& mgr) {
  mgr.TplRegisterFactory<SMenuExRoot2>();
  mgr.TplRegisterFactory<SMenuExItem2>();
}

}  // namespace SOUI
