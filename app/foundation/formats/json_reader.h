// jsoncpp reading of flat objects, and a key/value store that writes compact UTF-8 JSON.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

namespace sarnovel {

class CJsonCppReader {
 public:
  CJsonCppReader();
  virtual ~CJsonCppReader() = default;
  CJsonCppReader(const CJsonCppReader&) = delete;
  CJsonCppReader& operator=(const CJsonCppReader&) = delete;

  Json::CharReader* GetReader() { return reader_.get(); }
  virtual bool Init() { return true; }
  virtual bool Release() {
    reader_.reset();
    return true;
  }
  virtual void Reset() {}

  // Reads a flat object into `out` (not emptied first) in member order. False when the text
  // does not parse (or nests past jsoncpp's limit) or a member is an array or object; members
  // stored before that stay. A root that is neither an object nor null makes jsoncpp throw its
  // logic error.
  static bool Parse(const std::string& text, std::map<std::string, std::string>& out);
  // null -> "null", integers as unsigned 32-bit decimal (out of range: "jcr_value_exception"),
  // reals with "%f", booleans "1"/"0", strings as they are. Arrays ("jcr_value_array"), objects
  // ("jcr_value_object") and exceptions give false.
  static bool ValueToText(const Json::Value& value, std::string& out);
  // Throws std::runtime_error "Error:json 不是对象" for a non-object and
  // "Error:json对象key不存在\r\n<key>" for a missing key (UTF-8).
  static void RequireKey(const Json::Value& value, const std::string& key);

 private:
  Json::CharReaderBuilder builder_;
  std::unique_ptr<Json::CharReader> reader_;
};

// Flat objects, string members and lists, written as compact UTF-8 JSON. Not locked: callers
// sharing a store serialise their calls.
class CJsonCppData {
 public:
  using FlatObject = std::map<std::u16string, std::u16string>;

  CJsonCppData() = default;
  virtual ~CJsonCppData() = default;

  void SetString(const std::u16string& key, const std::u16string& value);
  void AddToList(const std::u16string& key, const std::u16string& value);
  void AddObjectToList(const std::u16string& key, const FlatObject& object);
  void SetObject(const std::u16string& key, const FlatObject& object);
  void AddObject(const FlatObject& object);

  // Empty text for an empty store. Empty flat objects are left out (an object list of only
  // empty ones is []); top-level objects beside members make jsoncpp throw its logic error.
  std::u16string ToJson() const;

 private:
  std::map<std::u16string, std::u16string> strings_;
  std::map<std::u16string, std::vector<FlatObject>> object_lists_;
  std::map<std::u16string, std::vector<std::u16string>> string_lists_;
  std::vector<FlatObject> top_objects_;
  std::map<std::u16string, FlatObject> children_;
};

}  // namespace sarnovel
