// The two error types of the HTTP client classes. Constructors and request set-up throw them;
// transfer outcomes are never thrown but returned as libcurl result codes.
#pragma once

#include <stdexcept>
#include <string>

namespace async_http_client {

class RuntimeError : public std::runtime_error {
 public:
  explicit RuntimeError(const std::string& message) : std::runtime_error(message) {}
};

// A refused libcurl call: the text libcurl left in the handle's error buffer (often empty)
// and its result code.
class LibcurlRuntimeError : public RuntimeError {
 public:
  LibcurlRuntimeError(const std::string& message, int code) : RuntimeError(message), code_(code) {}
  int GetCode() const { return code_; }

 private:
  int code_;
};

}  // namespace async_http_client
