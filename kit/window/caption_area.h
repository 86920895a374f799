// Asking a widget whether it is a caption area: the host hands a caption the presses made on
// the plain widgets drawn on it (containers, texts, pictures), as it takes the caption's own.
// A caption answers UM_ISCAPTIONAREA handled with 1; every other widget leaves it.
#pragma once

#include "kit/core/kit_types.h"
#include "platform/win/win_messages.h"

namespace SOUI {

inline constexpr UINT UM_ISCAPTIONAREA = sarnovel::platform::WM_USER + 0x3F21;

}  // namespace SOUI
