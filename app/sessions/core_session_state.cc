/*
 * Creates the two engine handles independently, so one can be missing while the other works.
 * Teardown requests cancellation of both scan and clean on a handle before destroying it, and
 * skips null handles.
 */
#include "app/sessions/core_session_state.h"

namespace sarnovel::sessions {

NativeCoreSessionState::NativeCoreSessionState() {
  if (sn_session_create(&session) != SN_OK) session = nullptr;
  if (sn_product_scan_create(&product_scan) != SN_OK) product_scan = nullptr;
}

NativeCoreSessionState::~NativeCoreSessionState() {
  if (product_scan != nullptr) {
    sn_product_scan_cancel(product_scan);
    sn_product_scan_cancel_clean(product_scan);
    sn_product_scan_destroy(product_scan);
  }
  if (session != nullptr) {
    sn_session_cancel_scan(session);
    sn_session_cancel_clean(session);
    sn_session_destroy(session);
  }
}

}  // namespace sarnovel::sessions
