/*
 * Computes the 32-bit xxHash of a buffer in one call or of data arriving in pieces, and writes the
 * result as hex text. Both ways run the same steps: four lanes take whole 16-byte stripes, the
 * lanes are merged, and the total length and leftover bytes are mixed in at the end. However the
 * input is cut into pieces, the stream gives the digest of the one-shot call.
 */
#include "engine/src/hash/xxh32.h"

#include <algorithm>
#include <cstring>

namespace sarnovel::hash {
namespace {

constexpr uint32_t kPrime1 = 0x9E3779B1u;
constexpr uint32_t kPrime2 = 0x85EBCA77u;
constexpr uint32_t kPrime3 = 0xC2B2AE3Du;
constexpr uint32_t kPrime4 = 0x27D4EB2Fu;
constexpr uint32_t kPrime5 = 0x165667B1u;

inline uint32_t Rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

inline uint32_t Read32(const unsigned char* p) {
  // Input words are little-endian whatever the host; the compiler folds this into one load.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline uint32_t Round(uint32_t acc, uint32_t input) {
  acc += input * kPrime2;
  acc = Rotl(acc, 13);
  return acc * kPrime1;
}

inline void InitLanes(uint32_t* lanes, uint32_t seed) {
  lanes[0] = seed + kPrime1 + kPrime2;
  lanes[1] = seed + kPrime2;
  lanes[2] = seed;
  lanes[3] = seed - kPrime1;
}

// Consumes whole 16-byte stripes; returns the bytes consumed.
inline std::size_t ConsumeStripes(uint32_t* lanes, const unsigned char* p, std::size_t length) {
  uint32_t v1 = lanes[0], v2 = lanes[1], v3 = lanes[2], v4 = lanes[3];
  const unsigned char* const start = p;
  // Rounds down to whole stripes: of 37 bytes, 32 are consumed and 5 are left to the caller. Below
  // 16 nothing is read and the lanes stay as they were.
  const unsigned char* const limit = p + (length & ~static_cast<std::size_t>(15));
  while (p < limit) {
    v1 = Round(v1, Read32(p));
    v2 = Round(v2, Read32(p + 4));
    v3 = Round(v3, Read32(p + 8));
    v4 = Round(v4, Read32(p + 12));
    // Keeps the lanes in general registers: without SSE4.1 a vectorised 32-bit multiply is
    // emulated and runs several times slower than the scalar rounds.
    asm("" : "+r"(v1), "+r"(v2), "+r"(v3), "+r"(v4));
    p += 16;
  }
  lanes[0] = v1, lanes[1] = v2, lanes[2] = v3, lanes[3] = v4;
  return static_cast<std::size_t>(p - start);
}

// Takes the tail as words first, then single bytes: 7 left over make one word and three bytes. The
// length enters modulo 2^32.
uint32_t Finish(uint32_t h, uint64_t total, const unsigned char* rest, std::size_t rest_size) {
  h += static_cast<uint32_t>(total);
  while (rest_size >= 4) {
    h += Read32(rest) * kPrime3;
    h = Rotl(h, 17) * kPrime4;
    rest += 4;
    rest_size -= 4;
  }
  while (rest_size > 0) {
    h += static_cast<uint32_t>(*rest) * kPrime5;
    h = Rotl(h, 11) * kPrime1;
    ++rest;
    --rest_size;
  }
  h ^= h >> 15;
  h *= kPrime2;
  h ^= h >> 13;
  h *= kPrime3;
  h ^= h >> 16;
  return h;
}

inline uint32_t MergeLanes(const uint32_t* lanes) {
  return Rotl(lanes[0], 1) + Rotl(lanes[1], 7) + Rotl(lanes[2], 12) + Rotl(lanes[3], 18);
}

}  // namespace

uint32_t Xxh32(const void* data, uint64_t length, uint32_t seed) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint32_t h;
  std::size_t used = 0;
  if (length >= 16) {
    uint32_t lanes[4];
    InitLanes(lanes, seed);
    used = ConsumeStripes(lanes, p, static_cast<std::size_t>(length));
    h = MergeLanes(lanes);
  } else {
    h = seed + kPrime5;
  }
  // A null pointer is passed on without arithmetic, which allows empty input with no buffer.
  return Finish(h, length, p == nullptr ? p : p + used, static_cast<std::size_t>(length) - used);
}

// Writes the low byte first, so 0x12345678 becomes "78563412". `out` needs room for nine
// characters, the terminator included.
void FormatHash32Hex(uint32_t value, char* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 4; ++i) {
    const unsigned byte = (value >> (8 * i)) & 0xFFu;
    out[2 * i] = kDigits[byte >> 4];
    out[2 * i + 1] = kDigits[byte & 0xFu];
  }
  out[8] = '\0';
}

std::string Hash32Text(uint32_t value) {
  char text[kHashTextLength + 1];
  FormatHash32Hex(value, text);
  return std::string(text, kHashTextLength);
}

Xxh32Stream::Xxh32Stream(uint32_t seed) : seed_(seed) { InitLanes(lanes_, seed); }

void Xxh32Stream::Update(const void* data, std::size_t length) {
  if (length == 0) return;
  const auto* p = static_cast<const unsigned char*>(data);
  total_ += length;
  // Bytes left from earlier calls must complete their stripe before new input is read directly.
  // With 10 carried and 20 arriving, 6 fill the stripe and the other 14 become the new carry.
  if (carry_size_ > 0) {
    const std::size_t take = std::min<std::size_t>(16 - carry_size_, length);
    std::memcpy(carry_ + carry_size_, p, take);
    carry_size_ += take;
    p += take;
    length -= take;
    if (carry_size_ < 16) return;
    ConsumeStripes(lanes_, carry_, 16);
    striped_ = true;
    carry_size_ = 0;
  }
  const std::size_t used = ConsumeStripes(lanes_, p, length);
  if (used > 0) striped_ = true;
  carry_size_ = length - used;
  if (carry_size_ > 0) std::memcpy(carry_, p + used, carry_size_);
}

// Changes no state, so more data may be added afterwards. Under 16 bytes in total no stripe was
// consumed, and the seed replaces the lanes just as in the one-shot call.
uint32_t Xxh32Stream::Digest() const {
  const uint32_t h = striped_ ? MergeLanes(lanes_) : seed_ + kPrime5;
  return Finish(h, total_, carry_, carry_size_);
}

}  // namespace sarnovel::hash
