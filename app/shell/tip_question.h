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
  std::u16string line;    // empty: none
  std::u16string untranslated_line{};  // a second line shown as given; empty: none
};

int AskTip(const TipQuestion& question);

// How a part asks its questions: AskTip in the program; a test answers instead.
using TipAsker = std::function<int(const TipQuestion&)>;

// The notice for a menu or sidebar entry whose web address is not set (the default of an
// installation without one), so the click gets an answer: "提示", "确认" and one line, over the
// dialog registry's owner, asked through `ask`.
inline constexpr char16_t kAddressUnsetLine[] = u"此项未设置网址。";
void TellAddressUnset(const TipAsker& ask);

// The text translated with the context "text"; the source when no translator is installed.
std::u16string TranslateText(std::u16string_view source);

}  // namespace sarnovel::shell
