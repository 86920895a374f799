// The handle's own copy of an accepted scan request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/src/core/status.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {

struct OwnedRequest {
  uint32_t mode = SN_MODE_JUNK;
  std::vector<std::u16string> roots;
  std::u16string user_home;    // empty when the request gave none
  std::u16string system_root;  // empty when the request gave none
  bool protect = false;
  std::u16string rules_path;
};

// Validates a caller's request and copies it. Any failure gives SN_INVALID_ARGUMENT and
// leaves *out untouched.
Status ParseScanRequest(const sn_product_scan_request* request, OwnedRequest* out);

}  // namespace sarnovel::engine
