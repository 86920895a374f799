// What the HTTP client classes take and hand back: header and parameter collections, the
// response and result records, multipart parts and the callables a transfer calls.
// Texts are byte strings (UTF-8 where they carry text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace async_http_client {

// Byte-wise order after mapping ASCII upper case to lower case.
struct CaseInsensitiveLess {
  bool operator()(std::string_view a, std::string_view b) const;
};

// Equal names keep the order in which they were added; header lines follow this order.
using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;
// Encoded in the map's (byte-wise name) order.
using Params = std::multimap<std::string, std::string>;

struct Response {
  std::string version;  // first word of the status line
  int status = -1;      // -1 until a status line has been read
  std::string reason;   // the rest of the status line, unchanged (leading blank and CR kept)
  Headers headers;
  std::string body;      // the body when no receiver took it
  std::string location;  // the Location header, empty when absent

  bool HasHeader(const std::string& name) const { return headers.count(name) > 0; }
  // The value with that index among the values of the name; empty when there is none.
  std::string GetHeaderValue(const std::string& name, size_t index = 0) const;
  // That value read as an unsigned decimal number (leading blanks skipped, reading stops at
  // the first non-digit); 0 when there is no digit or no such value.
  uint64_t GetHeaderValueU64(const std::string& name, size_t index = 0) const;
  size_t GetHeaderValueCount(const std::string& name) const { return headers.count(name); }
};

struct Result {
  Response response;
  int code = 0;  // CURLcode; 0 when the transfer succeeded
};

// (bytes, length) -> false ends the transfer with the write error (23).
using ReceiverCallback = std::function<bool(const char*, size_t)>;
// (current, total).
using ProgressCallback = std::function<void(uint64_t, uint64_t)>;

// Where a streamed part writes its bytes: the write callable, and an output stream over it
// that forwards multi-byte writes only (a lone character put on its own is not delivered).
class DataSink {
 public:
  using WriteFunction = std::function<size_t(const char*, size_t)>;

  class data_sink_streambuf : public std::streambuf {
   public:
    explicit data_sink_streambuf(DataSink& sink) : sink_(sink) {}

   protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    DataSink& sink_;
  };

  DataSink() : buffer_(*this), os(&buffer_) {}
  DataSink(const DataSink&) = delete;
  DataSink& operator=(const DataSink&) = delete;

  WriteFunction write;

 private:
  data_sink_streambuf buffer_;

 public:
  std::ostream os;
};

// (offset, sink) -> flag (unused): writes the part's next bytes into the sink.
using ContentProvider = std::function<bool(uint64_t, DataSink&)>;

struct FormPart {
  std::string name;
  std::string content;
  std::string filename;  // empty for none
  std::string content_type;
};
using FormParts = std::vector<FormPart>;

// A part produced while the transfer runs.
struct FormPartProvider {
  std::string name;
  ContentProvider provider;
  std::string filename;  // empty for none
  std::string content_type;
  uint64_t length = 0;  // bytes the provider delivers, given to libcurl as the part size
  uint64_t offset = 0;  // bytes delivered so far
};
using FormPartProviders = std::vector<FormPartProvider>;

}  // namespace async_http_client
