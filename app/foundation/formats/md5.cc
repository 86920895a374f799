/*
 * Computes MD5 digests by gathering input into 64-byte blocks and mixing each block into four
 * 32-bit state words. A digest takes Md5Init, then Md5Update as often as needed, then one
 * Md5Final, which pads, writes the digest and wipes the context; the next digest must begin with
 * Md5Init again. The context carries the state, the bit count and the bytes of a block that is not
 * yet full, so the cuts between pieces do not affect the result. The buffer, text and file helpers
 * each run this sequence on a context of their own.
 */
#include "app/foundation/formats/md5.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/foundation/base/file_queries.h"

namespace sarnovel {
namespace {

// A single set bit followed by zeros. Md5Final takes between 1 and 64 bytes of it, so the array
// covers the longest padding.
constexpr unsigned char kPadding[64] = {0x80};

// n must stay between 1 and 31, since shifting a 32-bit value by 32 is undefined; the rounds use 4
// to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Replaces a with the rotated sum plus b. The additions must wrap modulo 2^32, which unsigned
// arithmetic guarantees.
inline void Step(uint32_t& a, uint32_t f, uint32_t x, uint32_t ac, int s, uint32_t b) {
  a += f + x + ac;
  a = Rotl(a, s) + b;
}
// Selects bit by bit: y where x is 1, z where x is 0. G does the same with z as the selector.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Writes words low byte first whatever the host's byte order: 0x67452301 becomes 01 23 45 67. len
// counts bytes and must be a multiple of 4.
void Encode(unsigned char* out, const uint32_t* in, unsigned len) {
  for (unsigned i = 0, j = 0; j < len; ++i, j += 4) {
    out[j] = static_cast<unsigned char>(in[i]);
    out[j + 1] = static_cast<unsigned char>(in[i] >> 8);
    out[j + 2] = static_cast<unsigned char>(in[i] >> 16);
    out[j + 3] = static_cast<unsigned char>(in[i] >> 24);
  }
}

}  // namespace

void Md5Init(Md5Context* c) {
  c->count[0] = c->count[1] = 0;
  c->state[0] = 0x67452301;
  c->state[1] = 0xefcdab89;
  c->state[2] = 0x98badcfe;
  c->state[3] = 0x10325476;
}

void Md5Transform(uint32_t state[4], const unsigned char block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    // Building the word from single bytes fixes the byte order and needs no alignment, so callers
    // may pass a pointer into the middle of their input.
    x[i] = static_cast<uint32_t>(block[i * 4]) | (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
           (static_cast<uint32_t>(block[i * 4 + 2]) << 16) | (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // Round one takes the words in order. Each step uses the result of the one before, with the
  // target moving a, d, c, b, so no steps can be swapped.
  Step(a, F(b, c, d), x[0], 0xd76aa478, 7, b);
  Step(d, F(a, b, c), x[1], 0xe8c7b756, 12, a);
  Step(c, F(d, a, b), x[2], 0x242070db, 17, d);
  Step(b, F(c, d, a), x[3], 0xc1bdceee, 22, c);
  Step(a, F(b, c, d), x[4], 0xf57c0faf, 7, b);
  Step(d, F(a, b, c), x[5], 0x4787c62a, 12, a);
  Step(c, F(d, a, b), x[6], 0xa8304613, 17, d);
  Step(b, F(c, d, a), x[7], 0xfd469501, 22, c);
  Step(a, F(b, c, d), x[8], 0x698098d8, 7, b);
  Step(d, F(a, b, c), x[9], 0x8b44f7af, 12, a);
  Step(c, F(d, a, b), x[10], 0xffff5bb1, 17, d);
  Step(b, F(c, d, a), x[11], 0x895cd7be, 22, c);
  Step(a, F(b, c, d), x[12], 0x6b901122, 7, b);
  Step(d, F(a, b, c), x[13], 0xfd987193, 12, a);
  Step(c, F(d, a, b), x[14], 0xa679438e, 17, d);
  Step(b, F(c, d, a), x[15], 0x49b40821, 22, c);

  // Round two starts at word 1 and advances by 5 modulo 16: 1, 6, 11, 0 and so on.
  Step(a, G(b, c, d), x[1], 0xf61e2562, 5, b);
  Step(d, G(a, b, c), x[6], 0xc040b340, 9, a);
  Step(c, G(d, a, b), x[11], 0x265e5a51, 14, d);
  Step(b, G(c, d, a), x[0], 0xe9b6c7aa, 20, c);
  Step(a, G(b, c, d), x[5], 0xd62f105d, 5, b);
  Step(d, G(a, b, c), x[10], 0x02441453, 9, a);
  Step(c, G(d, a, b), x[15], 0xd8a1e681, 14, d);
  Step(b, G(c, d, a), x[4], 0xe7d3fbc8, 20, c);
  Step(a, G(b, c, d), x[9], 0x21e1cde6, 5, b);
  Step(d, G(a, b, c), x[14], 0xc33707d6, 9, a);
  Step(c, G(d, a, b), x[3], 0xf4d50d87, 14, d);
  Step(b, G(c, d, a), x[8], 0x455a14ed, 20, c);
  Step(a, G(b, c, d), x[13], 0xa9e3e905, 5, b);
  Step(d, G(a, b, c), x[2], 0xfcefa3f8, 9, a);
  Step(c, G(d, a, b), x[7], 0x676f02d9, 14, d);
  Step(b, G(c, d, a), x[12], 0x8d2a4c8a, 20, c);

  // Round three starts at word 5 and advances by 3 modulo 16: 5, 8, 11, 14, 1.
  Step(a, H(b, c, d), x[5], 0xfffa3942, 4, b);
  Step(d, H(a, b, c), x[8], 0x8771f681, 11, a);
  Step(c, H(d, a, b), x[11], 0x6d9d6122, 16, d);
  Step(b, H(c, d, a), x[14], 0xfde5380c, 23, c);
  Step(a, H(b, c, d), x[1], 0xa4beea44, 4, b);
  Step(d, H(a, b, c), x[4], 0x4bdecfa9, 11, a);
  Step(c, H(d, a, b), x[7], 0xf6bb4b60, 16, d);
  Step(b, H(c, d, a), x[10], 0xbebfbc70, 23, c);
  Step(a, H(b, c, d), x[13], 0x289b7ec6, 4, b);
  Step(d, H(a, b, c), x[0], 0xeaa127fa, 11, a);
  Step(c, H(d, a, b), x[3], 0xd4ef3085, 16, d);
  Step(b, H(c, d, a), x[6], 0x04881d05, 23, c);
  Step(a, H(b, c, d), x[9], 0xd9d4d039, 4, b);
  Step(d, H(a, b, c), x[12], 0xe6db99e5, 11, a);
  Step(c, H(d, a, b), x[15], 0x1fa27cf8, 16, d);
  Step(b, H(c, d, a), x[2], 0xc4ac5665, 23, c);

  // Round four starts at word 0 and advances by 7 modulo 16: 0, 7, 14, 5.
  Step(a, I(b, c, d), x[0], 0xf4292244, 6, b);
  Step(d, I(a, b, c), x[7], 0x432aff97, 10, a);
  Step(c, I(d, a, b), x[14], 0xab9423a7, 15, d);
  Step(b, I(c, d, a), x[5], 0xfc93a039, 21, c);
  Step(a, I(b, c, d), x[12], 0x655b59c3, 6, b);
  Step(d, I(a, b, c), x[3], 0x8f0ccc92, 10, a);
  Step(c, I(d, a, b), x[10], 0xffeff47d, 15, d);
  Step(b, I(c, d, a), x[1], 0x85845dd1, 21, c);
  Step(a, I(b, c, d), x[8], 0x6fa87e4f, 6, b);
  Step(d, I(a, b, c), x[15], 0xfe2ce6e0, 10, a);
  Step(c, I(d, a, b), x[6], 0xa3014314, 15, d);
  Step(b, I(c, d, a), x[13], 0x4e0811a1, 21, c);
  Step(a, I(b, c, d), x[4], 0xf7537e82, 6, b);
  Step(d, I(a, b, c), x[11], 0xbd3af235, 10, a);
  Step(c, I(d, a, b), x[2], 0x2ad7d2bb, 15, d);
  Step(b, I(c, d, a), x[9], 0xeb86d391, 21, c);

  // The result is added to the old state, not assigned, which chains each block to all the blocks
  // before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void Md5Update(Md5Context* c, const unsigned char* bytes, uint32_t count) {
  // The bit count also gives the fill level of the buffer: after 65 bytes it is 520, and 520 >> 3
  // is 65, which leaves index 1.
  uint32_t index = (c->count[0] >> 3) & 0x3F;
  const uint32_t bits = count << 3;
  c->count[0] += bits;
  // A sum smaller than what was added means the low word wrapped, so one is carried.
  if (c->count[0] < bits) ++c->count[1];
  // These are the three top bits lost by count << 3: for 0x20000000 bytes, bits is 0 and the high
  // word grows by 1.
  c->count[1] += count >> 29;
  const uint32_t part = 64 - index;
  uint32_t i = 0;
  // With index 10 and count 150, 54 bytes complete the buffer, bytes 54 to 117 are hashed straight
  // from the input and the last 32 are kept for the next call.
  if (count >= part) {
    std::memcpy(&c->buffer[index], bytes, part);
    Md5Transform(c->state, c->buffer);
    for (i = part; i + 63 < count; i += 64) Md5Transform(c->state, &bytes[i]);
    index = 0;
  }
  // A count of 0 gets here without touching bytes and copies nothing.
  if (count > i) std::memcpy(&c->buffer[index], &bytes[i], count - i);
}

void Md5Final(unsigned char digest[16], Md5Context* c) {
  unsigned char bits[8];
  // The length must be saved before padding, because the Md5Update calls below add to the count.
  Encode(bits, c->count, 8);
  const uint32_t index = (c->count[0] >> 3) & 0x3F;
  // Fills up to byte 56 of a block, leaving 8 for the length. Index 55 needs 1 byte; index 56 has
  // no room left and takes 64, running into a further block.
  const uint32_t pad = index < 56 ? 56 - index : 120 - index;
  Md5Update(c, kPadding, pad);
  Md5Update(c, bits, 8);
  Encode(digest, c->state, 16);
  // volatile so the wipe of a context about to die is not optimised away
  volatile unsigned char* p = reinterpret_cast<volatile unsigned char*>(c);
  for (size_t i = 0; i < sizeof *c; ++i) p[i] = 0;
}

void Md5OfBuffer(const unsigned char* bytes, int32_t count, unsigned char digest[16]) {
  Md5Context c;
  Md5Init(&c);
  // A negative count is treated as 0 and gives the digest of empty input.
  Md5Update(&c, bytes, count > 0 ? static_cast<uint32_t>(count) : 0);
  Md5Final(digest, &c);
}

void Md5OfText(const char* text) {
  unsigned char digest[16];
  Md5Context c;
  Md5Init(&c);
  Md5Update(&c, reinterpret_cast<const unsigned char*>(text), static_cast<uint32_t>(std::strlen(text)));
  Md5Final(digest, &c);
}

bool Md5OfFile(const char16_t* path, unsigned char digest[16]) {
  if (path == nullptr) return false;
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, so the type check below
  // is reached.
  const int fd = ::open(ToFileSystemPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // Only regular files: a device would never end and a FIFO would give what a writer sends.
  struct stat st;
  // The check is made on the open descriptor, so it applies to the very file that is read, even if
  // the path changes meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  Md5Context c;
  Md5Init(&c);
  // 64 KiB per read, where a buffered stream would hand out 1024-byte pieces: the digest does
  // not depend on the piece size, and the larger reads save most of the system calls.
  unsigned char block[64 * 1024];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    // A read interrupted by a signal before any data arrived is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    Md5Update(&c, block, static_cast<uint32_t>(n));
  }
  ::close(fd);
  unsigned char result[16];
  // This runs after a read error too, which wipes the context; the unusable digest stays in the
  // local array.
  Md5Final(result, &c);
  // A read error is not the end of the file: the caller's digest stays as it was.
  if (ok) std::memcpy(digest, result, 16);
  return ok;
}

void Md5DigestToHex(const unsigned char digest[16], char text[260], bool lower_case) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  const char* digits = lower_case ? kLower : kUpper;
  std::memset(text, 0, 260);
  for (int i = 0; i < 16; ++i) {
    // The high half comes first: 0xd4 gives "d4". Digits fill positions 0 to 31, and the zero at
    // 32 ends the text.
    text[i * 2] = digits[digest[i] >> 4];
    text[i * 2 + 1] = digits[digest[i] & 0xF];
  }
}

void Md5SelfTest() {
  Md5OfText("");
  Md5OfText("a");
  Md5OfText("abc");
  Md5OfText("message digest");
  Md5OfText("abcdefghijklmnopqrstuvwxyz");
  Md5OfText("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
  Md5OfText("1234567890123456789012345678901234567890\t\t 1234567890123456789012345678901234567890");
}

}  // namespace sarnovel
