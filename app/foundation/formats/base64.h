// Base64 (RFC 4648 section 4, standard alphabet, "=" padding, no line breaks) of bytes, texts
// and files. Failures return an empty or false result and leave an "Err:" text in the object;
// a successful call keeps the previous text. One thread at a time uses an object.
#pragma once

#include <cstddef>
#include <string>

#include "app/foundation/base/unite_base.h"

namespace sarnovel {

class CBase64Ex {
 public:
  CBase64Ex() = default;
  virtual ~CBase64Ex() = default;
  CBase64Ex(const CBase64Ex&) = delete;
  CBase64Ex& operator=(const CBase64Ex&) = delete;

  std::string Encode(const void* bytes, size_t count);
  std::u16string EncodeW(const void* bytes, size_t count);
  // The text's UTF-8 bytes.
  std::u16string EncodeW(const std::u16string& text);
  std::u16string EncodeFile(const std::u16string& path);

  // Whole groups of four; a CR or LF where a group would start is skipped. A character that is
  // not in the alphabet decodes as 0, but one of code 123 or more is an error. A short last
  // group gives only the bytes its characters fully carry and is never read past.
  std::string Decode(const char* chars, size_t count);
  // The decoded bytes read as UTF-8.
  std::u16string DecodeW(const char* chars, size_t count);
  std::u16string DecodeW(const std::u16string& text);
  // Writes the decoded bytes as they are, replacing the file. False without an error text
  // when nothing decodes.
  bool DecodeToFile(const std::u16string& text, const std::u16string& path);

  const char16_t* GetErrorText() const { return error_.text(); }

 private:
  WideTextBuffer error_;
};

}  // namespace sarnovel
