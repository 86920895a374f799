// MD5 (RFC 1321) in the reference implementation's shape: a context with init, update and
// final steps, plus digests of a buffer, a text and a file and their hexadecimal digits.
// Everything runs on caller-owned memory; nothing keeps state.
#pragma once

#include <cstdint>

namespace sarnovel {

struct Md5Context {
  uint32_t state[4];
  uint32_t count[2];  // bits processed, low word first
  unsigned char buffer[64];
};

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const unsigned char* bytes, uint32_t count);
// Writes the 16-byte digest, then zeroes the whole context.
void Md5Final(unsigned char digest[16], Md5Context* context);
void Md5Transform(uint32_t state[4], const unsigned char block[64]);

void Md5OfBuffer(const unsigned char* bytes, int32_t count, unsigned char digest[16]);
void Md5OfText(const char* text);
// The digest of a regular file's bytes. When the file cannot be opened, is no regular file or a
// read fails, the digest out is left exactly as it was and the result is false.
bool Md5OfFile(const char16_t* path, unsigned char digest[16]);
// 32 digits and a terminator into a 260-byte buffer, which is zeroed first.
void Md5DigestToHex(const unsigned char digest[16], char text[260], bool lower_case);
void Md5SelfTest();

}  // namespace sarnovel
