// A page's scan over whichever session runs it: the virus page's own session, or the file
// module's scan session in the set.
#pragma once

#include <cstdint>

#include "app/content/page_state.h"
#include "app/sessions/session_set.h"
#include "app/virus/native_virus_session.h"

namespace sarnovel::content {

// Asks the scan of `page`, if any, to stop; either session may be absent.
inline void CancelPageScan(UiPage page, sessions::NativeSessionSet* set, virus::NativeVirusSession* virus) {
  if (page == UiPage::Virus) {
    if (virus) virus->CancelScan();
  } else if (set) {
    if (sessions::NativeScanSession* scan = sessions::GetScanSession(*set, uint32_t(page))) scan->Cancel();
  }
}

}  // namespace sarnovel::content
