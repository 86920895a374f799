// A small reading and writing handle over one JSON value (nlohmann json), for request and
// response texts. Lookups answer with defaults instead of errors. A node owns its value;
// copies are deep.
//
// By-key operations on a node that was filled from an array throw the bare text
// "No Is ObjJson"; GetArray on any other node throws "No Is ArrayJson" (a `const char*`, not
// an exception object). The library's type errors (a number read as a string, a member set on
// a number) pass through. Callers catch everything around their use of a node.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sarnovel {

class JsonNode {
 public:
  // Arrays and objects nested in each other, counted alike; deeper documents are refused by
  // Parse, so that no later copy or walk runs out of stack.
  static constexpr int kMaxDepth = 512;

  JsonNode() = default;
  explicit JsonNode(const char* text);
  explicit JsonNode(const std::string& text);

  // Strict parse of the whole text; comments are skipped, a UTF-8 byte-order mark is allowed.
  // A text holding a NUL byte is refused. On failure the node keeps its value and flag.
  bool Parse(const std::string& text);

  std::string GetString(const std::string& key, const std::string& fallback) const;
  std::string GetString(const std::string& key) const { return GetString(key, std::string()); }
  // An empty string member reads like a missing one.
  std::u16string GetWString(const std::string& key, const char16_t* fallback) const;
  std::u16string GetWString(const std::string& key, const std::u16string& fallback) const;
  // A copy of the member (null node when missing).
  JsonNode GetObject(const std::string& key) const;
  JsonNode GetObject(const std::u16string& key) const;
  bool HasKey(const std::string& key) const;
  bool HasKey(const std::u16string& key) const;
  std::vector<JsonNode> GetArray() const;
  // A null node becomes an object first.
  JsonNode& SetString(const std::string& key, const std::string& value);
  void CheckObject() const;

  const nlohmann::json& value() const { return value_; }
  bool is_array() const { return array_; }

 private:
  JsonNode(nlohmann::json value, bool array) : value_(std::move(value)), array_(array) {}

  nlohmann::json value_;
  bool array_ = false;
};

// UTF-8 to UTF-16 over the whole text (embedded NULs kept, bad bytes replaced), after dropping
// a leading UTF-8 byte-order mark.
std::u16string Utf8ToWide(std::string_view text);

// Compact dump (raw UTF-8, members in key order) as UTF-16. Ill-formed UTF-8 in a string makes
// the library throw its type error.
std::u16string JsonToWideString(const nlohmann::json& value);

// printf-style narrow formatting; empty when the format cannot be measured.
std::string FormatA(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sarnovel
