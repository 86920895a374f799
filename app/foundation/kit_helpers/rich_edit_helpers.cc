/*
 * Replaces an edit's text between reading its selection and restoring it, with change events held
 * back throughout.
 */
#include "app/foundation/kit_helpers/rich_edit_helpers.h"

namespace sarnovel {

void SetRichEditTextKeepSelection(SOUI::SRichEdit* edit, std::u16string_view text) {
  if (!edit) return;
  edit->SetInternalChange(true);
  SOUI::CHARRANGE sel;
  // Has to be read before the text is replaced, or the old caret is lost.
  edit->SSendMessage(SOUI::EM_EXGETSEL, 0, reinterpret_cast<SOUI::LPARAM>(&sel));
  edit->SetWindowText(text);
  if (edit->HasFocus()) {
    if (sel.cpMin == 0 && sel.cpMax == 0 && !text.empty()) sel.cpMax = static_cast<SOUI::LONG>(text.size());
    edit->SSendMessage(SOUI::EM_EXSETSEL, 0, reinterpret_cast<SOUI::LPARAM>(&sel));
  }
  edit->SetInternalChange(false);
}

}  // namespace sarnovel
