/*
 * Computes MD5 digests of buffers, texts and files and returns them as hexadecimal text. Wide text
 * is converted to OEM bytes and then takes the narrow path, which ends in the buffer digest. File
 * digests go through one helper that reports failure separately from the digits.
 */
#include "app/foundation/formats/digest_text.h"

#include <cstring>

#include "app/foundation/base/text_convert.h"
#include "app/foundation/formats/md5.h"

namespace sarnovel {
namespace {

std::string Hex(const unsigned char digest[16], bool lower_case) {
  char text[260];
  Md5DigestToHex(digest, text, lower_case);
  return text;
}

bool FileDigest(const std::u16string& path, std::string& hex) {
  unsigned char digest[16];
  if (!Md5OfFile(path.c_str(), digest)) return false;
  hex = Hex(digest, true);
  return true;
}

}  // namespace

std::string Md5Hex(const void* bytes, int32_t count, bool lower_case) {
  unsigned char digest[16];
  Md5OfBuffer(static_cast<const unsigned char*>(bytes), count, digest);
  return Hex(digest, lower_case);
}

std::string Md5HexOfText(const char* text, bool lower_case) {
  const size_t n = text ? std::strlen(text) : 0;
  // Null text is hashed as zero bytes, the same as an empty string.
  return Md5Hex(text ? text : "", static_cast<int32_t>(n), lower_case);
}

std::u16string Md5HexOfWideText(const char16_t* text, bool lower_case) {
  const std::string oem = WideToOem(text ? std::u16string_view(text) : std::u16string_view());
  const std::string hex = Md5HexOfText(oem.c_str(), lower_case);
  // Hexadecimal digits are ASCII, so widening them one by one is exact.
  return std::u16string(hex.begin(), hex.end());
}

std::u16string Md5HexOfFile(const std::u16string& path) {
  std::string hex;
  if (!FileDigest(path, hex)) hex.assign(32, '0');
  return std::u16string(hex.begin(), hex.end());
}

bool FilesHaveSameMd5(const std::u16string& a, const std::u16string& b) {
  std::string ha, hb;
  // Compares through FileDigest and not Md5HexOfFile, whose zeros would make two unreadable files
  // look equal.
  return FileDigest(a, ha) && FileDigest(b, hb) && ha == hb;
}

}  // namespace sarnovel
