// MD5 digests written as 32 hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>

namespace sarnovel {

std::string Md5Hex(const void* bytes, int32_t count, bool lower_case);
// Over the bytes before the terminator.
std::string Md5HexOfText(const char* text, bool lower_case);
// Over the text's OEM code-page bytes.
std::u16string Md5HexOfWideText(const char16_t* text, bool lower_case);
// Lower case. A file that cannot be opened or read to its end gives 32 zeros.
std::u16string Md5HexOfFile(const std::u16string& path);
// True when both files can be read completely and their digests agree.
bool FilesHaveSameMd5(const std::u16string& a, const std::u16string& b);

}  // namespace sarnovel
