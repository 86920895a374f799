#include "platform/win/notify_icon.h"

#include <algorithm>
#include <string>

#include "platform/os/win_error.h"
#include "platform/win/desktop_services.h"

namespace sarnovel::platform {
namespace {

// Longest prefix of at most 127 units that does not split a surrogate pair.
size_t TipLength(std::u16string_view tip) {
  size_t n = std::min(tip.size(), static_cast<size_t>(kNotifyTipUnits - 1));
  if (n < tip.size() && n > 0 && tip[n - 1] >= 0xD800 && tip[n - 1] <= 0xDBFF) --n;
  return n;
}

}  // namespace

void SetNotifyIconTip(NOTIFYICONDATAW* data, std::u16string_view tip) {
  if (data == nullptr) return;
  const size_t n = TipLength(tip);
  std::fill(std::begin(data->szTip), std::end(data->szTip), u'\0');
  std::copy_n(tip.data(), n, data->szTip);
}

BOOL Shell_NotifyIconW(DWORD message, const NOTIFYICONDATAW* data) {
  if (data == nullptr || data->cbSize != sizeof(NOTIFYICONDATAW) || message > NIM_DELETE) {
    SetLastError(kErrorInvalidParameter);
    return FALSE;
  }
  NOTIFYICONDATAW copy = *data;
  // A caller that filled all 128 units without a terminator gets the same cut as the helper.
  const std::u16string tip(copy.szTip, std::find(std::begin(copy.szTip), std::end(copy.szTip), u'\0'));
  SetNotifyIconTip(&copy, tip);
  return CurrentDesktopServices().Tray(message, copy) ? TRUE : FALSE;
}

}  // namespace sarnovel::platform
