// The kit's diagnostics: unknown tags and attributes, refused values, missing resources.
//
// Messages go to one replaceable sink (stderr by default), so the program can route them into
// its own log and tests can read them. Callable from any thread.
#pragma once

#include <functional>
#include <string>

namespace SOUI {

using KitLogSink = std::function<void(const std::string& utf8_line)>;

void KitLog(const std::string& utf8_line);
// Returns the previous sink; an empty sink restores stderr.
KitLogSink SetKitLogSink(KitLogSink sink);

}  // namespace SOUI
