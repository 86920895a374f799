// A builder of compact UTF-8 JSON objects from wide keys and values (jsoncpp). Four ordered
// maps: child objects, strings, string lists and object lists. A key belongs in one map only.
// A builder with no members writes "null"; an empty child writes null; an empty list is left
// out. Object lists under the empty key become the top-level value itself (an array), which
// beside other members makes jsoncpp throw its logic error from ToString.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <json/json.h>

namespace sarnovel {

class CjJsonCpp {
 public:
  CjJsonCpp() = default;
  CjJsonCpp(const CjJsonCpp& other) = default;
  CjJsonCpp& operator=(const CjJsonCpp& other);
  virtual ~CjJsonCpp() = default;

  std::u16string& StringAt(const std::u16string& key) { return strings_[key]; }
  std::vector<std::u16string>& ListAt(const std::u16string& key) { return string_lists_[key]; }
  CjJsonCpp& ObjectAt(const std::u16string& key) { return children_[key]; }

  CjJsonCpp& SetString(const std::u16string& key, const std::u16string& value);
  CjJsonCpp& SetStrings(const std::map<std::u16string, std::u16string>& values);
  CjJsonCpp& SetList(const std::u16string& key, const std::vector<std::u16string>& values);
  CjJsonCpp& AddToList(const std::u16string& key, const std::u16string& value);
  CjJsonCpp& SetObject(const std::u16string& key, const CjJsonCpp& child);
  CjJsonCpp& SetObjectList(const std::u16string& key, const std::vector<CjJsonCpp>& children);

  Json::Value ToJsonValue() const;
  virtual std::string ToString() const;
  std::u16string ToWString() const;
  // String members only: key=value joined with "&", nothing escaped.
  std::u16string ToQueryString() const;

 protected:
  std::map<std::u16string, CjJsonCpp> children_;
  std::map<std::u16string, std::u16string> strings_;
  std::map<std::u16string, std::vector<std::u16string>> string_lists_;
  std::map<std::u16string, std::vector<CjJsonCpp>> object_lists_;
};

// Compact (or, when `styled`, indented) UTF-8 text of a value, non-ASCII written raw.
std::string JsonValueToText(const Json::Value& value, bool styled);
std::u16string JsonValueToWText(const Json::Value& value, bool styled);

}  // namespace sarnovel
