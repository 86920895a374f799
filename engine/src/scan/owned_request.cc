/*
 * Turns a caller's scan request into a self-contained copy. ParseScanRequest checks the record and
 * each root while it fills a local OwnedRequest, with CopyText for the optional strings, and hands
 * the result over in one move at the end, so an early return leaves the output as it was.
 */
#include "engine/src/scan/owned_request.h"

#include "engine/src/fs/full_path.h"

namespace sarnovel::engine {
namespace {

std::u16string CopyText(const char16_t* text) { return text == nullptr ? std::u16string() : std::u16string(text); }

}  // namespace

Status ParseScanRequest(const sn_product_scan_request* request, OwnedRequest* out) {
  // A longer record passes, so 64 is accepted where the size is 56, and 55 is refused.
  if (request == nullptr || request->struct_size < sizeof(sn_product_scan_request)) return Status(SN_INVALID_ARGUMENT);
  if (request->mode > SN_MODE_DUPLICATE) return Status(SN_INVALID_ARGUMENT);
  if (request->root_count > 0 && request->roots == nullptr) return Status(SN_INVALID_ARGUMENT);

  OwnedRequest copy;
  copy.mode = request->mode;
  copy.roots.reserve(static_cast<size_t>(request->root_count));
  for (uint64_t i = 0; i < request->root_count; ++i) {
    const char16_t* root = request->roots[i];
    if (root == nullptr || root[0] == u'\0') return Status(SN_INVALID_ARGUMENT);
    // Relative roots are taken against the current folder now, so no walk or row ever holds one.
    auto absolute = AbsoluteScanRoot(root);
    if (!absolute) return Status(SN_INVALID_ARGUMENT);
    copy.roots.push_back(std::move(*absolute));
  }
  copy.user_home = CopyText(request->user_home);
  copy.system_root = CopyText(request->system_root);
  copy.rules_path = CopyText(request->rules_path);
  copy.protect = request->protect != 0;
  // CopyText has turned null into an empty string, so this test covers both forms of a missing
  // folder.
  if (copy.protect && (copy.user_home.empty() || copy.system_root.empty())) return Status(SN_INVALID_ARGUMENT);
  // A junk scan may come without roots; the other two modes need at least one.
  if ((copy.mode == SN_MODE_LARGE || copy.mode == SN_MODE_DUPLICATE) && copy.roots.empty())
    return Status(SN_INVALID_ARGUMENT);
  *out = std::move(copy);
  return Status::Ok();
}

}  // namespace sarnovel::engine
