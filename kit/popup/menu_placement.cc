/*
 * Computes a level's top-left corner from the request, the alignment flags and the monitor, with
 * no state of its own.
 */
#include "kit/popup/menu_placement.h"

namespace SOUI {

POINT PlaceMenuLevel(const MenuPlacement& p) {
  const int w = p.size.cx, h = p.size.cy;
  int x = p.at.x, y = p.at.y;
  if (p.flags & TPM_CENTERALIGN) x -= w / 2;
  if (p.flags & TPM_RIGHTALIGN) x -= w;
  if (p.flags & TPM_VCENTERALIGN) y -= h / 2;
  if (p.flags & TPM_BOTTOMALIGN) y -= h;
  const POINT offset = p.sub_menu ? p.offset : POINT{0, 0};
  const RECT& m = p.monitor;
  if (x >= m.left && y >= m.top && x + w <= m.right && y + h <= m.bottom) return {x + offset.x, y + offset.y};
  if (p.sub_menu) {
    // With the monitor's right edge at 1920, x = 1900, w = 200, a parent 150 wide and offset 0, x
    // becomes 1900 - 150 - 200 = 1550, so the level ends at 1750, the parent's left edge.
    x = x + w > m.right ? x - p.parent_width - offset.x - w : x + offset.x;
    int dx = 0, dy = 0;
    if (x < m.left) {
      dx = m.left - x;
    } else if (x + w > m.right) {
      dx = m.right - (x + w);
    }
    if (y < m.top) {
      dy = m.top - y;
    } else if (y + h > m.bottom) {
      dy = m.bottom - (y + h);
    }
    return {x + dx, y + dy};
  }
  const int aligned_y = y;
  if (x + w > m.right) x -= w;
  if (y < m.top) y += h;
  // Starts from aligned_y, as the line above may already have moved y down.
  if (y + h > m.bottom) y = aligned_y - h;
  return {x, y};
}

}  // namespace SOUI
