// Where the program's message boxes go during its life.
//
// Before the kit's application exists there is no dialog to show: a box is one line on standard
// error, one line in the diagnostic event log and, when a display is named, `zenity --error`
// (an argument list, never a shell line) that start-up waits for. Once the kit runs, boxes are
// the kit's dialogs, still echoed to standard error so a terminal (or a test) sees them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sarnovel::shell {

// zenity's arguments for one box: title, plain text (no markup), error icon.
std::vector<std::string> ZenityErrorArgs(std::u16string_view text, std::u16string_view caption);

// From now on boxes are the early kind. `with_display`: zenity is tried.
void UseEarlyBoxes(bool with_display);
// From now on boxes are the kit's dialogs, echoed; the application object must exist.
void UseKitBoxes();
// Back to the platform's plain standard-error line (after the application is gone).
void UsePlainBoxes();

}  // namespace sarnovel::shell
