// Where a menu level goes: pure arithmetic on the level's size, the requested point and the
// monitor, shared by every menu that runs the kit's menu behaviour.
#pragma once

#include "kit/core/kit_types.h"

namespace SOUI {

inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
inline constexpr UINT TPM_TOPALIGN = 0x0000;
inline constexpr UINT TPM_VCENTERALIGN = 0x0010;
inline constexpr UINT TPM_BOTTOMALIGN = 0x0020;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

struct MenuPlacement {
  RECT monitor{};  // the full monitor rectangle
  SIZE size{};     // the level's size
  POINT at{};      // requested top-left (before the alignment flags)
  UINT flags = 0;  // TPM_* alignment
  bool sub_menu = false;
  POINT offset{};        // sub-menu offset in px (top menus: ignored)
  int parent_width = 0;  // width of the parent level's window (sub-menus)
};

// The level's top-left corner. A level that fits is placed at the point (plus the sub-menu
// offset); a top menu that does not fit flips left of the point and above it; a sub-menu that
// does not fit opens left of its parent and is then pushed back inside the monitor.
POINT PlaceMenuLevel(const MenuPlacement& p);

}  // namespace SOUI
