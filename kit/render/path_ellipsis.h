// A path shortened in its middle so that the file name stays whole: the folders nearest the
// name stay, the ones above them give way to one "…" ("/home/…/2019/trip/IMG_0001.jpg"). Copies
// of one file that differ deep in their folders then still read apart in a narrow column.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace SOUI {

// The path when it fits `width` by `measure`. Else "…" and as many of the folders nearest the
// name as fit, with the path's first folder in front when that fits too; else "…" with the
// separator and the name, which the caller cuts at its end (the name alone is too wide). A path
// beginning with '/' separates with '/' only, other texts with '\' and '/'. Texts without a
// separator come back unchanged.
std::u16string PathEllipsis(std::u16string_view path, int width,
                            const std::function<int(std::u16string_view)>& measure);

}  // namespace SOUI
