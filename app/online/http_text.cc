/*
 * Checks URLs, appends percent-encoded parameters to them, and turns collected header text into a
 * Response. The parser cuts the text at '\n' and uses two readers: one for the line that opens a
 * block, which starts the record afresh, and one for the header lines below it. A blank line
 * closes the block, so a later status line replaces what the earlier block left.
 */
#include "app/online/http_text.h"

#include <sstream>
#include <string_view>

namespace async_http_client {
namespace {

bool IsUnreserved(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case '_':
    case '~':
      return true;
    default:
      return false;
  }
}

// The whole URL matches the ECMAScript expression "[^?]+\?.*": something before the first
// '?', and no line terminator after it ('.' does not match one).
bool HasQuery(std::string_view url) {
  const size_t q = url.find('?');
  // The search starts at the '?': a line break before it matches [^?] and does not count.
  return q != std::string_view::npos && q > 0 && url.find_first_of("\r\n", q) == std::string_view::npos;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool StartsStatusLine(std::string_view line) { return line.size() >= 5 && line.substr(0, 5) == "HTTP/"; }

void ReadStatusLine(std::string_view line, Response& response) {
  // Dropping the whole record keeps headers and location of an earlier block out of the last one.
  // It drops the body too, which the caller has set aside.
  response = Response{};
  if (line.empty() || line == "\r") return;
  std::istringstream in{std::string(line)};
  std::string version;
  // A failed >> can store 0, so the number goes through a local and response.status stays -1.
  int status = -1;
  in >> version;
  response.version = version;
  if (in >> status) {
    response.status = status;
    const std::streampos pos = in.tellg();
    // For "HTTP/1.1 302 Found\r" the position is 12 and the reason " Found\r". When the number
    // ends the line, tellg gives -1 and the reason stays empty.
    if (pos != std::streampos(-1)) response.reason = std::string(line.substr(static_cast<size_t>(pos)));
  }
}

void ReadHeaderLine(std::string_view line, Response& response) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  const std::string_view name = line.substr(0, colon);
  size_t begin = colon + 1;
  while (begin < line.size() && IsBlank(line[begin])) ++begin;
  size_t end = line.size();
  // The CR stands behind the blanks and so goes first: "X-Tab:\tv \r" gives "v". Testing end >
  // begin keeps an empty value from being cut back past its start.
  if (end > begin && line[end - 1] == '\r') --end;
  while (end > begin && IsBlank(line[end - 1])) --end;
  std::string value(line.substr(begin, end - begin));
  // Neither name sorts before the other, so they are equal without regard to case. A repeated
  // Location overwrites the field, while headers keeps both.
  if (CaseInsensitiveLess{}(name, "location") == false && CaseInsensitiveLess{}("location", name) == false) {
    response.location = value;
  }
  response.headers.emplace(std::string(name), std::move(value));
}

}  // namespace

bool IsValidUrl(const std::string& url) {
  if (url.empty()) return false;
  switch (url.back()) {
    case '\n':
    case '\r':
    case '\t':
    case ' ':
    case '?':
    case '#':
    case '&':
    case '%':
      return false;
    default:
      return true;
  }
}

std::string EncodeParams(const Params& params) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  bool first = true;
  for (const auto& [name, value] : params) {
    if (!first) out += '&';
    first = false;
    out += name;
    out += '=';
    for (const char ch : value) {
      // Unsigned, because a negative char would index kHex out of range; 0xC3 gives 'C' and '3'.
      const auto c = static_cast<unsigned char>(ch);
      if (IsUnreserved(c)) {
        out += ch;
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
    }
  }
  return out;
}

std::string BuildUrl(const std::string& url, const Params& params) {
  if (params.empty()) return url;
  return url + (HasQuery(url) ? "&" : "?") + EncodeParams(params);
}

void ParseResponseHeader(const std::string& text, Response& response) {
  // Each status line resets the record, so the body waits here until the loop is done.
  std::string body = std::move(response.body);
  std::string_view rest(text);
  bool first = true;
  bool in_block = false;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (first || (!in_block && StartsStatusLine(line))) {
      // The first line always opens a block; after a blank line only a status line does
      // (trailers after the last block are ignored).
      ReadStatusLine(line, response);
      in_block = !(line.empty() || line == "\r");
      first = false;
      continue;
    }
    if (!in_block) continue;
    if (line.empty() || line == "\r") {
      in_block = false;
      continue;
    }
    ReadHeaderLine(line, response);
  }
  response.body = std::move(body);
}

}  // namespace async_http_client
