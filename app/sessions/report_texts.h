// The four texts of an engine report row, under the names of what they hold. They arrive in the
// engine's order; sarnovel_core.h tables what each holds per row kind, beside the row reader.
// This is the one place that reads them by number.
#pragma once

#include <string>
#include <utility>

namespace sarnovel::sessions {

class ReportTexts {
 public:
  ReportTexts() = default;
  ReportTexts(std::u16string text1, std::u16string text2, std::u16string text3 = {}, std::u16string text4 = {})
      : text1_(std::move(text1)), text2_(std::move(text2)), text3_(std::move(text3)), text4_(std::move(text4)) {}

  // A file's path; a junk folder header's folder.
  const std::u16string& path() const { return text1_; }
  // A file's name; empty on a header.
  const std::u16string& name() const { return text2_; }
  // Junk rows: the display key of a header's category or rule, of a file's rule. Large files: the
  // type text.
  const std::u16string& category() const { return text3_; }
  // Duplicates: the name of the group's first file.
  const std::u16string& group_name() const { return text3_; }
  // Junk rows: a header's folder, a file's rule display key. Large files: the folder.
  const std::u16string& detail() const { return text4_; }
  // Duplicates: the key the group's files share.
  const std::u16string& group_key() const { return text4_; }

  bool operator==(const ReportTexts&) const = default;

 private:
  std::u16string text1_;
  std::u16string text2_;
  std::u16string text3_;
  std::u16string text4_;
};

}  // namespace sarnovel::sessions
