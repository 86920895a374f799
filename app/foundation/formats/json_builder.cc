/*
 * Collects members in four maps and turns them into a jsoncpp value only when text is asked for.
 * Child builders are converted by recursion, and the setters return the builder so that calls can
 * be chained. The wide text is made from the virtual ToString, so a derived class that overrides
 * it changes both forms.
 */
#include "app/foundation/formats/json_builder.h"

#include <memory>
#include <sstream>

#include "app/foundation/base/text_convert.h"

namespace sarnovel {

CjJsonCpp& CjJsonCpp::operator=(const CjJsonCpp& other) {
  if (this == &other) return *this;
  children_ = other.children_;
  strings_ = other.strings_;
  string_lists_ = other.string_lists_;
  object_lists_ = other.object_lists_;
  return *this;
}

CjJsonCpp& CjJsonCpp::SetString(const std::u16string& key, const std::u16string& value) {
  strings_[key] = value;
  return *this;
}

CjJsonCpp& CjJsonCpp::SetStrings(const std::map<std::u16string, std::u16string>& values) {
  for (const auto& [key, value] : values) strings_[key] = value;
  return *this;
}

CjJsonCpp& CjJsonCpp::SetList(const std::u16string& key, const std::vector<std::u16string>& values) {
  string_lists_[key] = values;
  return *this;
}

CjJsonCpp& CjJsonCpp::AddToList(const std::u16string& key, const std::u16string& value) {
  string_lists_[key].push_back(value);
  return *this;
}

CjJsonCpp& CjJsonCpp::SetObject(const std::u16string& key, const CjJsonCpp& child) {
  children_[key] = child;
  return *this;
}

CjJsonCpp& CjJsonCpp::SetObjectList(const std::u16string& key, const std::vector<CjJsonCpp>& children) {
  object_lists_[key] = children;
  return *this;
}

Json::Value CjJsonCpp::ToJsonValue() const {
  // Starts as null and becomes an object at the first keyed write, or an array at the first
  // append.
  Json::Value v;
  // The conversion stops at a NUL, so the key "k\0x" is written as "k".
  for (const auto& [key, text] : strings_) v[WideZToUtf8(key)] = WideZToUtf8(text);
  for (const auto& [key, list] : string_lists_) {
    // The member is created by the first append, which is why an empty list leaves no trace.
    for (const auto& text : list) v[WideZToUtf8(key)].append(WideZToUtf8(text));
  }
  for (const auto& [key, child] : children_) v[WideZToUtf8(key)] = child.ToJsonValue();
  for (const auto& [key, list] : object_lists_) {
    const std::string k = WideZToUtf8(key);
    for (const auto& child : list) {
      // Tested after conversion, so it is the UTF-8 key that decides between the top level and a
      // member.
      if (k.empty()) {
        v.append(child.ToJsonValue());
      } else {
        v[k].append(child.ToJsonValue());
      }
    }
  }
  return v;
}

std::string CjJsonCpp::ToString() const { return JsonValueToText(ToJsonValue(), false); }

std::u16string CjJsonCpp::ToWString() const { return Utf8ZToWide(ToString()); }

std::u16string CjJsonCpp::ToQueryString() const {
  std::u16string out;
  bool first = true;
  for (const auto& [key, value] : strings_) {
    if (!first) out += u'&';
    first = false;
    out += key;
    out += u'=';
    out += value;
  }
  return out;
}

std::string JsonValueToText(const Json::Value& value, bool styled) {
  Json::StreamWriterBuilder builder;
  // An empty indentation makes jsoncpp write everything on one line without blanks.
  if (!styled) builder["indentation"] = "";
  builder["emitUTF8"] = true;
  // The factory hands over ownership of the writer, so the pointer must free it.
  const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  std::ostringstream out;
  writer->write(value, &out);
  return out.str();
}

std::u16string JsonValueToWText(const Json::Value& value, bool styled) {
  std::u16string out;
  TryUtf8ToWide(JsonValueToText(value, styled), out);
  return out;
}

}  // namespace sarnovel
