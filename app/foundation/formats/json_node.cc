/*
 * Wraps one nlohmann value together with a flag telling whether it is an array. The flag is
 * checked before the value is touched, so use of the wrong kind throws a fixed text. Parse
 * replaces both together or neither, and child nodes are made as copies with a flag of their own.
 * Wide keys and texts are converted at the edges, since the value itself holds UTF-8.
 */
#include "app/foundation/formats/json_node.h"

#include <cstdarg>
#include <cstdio>

#include "app/foundation/base/text_convert.h"
#include "platform/text/codepage.h"

namespace sarnovel {
namespace {

constexpr const char* kNotObject = "No Is ObjJson";
constexpr const char* kNotArray = "No Is ArrayJson";

}  // namespace

JsonNode::JsonNode(const char* text) {
  // The result of Parse is dropped: after null or bad text the node is simply null and not an
  // array.
  if (text != nullptr) Parse(text);
}

JsonNode::JsonNode(const std::string& text) { Parse(text); }

bool JsonNode::Parse(const std::string& text) {
  // The library's lexer takes a NUL byte for the end of the input and would accept the text
  // before it as the whole document.
  if (text.find('\0') != std::string::npos) return false;
  bool too_deep = false;
  // The callback only watches the depth; every value is kept. Only a container's start counts
  // a level, so arrays and objects nest equally deep (keys and values are reported one level
  // below their container).
  const nlohmann::json::parser_callback_t watch = [&too_deep](int depth, nlohmann::json::parse_event_t event,
                                                              nlohmann::json&) {
    const bool opens =
        event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start;
    // The depth counts the containers already open, so the outermost one arrives with 0. With a
    // limit of 512, the 512th level arrives with 511 and passes, and the 513th arrives with 512
    // and is refused.
    if (opens && depth + 1 > kMaxDepth) too_deep = true;
    // Once the limit is passed, every later value is discarded too, so the tree stops growing.
    return !too_deep;
  };
  nlohmann::json parsed;
  try {
    // The last two arguments turn on exceptions and the skipping of comments.
    parsed = nlohmann::json::parse(text, watch, true, true);
  } catch (...) {
    return false;
  }
  // Discarding values is not a parse error, so the call above can succeed and the flag must be
  // checked on its own.
  if (too_deep) return false;
  // The members change only from here on, which is what keeps the old value after a refusal.
  value_ = std::move(parsed);
  array_ = value_.is_array();
  return true;
}

std::string JsonNode::GetString(const std::string& key, const std::string& fallback) const {
  if (array_) throw kNotObject;
  if (value_.is_object()) {
    const auto it = value_.find(key);
    // A member that is not a string makes the library throw; the fallback covers only missing keys
    // and values that are not objects.
    if (it != value_.end()) return it->get<std::string>();
  }
  return fallback;
}

std::u16string JsonNode::GetWString(const std::string& key, const std::u16string& fallback) const {
  if (array_) throw kNotObject;
  if (value_.is_object() && value_.contains(key)) {
    const std::string text = GetString(key, std::string());
    if (!text.empty()) return Utf8ToWide(text);
  }
  return fallback;
}

std::u16string JsonNode::GetWString(const std::string& key, const char16_t* fallback) const {
  return GetWString(key, std::u16string(fallback ? fallback : u""));
}

JsonNode JsonNode::GetObject(const std::string& key) const {
  if (array_) throw kNotObject;
  if (value_.is_object()) {
    const auto it = value_.find(key);
    // The flag is taken from the member itself, so a member that is an array can be used with
    // GetArray.
    if (it != value_.end()) return JsonNode(*it, it->is_array());
  }
  return JsonNode();
}

JsonNode JsonNode::GetObject(const std::u16string& key) const {
  if (array_) throw kNotObject;
  return GetObject(WideToUtf8(key));
}

bool JsonNode::HasKey(const std::string& key) const {
  if (array_) throw kNotObject;
  return value_.is_object() && value_.contains(key);
}

bool JsonNode::HasKey(const std::u16string& key) const {
  if (array_) throw kNotObject;
  return HasKey(WideToUtf8(key));
}

std::vector<JsonNode> JsonNode::GetArray() const {
  if (!array_) throw kNotArray;
  std::vector<JsonNode> out;
  // A node that was moved from keeps its flag while its value is null; it gives an empty list
  // here.
  if (!value_.is_array()) return out;
  out.reserve(value_.size());
  for (const auto& element : value_) out.push_back(JsonNode(element, element.is_array()));
  return out;
}

JsonNode& JsonNode::SetString(const std::string& key, const std::string& value) {
  if (array_) throw kNotObject;
  // The library turns null into an object here, overwrites an existing member, and throws for
  // other kinds such as numbers.
  value_[key] = value;
  return *this;
}

void JsonNode::CheckObject() const {
  if (array_) throw kNotObject;
}

std::u16string Utf8ToWide(std::string_view text) {
  // Only one mark is removed; a second one would stay in the text.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::u16string out;
  platform::DecodeCodePage(platform::kCpUtf8, text, &out);
  return out;
}

std::u16string JsonToWideString(const nlohmann::json& value) { return Utf8ToWide(value.dump()); }

std::string FormatA(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring call uses up its argument list, so the writing call needs a copy taken
  // beforehand.
  va_copy(again, args);
  const int count = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (count >= 0) {
    // One extra byte holds the terminator that vsnprintf writes, and the resize below drops it.
    // For "%d-%s" with 7 and "x" the count is 3, the buffer 4 and the result "7-x".
    out.assign(static_cast<size_t>(count) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<size_t>(count));
  }
  va_end(again);
  return out;
}

}  // namespace sarnovel
