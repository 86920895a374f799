// Every export runs its body through one of these guards so no exception leaves the library:
// a status export turns an exception into SN_FAILURE, a predicate into 0.
#pragma once

#include <cstdint>
#include <new>

#include "sarnovel_core.h"

namespace sarnovel::engine {

template <typename Body>
sn_status GuardStatus(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return SN_FAILURE;
  }
}

template <typename Body>
uint32_t GuardPredicate(Body&& body) noexcept {
  try {
    return body() ? 1u : 0u;
  } catch (...) {
    return 0u;
  }
}

}  // namespace sarnovel::engine
