/*
 * Tells the user something through the callback the main window installed or, when there is none,
 * in a message box; only the box uses `owner` and `icon`.
 */
#include "app/content/host_questions.h"

#include "app/content/flow_texts.h"
#include "platform/sys/message_box.h"

namespace sarnovel::content {

void ShowNotice(const HostQuestions& questions, platform::HWND owner, const std::u16string& text, platform::UINT icon) {
  if (questions.show_notice) {
    questions.show_notice(text);
  } else {
    platform::MessageBoxW(owner, text.c_str(), Translate(u"提示").c_str(), icon);
  }
}

}  // namespace sarnovel::content
