// The guard of every export that takes a product-scan handle: the call counts as inside the
// library (destroy waits for it) and no exception leaves it.
#pragma once

#include "engine/src/core/export_guard.h"
#include "engine/src/scan/product_scan.h"

namespace sarnovel::engine {

template <typename Body>
sn_status GuardHandleCall(sn_product_scan* scan, Body&& body) noexcept {
  HandleCall call(scan);
  return GuardStatus(body);
}

}  // namespace sarnovel::engine
