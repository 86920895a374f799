/*
 * Flattens JSON objects into string maps, and gathers UTF-16 members, lists and objects that are
 * later written out as one JSON text. Parse sends each root member through ValueToText and stops
 * at the first one that has no flat text. The store's setters only fill five containers; ToJson
 * merges them into one tree, converting to UTF-8 on the way in and back to UTF-16 at the end.
 */
#include "app/foundation/formats/json_reader.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "app/foundation/base/format_w.h"
#include "app/foundation/base/text_convert.h"
#include "app/foundation/formats/json_builder.h"

namespace sarnovel {
namespace {

std::string Utf8(const std::u16string& text) {
  std::string out;
  TryWideToUtf8(text, out);
  return out;
}

Json::Value FlatToValue(const CJsonCppData::FlatObject& object) {
  Json::Value v(Json::objectValue);
  for (const auto& [key, text] : object) v[Utf8(key)] = Utf8(text);
  return v;
}

}  // namespace

CJsonCppReader::CJsonCppReader() : reader_(builder_.newCharReader()) {}

bool CJsonCppReader::Parse(const std::string& text, std::map<std::string, std::string>& out) {
  // Parse is static, so it builds its own reader and does not depend on reader_ or on Release.
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &root, nullptr)) return false;
  } catch (const Json::Exception&) {
    return false;  // nesting past the reader's stack limit
  }
  // A null root has no member names, so the loop is skipped and the call succeeds with nothing
  // added.
  for (const std::string& name : root.getMemberNames()) {
    std::string value;
    if (!ValueToText(root[name], value)) return false;
    out[name] = value;
  }
  return true;
}

bool CJsonCppReader::ValueToText(const Json::Value& value, std::string& out) {
  try {
    switch (value.type()) {
      case Json::nullValue:
        out = "null";
        return true;
      case Json::intValue:
      case Json::uintValue:
        // asUInt checks the range and throws for -1 or 4294967296; the catch below turns that into
        // a false result.
        out = std::to_string(value.asUInt());
        return true;
      case Json::realValue: {
        const double d = value.asDouble();
        // The first call only measures, because "%f" of a huge double runs to hundreds of digits.
        // For 1.5 it gives 8, so the buffer gets 9 bytes with the terminator.
        const int n = std::snprintf(nullptr, 0, "%f", d);
        std::vector<char> text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
        if (n > 0) std::snprintf(text.data(), text.size(), "%f", d);
        out.assign(text.data());
        return true;
      }
      case Json::stringValue:
        out = value.asString();
        return true;
      case Json::booleanValue:
        out.assign(1, value.asBool() ? '1' : '0');
        return true;
      case Json::arrayValue:
        out = "jcr_value_array";
        return false;
      case Json::objectValue:
        out = "jcr_value_object";
        return false;
    }
    out = "jcr_value_unknown";
    return false;
  } catch (const std::exception&) {
    out = "jcr_value_exception";
    return false;
  }
}

void CJsonCppReader::RequireKey(const Json::Value& value, const std::string& key) {
  // This check comes first because jsoncpp's isMember throws its own error for values such as
  // arrays.
  if (!value.isObject()) throw std::runtime_error("Error:json 不是对象");
  if (!value.isMember(key)) {
    std::u16string wide;
    TryUtf8ToWide(key, wide);
    throw std::runtime_error(WideToUtf8(FormatW(u"Error:json对象key不存在\r\n%s", wide)));
  }
}

void CJsonCppData::SetString(const std::u16string& key, const std::u16string& value) { strings_[key] = value; }

void CJsonCppData::AddToList(const std::u16string& key, const std::u16string& value) {
  string_lists_[key].push_back(value);
}

void CJsonCppData::AddObjectToList(const std::u16string& key, const FlatObject& object) {
  object_lists_[key].push_back(object);
}

void CJsonCppData::SetObject(const std::u16string& key, const FlatObject& object) { children_[key] = object; }

void CJsonCppData::AddObject(const FlatObject& object) { top_objects_.push_back(object); }

std::u16string CJsonCppData::ToJson() const {
  if (strings_.empty() && object_lists_.empty() && string_lists_.empty() && top_objects_.empty() && children_.empty()) {
    return {};
  }
  // The root starts as null and takes its kind from its first use: a keyed access makes it an
  // object, an append makes it an array.
  Json::Value v;
  for (const auto& [key, text] : strings_) v[Utf8(key)] = Utf8(text);
  for (const auto& [key, list] : object_lists_) {
    Json::Value& member = v[Utf8(key)];
    for (const auto& object : list) {
      if (!object.empty()) member.append(FlatToValue(object));
    }
    // The keyed access above left a null member if nothing was appended; without this line it
    // would be written as null instead of [].
    if (member.empty()) member = Json::Value(Json::arrayValue);
  }
  // A key also used for an object list continues that same array, with the texts after the
  // objects.
  for (const auto& [key, list] : string_lists_) {
    Json::Value& member = v[Utf8(key)];
    for (const auto& text : list) member.append(Utf8(text));
    if (member.empty()) member = Json::Value(Json::arrayValue);
  }
  for (const auto& object : top_objects_) {
    if (!object.empty()) v.append(FlatToValue(object));
  }
  for (const auto& [key, object] : children_) {
    // Children are assigned last, so a non-empty child replaces whatever an earlier pass stored
    // under its key.
    if (!object.empty()) v[Utf8(key)] = FlatToValue(object);
  }
  std::u16string out;
  TryUtf8ToWide(JsonValueToText(v, false), out);
  return out;
}

}  // namespace sarnovel
