// Percent-encoding and decoding of URL texts (narrow bytes), the repair of decoded text to
// UTF-8, and query strings. Nothing keeps state.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace sarnovel {

// Blank -> %20, '+' -> %2B; letters, digits and * - . _ stay; every other byte is %XX with
// upper-case digits. `keep` also keeps & / : = ? and escapes that are already valid.
std::string UrlEncode(std::string_view text, bool keep);
// '+' and %2B become blanks; escapes of letters, digits and URL delimiters stay as written;
// other valid escapes become their byte.
std::string UrlDecode(std::string_view text);
// Decoded, repaired to UTF-8 (text that is not UTF-8 is read in the ANSI code page) and encoded
// again in keep mode; empty when the repair fails.
std::string NormalizeUrlEncoding(std::string_view text);
std::string UrlDecodeToUtf8(std::string_view text);
// key=value pairs in key order joined with "&"; `encode` passes keys and values through
// UrlEncode without keep mode.
std::string BuildQueryString(const std::map<std::string, std::string>& params, bool encode);
// base + "?" + the query string, the "?" even for no parameters.
std::string BuildUrlWithQuery(std::string_view base, const std::map<std::string, std::string>& params, bool encode);

}  // namespace sarnovel
