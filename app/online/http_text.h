// URL checks, query encoding and the response-header parser of the HTTP client classes.
#pragma once

#include <string>

#include "app/online/http_types.h"

namespace async_http_client {

// False for the empty URL and for one whose last character is a line feed, carriage return,
// tab, blank, '?', '#', '&' or '%'; nothing else is examined.
bool IsValidUrl(const std::string& url);

// name=value pairs joined by '&'; names unchanged, value bytes other than ASCII letters,
// digits and ! ' ( ) * - . _ ~ written as %XX (upper-case hex).
std::string EncodeParams(const Params& params);

// The URL with the encoded parameters after '&' when it already holds a query
// ("[^?]+\?.*"), else after '?'; unchanged without parameters.
std::string BuildUrl(const std::string& url, const Params& params);

// Reads the header text libcurl collected into `response`: version, status, reason, headers
// and location. A header line is a name, a colon and optional blanks before the value; the
// Location header is found whatever the case of its name. When the text holds several
// response blocks (interim 1xx answers, a proxy's CONNECT answer), the last one is the
// response.
void ParseResponseHeader(const std::string& text, Response& response);

}  // namespace async_http_client
