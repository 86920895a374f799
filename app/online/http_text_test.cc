/*
 * Checks URL validation, parameter encoding, URL building and header parsing, then the lookups of
 * Response and the order of Headers. The table tests name the current row with SCOPED_TRACE, so a
 * failure shows which input caused it. The one test that builds an HttpClient expects its
 * constructor to throw, so no transfer is asked for.
 */
#include "app/online/http_text.h"

#include <gtest/gtest.h>

#include "app/online/http_client.h"
#include "app/online/http_error.h"

namespace async_http_client {
namespace {

TEST(IsValidUrl, LastCharacterDecides) {
  struct Row {
    const char* url;
    bool valid;
  } rows[] = {
      {"", false},
      {"http://h/a?", false},
      {"http://h/a ", false},
      {"http://h/a%", false},
      {"http://h/a#", false},
      {"http://h/a&", false},
      {"http://h/a\n", false},
      {"http://h/a\r", false},
      {"http://h/a\t", false},
      {"http://h/a b", true},
      {"http://h/a?x=1", true},
      {"not even a url", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(IsValidUrl(row.url), row.valid);
  }
}

TEST(IsValidUrl, RefusedUrlThrowsFromTheConstructor) {
  for (const char* url : {"", "http://127.0.0.1/a?", "http://127.0.0.1/a%"}) {
    SCOPED_TRACE(url);
    try {
      HttpClient client(url);
      ADD_FAILURE() << "accepted";
    } catch (const LibcurlRuntimeError&) {
      // Handlers are tried in order, so this one takes a LibcurlRuntimeError even if that type is
      // also a RuntimeError; a refused URL must not look like a libcurl failure.
      ADD_FAILURE() << "wrong error type";
    } catch (const RuntimeError& e) {
      EXPECT_STREQ(e.what(), "Error Invalid url!");
    }
  }
}

// The expected texts follow the map: "b" is added first but sorts last, and the two "a" values
// keep the order they were added in. The last row gives its string an explicit length, as a plain
// literal would end at the zero byte.
TEST(EncodeParams, KeepsUnreservedBytesAndEscapesTheRest) {
  struct Row {
    const char* name;
    Params params;
    const char* encoded;
  } rows[] = {
      {"empty", {}, ""},
      {"blank", {{"k", "a b"}}, "k=a%20b"},
      {"unreserved", {{"k", "AZaz09~-_.!'()*"}}, "k=AZaz09~-_.!'()*"},
      {"utf8", {{"k", "\xC3\xA9"}}, "k=%C3%A9"},
      {"slash and reserved", {{"k", "/?&=+%"}}, "k=%2F%3F%26%3D%2B%25"},
      {"names unchanged", {{"a b", "1"}}, "a b=1"},
      {"order and repeats", {{"b", "2"}, {"a", "1"}, {"a", "0"}}, "a=1&a=0&b=2"},
      {"zero and high bytes", {{"k", std::string("\0\xFF", 2)}}, "k=%00%FF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(EncodeParams(row.params), row.encoded);
  }
}

TEST(BuildUrl, JoinsWithQuestionMarkOrAmpersand) {
  const Params k = {{"k", "a b"}};
  struct Row {
    const char* url;
    Params params;
    const char* built;
  } rows[] = {
      {"https://h/a?x=1", k, "https://h/a?x=1&k=a%20b"},
      {"https://h/a", k, "https://h/a?k=a%20b"},
      {"?x=1", k, "?x=1?k=a%20b"},  // nothing before the '?': no query by the rule
      {"https://h/a", {}, "https://h/a"},
      {"https://h/a?", {}, "https://h/a?"},
      {"https://h/a?", k, "https://h/a?&k=a%20b"},
      {"https://h/a?x\ny", k, "https://h/a?x\ny?k=a%20b"},  // "." stops at a line break
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(BuildUrl(row.url, row.params), row.built);
  }
}

// Expected reasons keep the leading blank and the CR, because the parser copies the rest of the
// status line as it stands. An empty first line opens no block, so the "A: 1" below it is ignored
// and the status stays -1. With several blocks, the Link header of the 103 answer must be gone.
TEST(ParseResponseHeader, ReadsStatusHeadersAndLocation) {
  struct Header {
    std::string name, value;
  };
  struct Row {
    const char* name;
    std::string text;
    int status;
    std::string version, reason, location;
    // Sorted by name without regard to case, not as received: the 201 block sends Location before
    // A, and A is expected first.
    std::vector<Header> headers;  // in the collection's order
  } rows[] = {
      {"lower-case location",
       "HTTP/1.1 302 Found\r\nlocation: /next\r\nX-A: 1\r\n\r\n",
       302,
       "HTTP/1.1",
       " Found\r",
       "/next",
       {{"location", "/next"}, {"X-A", "1"}}},
      {"location in upper case",
       "HTTP/1.1 301 Moved\r\nLOCATION: /up\r\n\r\n",
       301,
       "HTTP/1.1",
       " Moved\r",
       "/up",
       {{"LOCATION", "/up"}}},
      {"no blank after the colon",
       "HTTP/1.1 302 Found\r\nLocation:/x\r\nX-B:1\r\n\r\n",
       302,
       "HTTP/1.1",
       " Found\r",
       "/x",
       {{"Location", "/x"}, {"X-B", "1"}}},
      {"empty value and tab",
       "HTTP/1.1 200 OK\r\nX-Empty: \r\nX-Tab:\tv \r\n\r\n",
       200,
       "HTTP/1.1",
       " OK\r",
       "",
       {{"X-Empty", ""}, {"X-Tab", "v"}}},
      {"line without a colon is skipped",
       "HTTP/1.1 200 OK\r\ngarbage\r\nA: 1\r\n\r\n",
       200,
       "HTTP/1.1",
       " OK\r",
       "",
       {{"A", "1"}}},
      {"empty text", "", -1, "", "", "", {}},
      {"empty first line", "\r\nA: 1\r\n", -1, "", "", "", {}},
      {"interim answers before the final one",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s>\r\n\r\n"
       "HTTP/1.1 201 Created\r\nLocation: /made\r\nA: 2\r\n\r\n",
       201,
       "HTTP/1.1",
       " Created\r",
       "/made",
       {{"A", "2"}, {"Location", "/made"}}},
      {"proxy CONNECT block",
       "HTTP/1.1 200 Connection established\r\nProxy-Agent: p\r\n\r\nHTTP/2 404 \r\nserver: s\r\n\r\n",
       404,
       "HTTP/2",
       " \r",
       "",
       {{"server", "s"}}},
      {"trailer lines after the block are ignored",
       "HTTP/1.1 200 OK\r\nA: 1\r\n\r\nX-Trailer: t\r\n",
       200,
       "HTTP/1.1",
       " OK\r",
       "",
       {{"A", "1"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Response r;
    // The parser resets the record at each status line; this shows that the body outlives it.
    r.body = "kept";
    ParseResponseHeader(row.text, r);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.version, row.version);
    EXPECT_EQ(r.reason, row.reason);
    EXPECT_EQ(r.location, row.location);
    EXPECT_EQ(r.body, "kept");
    // Fatal on a mismatch, because the loop below indexes row.headers once for each parsed header.
    ASSERT_EQ(r.headers.size(), row.headers.size());
    size_t i = 0;
    for (const auto& [name, value] : r.headers) {
      EXPECT_EQ(name, row.headers[i].name);
      EXPECT_EQ(value, row.headers[i].value);
      ++i;
    }
  }
}

TEST(Response, LookupsIgnoreCaseAndCountValues) {
  Response r;
  ParseResponseHeader(
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nset-cookie: b=2\r\nContent-Length:  1234xyz\r\nX-None: abc\r\n\r\n", r);
  EXPECT_TRUE(r.HasHeader("SET-COOKIE"));
  EXPECT_FALSE(r.HasHeader("Cookie"));
  // Both spellings count as one name, and the values come back in the order of the text. Index 2
  // is past the last value and gives an empty string.
  EXPECT_EQ(r.GetHeaderValueCount("Set-Cookie"), 2u);
  EXPECT_EQ(r.GetHeaderValue("set-cookie", 0), "a=1");
  EXPECT_EQ(r.GetHeaderValue("set-cookie", 1), "b=2");
  EXPECT_EQ(r.GetHeaderValue("set-cookie", 2), "");
  // Digits are read up to the 'x' of "1234xyz". "abc" has no digit and a missing header reads as
  // empty, so both give 0.
  EXPECT_EQ(r.GetHeaderValueU64("content-length"), 1234u);
  EXPECT_EQ(r.GetHeaderValueU64("X-None"), 0u);
  EXPECT_EQ(r.GetHeaderValueU64("Missing"), 0u);
}

// A plain byte order would put "Content-Type" before "content-type", as 'C' is less than 'c'. Here
// the two are equal and stay as added, after "Accept".
TEST(Headers, EqualNamesKeepTheirOrderAcrossCase) {
  Headers h;
  h.emplace("content-type", "a");
  h.emplace("Accept", "x");
  h.emplace("Content-Type", "b");
  std::vector<std::string> lines;
  for (const auto& [n, v] : h) lines.push_back(n + ": " + v);
  EXPECT_EQ(lines, (std::vector<std::string>{"Accept: x", "content-type: a", "Content-Type: b"}));
}

}  // namespace
}  // namespace async_http_client
