// The guard of every export that takes a handle (product scan or session): the call counts as
// inside the library (destroy waits for it) and no exception leaves it.
#pragma once

#include "engine/src/core/export_guard.h"
#include "engine/src/core/handle_call.h"

namespace sarnovel::engine {

template <typename Handle, typename Body>
sn_status GuardHandleCall(Handle* handle, Body&& body) noexcept {
  HandleCall call(handle);
  return GuardStatus(body);
}

}  // namespace sarnovel::engine
