// Icon lookup in freedesktop icon themes (the freedesktop icon-theme rules): index.theme directories,
// size distance, Inherits, hicolor last, then the pixmaps folders. Base folders are
// $XDG_DATA_HOME/icons, each $XDG_DATA_DIRS entry's "icons" and each entry's "pixmaps"; they
// are read again when those variables change.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/base/environment.h"
#include "app/report/icon_types.h"

namespace sarnovel {

// The theme the report views draw type icons from.
inline constexpr std::string_view kReportIconTheme = "Adwaita";

// The file of the first of `names` found in `theme` (then its parents, then hicolor, then the
// pixmaps folders), for `size` pixels; names ending in "-symbolic" are passed over. Empty when
// none is found. The base folders come from `env`'s variables. Any thread.
std::string FindThemeIconFile(const Environment& env, std::string_view theme, const std::vector<std::string>& names,
                              int size);

// The icon file decoded at `size` × `size` (aspect kept), as premultiplied BGRA; null when it
// does not decode. Any thread.
std::shared_ptr<const RawIconPixels> DecodeIconFile(const std::string& file, int size);

}  // namespace sarnovel
