// A text as the tools print it inside a line of output.
#pragma once

#include <string>
#include <string_view>

namespace sarnovel::tools {

// UTF-8 bytes of `text` (a name that is not UTF-8 gets its own bytes back); control characters are
// written as \xNN, so a record that holds a newline or a tab stays one line with its fields apart.
std::string Printable(std::u16string_view text);

}  // namespace sarnovel::tools
