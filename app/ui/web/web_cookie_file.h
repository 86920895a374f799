// The web views' cookie file, read and written by the program itself rather than by the HTTP
// client: it is opened without following a link and replaced atomically, owner-only, so a link
// or a device put in its place is neither read nor written through. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sarnovel::ui {

// More than cookies need: a larger file is not read (it would cost its size in memory and time
// before the page loads).
inline constexpr uint64_t kMaxCookieFileBytes = uint64_t{1} << 20;

// The cookie lines of `path` (Netscape format, tab-separated fields, "#HttpOnly_" lines
// included); none when the file is missing, a link or not a regular file. A file larger than
// kMaxCookieFileBytes gives none and is then neither read nor written for the rest of the run
// (the cookies stay in memory; the file is left as it is; the log says why once).
std::vector<std::string> ReadCookieFile(const std::string& path);

// Replaces `path` by `lines` with mode 0600; false when it could not be written (its folder
// missing among others, or left alone as above), the old file then stays as it was.
bool WriteCookieFile(const std::string& path, const std::vector<std::string>& lines);

}  // namespace sarnovel::ui
