// The web views' cookie file, read and written by the program itself rather than by the HTTP
// client: it is opened without following a link and replaced atomically, owner-only, so a link
// or a device put in its place is neither read nor written through. Any thread.
#pragma once

#include <string>
#include <vector>

namespace sarnovel::ui {

// The cookie lines of `path` (Netscape format, tab-separated fields, "#HttpOnly_" lines
// included); none when the file is missing, a link or not a regular file.
std::vector<std::string> ReadCookieFile(const std::string& path);

// Replaces `path` by `lines` with mode 0600; false when it could not be written (its folder
// missing among others), the old file then stays as it was.
bool WriteCookieFile(const std::string& path, const std::vector<std::string>& lines);

}  // namespace sarnovel::ui
