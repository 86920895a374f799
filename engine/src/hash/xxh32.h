// XXH32, the published 32-bit xxHash, one-shot and streaming, and its hash text.
//
// The hash text spells the four bytes of the value least significant byte first, each byte high
// nibble first (0x12345678 -> "78563412"), so it is not the usual big-endian print of xxHash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sarnovel::hash {

inline constexpr std::size_t kHashTextLength = 8;

// One-shot XXH32 of `length` bytes; `data` may be null only when length is 0.
uint32_t Xxh32(const void* data, uint64_t length, uint32_t seed);

// Writes the 8 hash digits and a NUL into `out` (at least 9 bytes).
void FormatHash32Hex(uint32_t value, char* out);
std::string Hash32Text(uint32_t value);

// Streaming XXH32: Update any number of times, then Digest; equal to Xxh32 over the
// concatenation of the updates.
class Xxh32Stream {
 public:
  explicit Xxh32Stream(uint32_t seed = 0);
  void Update(const void* data, std::size_t length);
  uint32_t Digest() const;

 private:
  uint64_t total_ = 0;
  uint32_t lanes_[4];
  uint32_t seed_;
  unsigned char carry_[16];
  std::size_t carry_size_ = 0;
  bool striped_ = false;
};

}  // namespace sarnovel::hash
