/*
 * Builds a modal tip dialog from a TipQuestion, translating its texts on the way in and reducing
 * the outcome to one answer code.
 */
#include "app/shell/tip_question.h"

#include "app/foundation/desktop/parent_window_registry.h"
#include "app/ui/tip/dlg_tip.h"
#include "kit/core/kit_services.h"

namespace sarnovel::shell {

std::u16string TranslateText(std::u16string_view source) {
  SOUI::IKitServices* kit = SOUI::KitServices();
  return kit ? std::u16string(kit->tr(source, u"text")) : std::u16string(source);
}

int AskTip(const TipQuestion& question) {
  // An empty second label bypasses the translator, so it reaches the dialog still empty.
  SOUI::SDlgTipChina dialog(TranslateText(question.title), TranslateText(question.first),
                            question.second.empty() ? std::u16string() : TranslateText(question.second));
  if (!question.line.empty()) dialog.AddText(TranslateText(question.line));
  if (!question.untranslated_line.empty()) dialog.AddText(question.untranslated_line);
  const int result = dialog.DoModal(question.owner);
  // A negative result counts as a refusal: -1 becomes kTipResultNo, while 1 or 8 passes unchanged.
  return result < 0 ? SOUI::kTipResultNo : result;
}

void TellAddressUnset(const TipAsker& ask) {
  // The answer is dropped: with one button there is nothing to choose.
  ask({ParentWindowRegistry::Instance().GetOwnerWindow(), u"提示", u"确认", u"", kAddressUnsetLine});
}

}  // namespace sarnovel::shell
