// One finding of a product scan as the handle stores it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sarnovel_core.h"

namespace sarnovel::engine {

// An immutable text many rows can hold at once (a duplicate group's key, a rule's name): copies
// share one string instead of each keeping its own. Reads as a `const std::u16string&`.
class SharedText {
 public:
  // Implicit from and to a string, so a row's text reads and assigns as a string does.
  SharedText() = default;
  SharedText(std::u16string text) { *this = std::move(text); }
  SharedText(std::u16string_view text) : SharedText(std::u16string(text)) {}
  SharedText(const char16_t* text) : SharedText(std::u16string(text)) {}

  SharedText& operator=(std::u16string text) {
    text_ = text.empty() ? nullptr : std::make_shared<const std::u16string>(std::move(text));
    return *this;
  }
  SharedText& operator=(const char16_t* text) { return *this = std::u16string(text); }
  void assign(std::u16string_view text) { *this = std::u16string(text); }

  const std::u16string& str() const { return text_ ? *text_ : Empty(); }
  operator const std::u16string&() const { return str(); }
  std::size_t size() const { return str().size(); }
  bool empty() const { return str().empty(); }
  std::u16string substr(std::size_t pos, std::size_t count = std::u16string::npos) const {
    return str().substr(pos, count);
  }
  // True when both hold the same string object, not merely equal texts.
  bool SharesWith(const SharedText& other) const { return text_ == other.text_; }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }
  friend bool operator==(const SharedText& a, const std::u16string& b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, std::u16string_view b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, const char16_t* b) { return a.str() == b; }

 private:
  static const std::u16string& Empty() {
    static const std::u16string empty;
    return empty;
  }
  std::shared_ptr<const std::u16string> text_;
};

struct ReportRow {
  std::u16string text1;
  std::u16string text2;
  SharedText text3;  // a group's or rule's title: rows of one group share it
  SharedText text4;  // a duplicate group's key, a rule's name: rows of one group share it
  sn_report_row_info info{};
  uint64_t parent_group_id = 0;
  // UTC file time of info.modified: the clean pass compares on it, so a time-zone or
  // daylight-saving change between scan and clean does not make the file look changed.
  uint64_t modified_utc = 0;
  // File rows from a walk: the device and inode the scan saw, so a clean removes only that file.
  bool identity_known = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  // Junk rows: the folder their rule names (a folder header's folder, a start folder). A clean
  // may remove emptied folders below it, never it.
  SharedText rule_folder;
};

}  // namespace sarnovel::engine
