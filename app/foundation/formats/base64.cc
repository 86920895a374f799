/*
 * Turns bytes into Base64 text and back. The wide-text and file calls convert their input and then
 * go through the byte versions of Encode and Decode, so the rules for padding and odd characters
 * sit in those two. Error texts are formatted into the object's one buffer, where a later failure
 * replaces an earlier one.
 */
#include "app/foundation/formats/base64.h"

#include <cstdint>

#include "app/foundation/base/file_read_write_bytes.h"
#include "app/foundation/base/text_convert.h"

namespace sarnovel {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// One more than 122, the code of 'z', which is the highest code in the alphabet.
constexpr int kTableSize = 123;

struct DecodeTable {
  uint8_t value[kTableSize] = {};
  constexpr DecodeTable() {
    // Codes outside the alphabet keep the value 0, the same as 'A', so the table alone cannot tell
    // them apart.
    for (int i = 0; i < 64; ++i) value[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
};
constexpr DecodeTable kTable;

}  // namespace

std::string CBase64Ex::Encode(const void* data, size_t count) {
  const auto* b = static_cast<const uint8_t*>(data);
  std::string out;
  out.reserve((count + 2) / 3 * 4);
  size_t i = 0;
  // "Man" is 4D 61 6E, which splits into 19, 22, 5 and 46 and gives "TWFu".
  for (; i + 3 <= count; i += 3) {
    out += kAlphabet[b[i] >> 2];
    out += kAlphabet[((b[i] & 0x03) << 4) | (b[i + 1] >> 4)];
    out += kAlphabet[((b[i + 1] & 0x0F) << 2) | (b[i + 2] >> 6)];
    out += kAlphabet[b[i + 2] & 0x3F];
  }
  if (count - i == 1) {
    out += kAlphabet[b[i] >> 2];
    out += kAlphabet[(b[i] & 0x03) << 4];
    out += "==";
  } else if (count - i == 2) {
    out += kAlphabet[b[i] >> 2];
    out += kAlphabet[((b[i] & 0x03) << 4) | (b[i + 1] >> 4)];
    out += kAlphabet[(b[i + 1] & 0x0F) << 2];
    out += '=';
  }
  return out;
}

std::u16string CBase64Ex::EncodeW(const void* bytes, size_t count) {
  std::u16string out;
  TryUtf8ToWide(Encode(bytes, count), out);
  return out;
}

std::u16string CBase64Ex::EncodeW(const std::u16string& text) {
  std::string utf8;
  TryWideToUtf8(text, utf8);
  return EncodeW(utf8.data(), utf8.size());
}

std::u16string CBase64Ex::EncodeFile(const std::u16string& path) {
  CFileReadWriteBytes file;
  const char* bytes = file.Read(path);
  if (bytes == nullptr) {
    error_.Format(u"Err:FileRead,%s", path);
    return {};
  }
  // An empty file counts as a failure, although encoding zero bytes would give an empty text
  // anyway; the error text tells the two apart.
  if (file.GetSize() == 0) {
    error_.Format(u"Err:FileGetSize,%s", path);
    return {};
  }
  return EncodeW(bytes, static_cast<size_t>(file.GetSize()));
}

std::string CBase64Ex::Decode(const char* chars, size_t count) {
  std::string out;
  size_t pos = 0;
  while (pos < count) {
    const char first = chars[pos];
    if (first == '\r' || first == '\n') {
      ++pos;
      continue;
    }
    // The group may be short at the end of the input, so every later access to the third and
    // fourth character is tied to this count.
    const size_t have = count - pos < 4 ? count - pos : 4;
    const auto* g = reinterpret_cast<const uint8_t*>(chars + pos);
    pos += 4;
    if (have < 2) break;  // one character carries no whole byte
    // Only what the group's bytes need is looked up; '=' in the last two places ends it.
    const bool third = have >= 3 && g[2] != '=';
    const bool fourth = third && have >= 4 && g[3] != '=';
    const int looked = fourth ? 4 : third ? 3 : 2;
    for (int k = 0; k < looked; ++k) {
      // The check must come before the table is indexed. On an error the bytes of earlier groups
      // are dropped too.
      if (g[k] >= kTableSize) {
        error_.Format(u"Err:DecodeTable 索引越界,%d,%d", static_cast<int>(g[k]), kTableSize);
        return {};
      }
    }
    const uint8_t* t = kTable.value;
    out += static_cast<char>((t[g[0]] << 2) | (t[g[1]] >> 4));
    // The cast drops the bits that belong to the previous byte: for "TWFu", 22 << 4 | 5 >> 2 is
    // 0x161, which becomes 0x61, 'a'.
    if (third) out += static_cast<char>((t[g[1]] << 4) | (t[g[2]] >> 2));
    if (fourth) out += static_cast<char>((t[g[2]] << 6) | t[g[3]]);
  }
  return out;
}

std::u16string CBase64Ex::DecodeW(const char* chars, size_t count) {
  std::u16string out;
  TryUtf8ToWide(Decode(chars, count), out);
  return out;
}

std::u16string CBase64Ex::DecodeW(const std::u16string& text) {
  std::string utf8;
  TryWideToUtf8(text, utf8);
  return DecodeW(utf8.data(), utf8.size());
}

bool CBase64Ex::DecodeToFile(const std::u16string& text, const std::u16string& path) {
  std::string utf8;
  TryWideToUtf8(text, utf8);
  const std::string bytes = Decode(utf8.data(), utf8.size());
  // Returning before the file is opened leaves an existing file as it was when nothing decodes.
  if (bytes.empty()) return false;
  CFileReadWriteBytes file;
  if (path.empty() || !file.Write(path, bytes.data(), bytes.size(), false)) {
    error_.Format(u"Err:FileUpdate,%s", path);
    return false;
  }
  return true;
}

}  // namespace sarnovel
