// The shell's questions and notices: a tip dialog with a title, one or two buttons and one
// line, every text translated with the context "text", run modally over an owner. Answers 1
// (first button), 2 (second) or 8 (closed); a dialog that cannot be created answers 2, so
// nothing is done without a question. UI thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/win/win_types.h"

namespace sarnovel::shell {

struct TipQuestion {
  platform::HWND owner = nullptr;
  std::u16string title;  // source texts; translated when shown
  std::u16string first;
  std::u16string second;  // empty: one button
  std::u16string line;
  std::u16string untranslated_line{};  // a second line shown as given; empty: none
};

int AskTip(const TipQuestion& question);

// Replaces the dialog (tests); an empty function puts the dialog back.
void SetTipAskerForTesting(std::function<int(const TipQuestion&)> asker);

// The text translated with the context "text"; the source when no translator is installed.
std::u16string TranslateText(std::u16string_view source);

}  // namespace sarnovel::shell
