// The identity of a file whose icon is shown: what changes when the file is replaced or
// rewritten.
#pragma once

#include <string_view>

#include "app/report/icon_types.h"

namespace sarnovel {

// statx of the path without following a link: attributes (as GetFileAttributesW's stand-in maps
// them), size, birth time (0 where the file system keeps none) and last write, as file times.
// exists = false when the path cannot be read.
FileIdentity ReadFileIdentity(std::u16string_view path);

}  // namespace sarnovel
