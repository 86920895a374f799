// The user's well-known folders (Desktop, Documents, Downloads ...) as xdg-user-dirs names
// them in <config home>/user-dirs.dirs, so a localised folder ("$HOME/下载") is found.
#pragma once

#include <string>
#include <string_view>

namespace sarnovel::platform {

// The folder for an xdg-user-dirs name ("DESKTOP", "DOWNLOAD", "TEMPLATES", "PUBLICSHARE",
// "DOCUMENTS", "MUSIC", "PICTURES", "VIDEOS"): the last valid XDG_<name>_DIR line of
// user-dirs.dirs, else the tool's default ($HOME/Desktop, $HOME/Downloads ...). A valid value
// is a double-quoted "$HOME" or "$HOME/..." or an absolute path; other lines are ignored.
// Returns UTF-8 bytes without a final '/'; empty for an unknown name or when the value needs
// $HOME and it is unknown. Inputs come through SetFolderInputsForTesting.
std::string XdgUserDir(std::string_view name);

}  // namespace sarnovel::platform
