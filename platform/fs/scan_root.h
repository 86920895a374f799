// Preparing a scan root given as bytes: made absolute, then resolved with realpath, so no path
// reported below it has a linked ancestor and a root that is itself a link is resolved like one.
#pragma once

#include <string>
#include <string_view>

namespace sarnovel::platform {

// "/" plus `path` with ".", ".." and repeated separators resolved lexically; a path without a
// leading '/' is taken against the current folder (taken as "/" when it cannot be read).
std::string LexicalAbsolutePath(std::string_view path);

// The root's real path (every link resolved). Empty when realpath fails: the root is missing,
// unreachable or holds a NUL.
std::string ResolvedScanRoot(std::string_view path);

}  // namespace sarnovel::platform
