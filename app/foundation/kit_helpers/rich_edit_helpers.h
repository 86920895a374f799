// Replacing an edit's text without losing the caret. UI thread only.
#pragma once

#include <string_view>

#include "kit/control/rich_edit.h"

namespace sarnovel {

// Replaces the text with the edit's internal-change flag raised (so the edit raises no change
// event) and, when the edit holds the focus, puts the selection back: a caret at the very start
// ({0, 0}) becomes {0, length of the new text}, so it goes behind the text. Nothing for a null
// edit. The flag is clear afterwards.
void SetRichEditTextKeepSelection(SOUI::SRichEdit* edit, std::u16string_view text);

}  // namespace sarnovel
