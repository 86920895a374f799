// Whether an answer to a download, possibly resumed, carries the file's bytes from the place
// the local file ends: the rule both downloaders apply before any body byte is written.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace sarnovel {

// "bytes FIRST-LAST/TOTAL" whose FIRST is `offset`.
bool ContentRangeStartsAt(const std::string& content_range, int64_t offset);

// True for a 200 when nothing is kept (`offset` 0) and for a 206 whose Content-Range starts at
// `offset`; anything else (an error page, a redirect's body, a body that ignored the range) is
// not file content. Asked at the first body bytes, when status and headers are in; `status`
// gets the answer's status (0 when none was read).
bool AnswerStartsAt(CURL* easy, int64_t offset, long& status);

}  // namespace sarnovel
