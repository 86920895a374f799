/*
 * Accepts a body only if its status and, for a 206, the text of its Content-Range header show that
 * it begins at the wanted offset.
 */
#include "app/online/range_answer.h"

namespace sarnovel {

bool ContentRangeStartsAt(const std::string& content_range, int64_t offset) {
  // The closing "-" ends the number, so offset 10 does not match "bytes 100-199/200".
  const std::string prefix = "bytes " + std::to_string(offset) + "-";
  return content_range.compare(0, prefix.size(), prefix) == 0;
}

bool AnswerStartsAt(CURL* easy, int64_t offset, long& status) {
  status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (status == 200) return offset == 0;
  if (status != 206) return false;
  curl_header* h = nullptr;
  return curl_easy_header(easy, "Content-Range", 0, CURLH_HEADER, -1, &h) == CURLHE_OK &&
         ContentRangeStartsAt(h->value, offset);
}

}  // namespace sarnovel
