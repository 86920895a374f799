// A path shortened in its middle so that the file name stays whole: folders nearest the name go
// first, behind one "…" ("/home/u/…/IMG_0001.jpg"). Copies of one file in different folders then
// still read apart in a narrow column.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace SOUI {

// The path when it fits `width` by `measure`; else the longest head up to a separator joined by
// "…" to the last separator and the name; else "…" with the separator and the name, which the
// caller cuts at its end (the name alone is too wide). A path beginning with '/' separates with
// '/' only, other texts with '\' and '/'. Texts without a separator come back unchanged.
std::u16string PathEllipsis(std::u16string_view path, int width,
                            const std::function<int(std::u16string_view)>& measure);

}  // namespace SOUI
