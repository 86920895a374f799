/*
 * Keeps one current cursor and an optional sink. SetCursor records the handle and then passes its
 * id to the sink, so the display follows the record.
 */
#include "platform/win/cursor.h"

#include <utility>

namespace sarnovel::platform {
namespace {

struct CursorState {
  HCURSOR current = nullptr;
  CursorSink sink;
};
CursorState& TheCursor() {
  static CursorState state;
  return state;
}

bool IsStandard(uintptr_t id) {
  switch (id) {
    case kIdcArrow:
    case kIdcIbeam:
    case kIdcWait:
    case kIdcCross:
    case kIdcSizeNwse:
    case kIdcSizeNesw:
    case kIdcSizeWe:
    case kIdcSizeNs:
    case kIdcSizeAll:
    case kIdcHand:
    case kIdcHelp:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A handle is the id itself: standard cursors are shared and never destroyed.
HCURSOR LoadCursorW(void*, LPCWSTR name) {
  // A real string name turns into its address here, which matches none of the small standard ids.
  const auto id = reinterpret_cast<uintptr_t>(name);
  return IsStandard(id) ? reinterpret_cast<HCURSOR>(id) : nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  CursorState& s = TheCursor();
  HCURSOR previous = std::exchange(s.current, cursor);
  // Runs after the record is updated, and also when the cursor has not changed.
  if (s.sink) s.sink(CursorId(cursor));
  return previous;
}

HCURSOR GetCursor() { return TheCursor().current; }

uintptr_t CursorId(HCURSOR cursor) { return reinterpret_cast<uintptr_t>(cursor); }

// The new sink hears nothing about the current cursor until the next SetCursor.
CursorSink SetCursorSink(CursorSink sink) { return std::exchange(TheCursor().sink, std::move(sink)); }

}  // namespace sarnovel::platform
