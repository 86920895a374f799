// A page-state machine standing on one page in one state, as tests start flows from.
#pragma once

#include <cstddef>

#include "app/content/page_state.h"

namespace sarnovel::content::testing {

inline UiPageStateMachine At(UiPage page, UiPageState state) {
  UiPageStateMachine m;
  m.current = page;
  m.states[size_t(page)] = state;
  return m;
}

}  // namespace sarnovel::content::testing
