// A test aid for drivers outside the process (the end-to-end runs): with
// BREVALO_TEST_WIDGET_MAP=FILE in the environment when the backend opens, every present
// replaces FILE atomically with where each named widget of each host the server shows is on the
// screen, so a script clicks where a person would. Unset, the backend never looks at a widget. FILE is
// taken only when the backend creates it or it still begins with the map's first line; any
// other file there (a link included) is left alone and the map stays off.
#pragma once

#include <string>

#include "kit/host/shostwnd.h"

namespace SOUI {

inline constexpr char kWidgetMapVariable[] = "BREVALO_TEST_WIDGET_MAP";
// Set to "1" as well: each line ends with an eighth field, the widget's text, for drivers that
// check what the window says rather than a probe of the program's state.
inline constexpr char kWidgetMapTextsVariable[] = "BREVALO_TEST_WIDGET_MAP_TEXTS";

// The first line of every map, before the widget lines.
inline constexpr char kWidgetMapFirstLine[] = "# brevalo widget map\n";

// The map's file from the environment; empty when unset or empty.
std::string WidgetMapPathFromEnvironment();

// One line per named widget shown with all its ancestors and not empty, in tree order:
// "title\tname\tleft\ttop\tright\tbottom\tenabled" (screen pixels, the host's client origin at
// `origin_x`, `origin_y`; enabled 1 or 0 with the ancestors' and the host window's state). Tabs and line breaks
// inside the title or a name become spaces. `with_texts` adds "\ttext" (the same replacements).
std::string WidgetMapLines(const SHostWnd& host, int origin_x, int origin_y, bool with_texts = false);

}  // namespace SOUI
