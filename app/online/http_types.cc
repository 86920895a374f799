/*
 * Implements the name order of the header collection, the indexed lookups that rest on it, and the
 * stream buffer that passes written runs to a sink's callable. The numeric lookup goes through the
 * text lookup and so shares its index rule.
 */
#include "app/online/http_types.h"

#include <algorithm>

#include "platform/text/ascii_case.h"

namespace async_http_client {

using sarnovel::platform::AsciiToLower;

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Compared unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
    return static_cast<unsigned char>(AsciiToLower(x)) < static_cast<unsigned char>(AsciiToLower(y));
  });
}

std::string Response::GetHeaderValue(const std::string& name, size_t index) const {
  auto [it, end] = headers.equal_range(name);
  // Iterator and index move together; the test for 0 comes before the decrement, so index cannot
  // wrap.
  for (; it != end; ++it, --index) {
    if (index == 0) return it->second;
  }
  return {};
}

uint64_t Response::GetHeaderValueU64(const std::string& name, size_t index) const {
  const std::string value = GetHeaderValue(name, index);
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == '\n' || value[i] == '\r' ||
                              value[i] == '\v' || value[i] == '\f')) {
    ++i;
  }
  uint64_t n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
    n = n * 10 + static_cast<uint64_t>(value[i] - '0');
  return n;
}

std::streamsize DataSink::data_sink_streambuf::xsputn(const char* s, std::streamsize n) {
  if (sink_.write && n > 0) sink_.write(s, static_cast<size_t>(n));
  return n;
}

}  // namespace async_http_client
