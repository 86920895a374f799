// Test support for the image-size bound: PNG files of any declared size made without a
// compressor, and the largest single allocation a piece of code makes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace SOUI::testing {

inline uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// An 8-bit RGB PNG of width × height declared; the first `rows` rows (all black) are stored
// in uncompressed deflate blocks. With rows == height the file is complete and valid; with
// fewer it ends after them, as a download cut short does.
inline std::string MakePng(uint32_t width, uint32_t height, uint32_t rows) {
  auto chunk = [](const std::string& type, const std::string& data) {
    return Be32(static_cast<uint32_t>(data.size())) + type + data + Be32(Crc32(type + data));
  };
  std::string png = "\x89PNG\r\n\x1a\n";
  png += chunk("IHDR", Be32(width) + Be32(height) + std::string("\x08\x02\x00\x00\x00", 5));
  const std::string row(1 + static_cast<size_t>(width) * 3, '\0');  // filter byte 0, black
  std::string raw;
  for (uint32_t r = 0; r < rows; ++r) raw += row;
  std::string z = "\x78\x01";
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    const bool last = at + n >= raw.size() && rows == height;
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, at, n);
    if (raw.empty()) break;
  }
  if (rows == height) {
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
      a = (a + c) % 65521;
      b = (b + a) % 65521;
    }
    z += Be32((b << 16) | a);
  }
  png += chunk("IDAT", z);
  if (rows == height) png += chunk("IEND", "");
  return png;
}

namespace detail {
inline std::atomic<bool> g_watching{false};
inline std::atomic<size_t> g_largest{0};
inline void OnMalloc(const volatile void*, size_t size) {
  if (!g_watching.load(std::memory_order_relaxed)) return;
  size_t seen = g_largest.load(std::memory_order_relaxed);
  while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}
inline void OnFree(const volatile void*) {}
}  // namespace detail

// The size of the largest single allocation `work` made on any thread, through the
// sanitizer's allocator hooks; nullopt in a build without a sanitizer allocator.
inline std::optional<size_t> LargestAllocationDuring(const std::function<void()>& work) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(&detail::OnMalloc, &detail::OnFree) != 0;
  if (installed) {
    detail::g_largest.store(0);
    detail::g_watching.store(true);
    work();
    detail::g_watching.store(false);
    return detail::g_largest.load();
  }
#endif
  work();
  return std::nullopt;
}

}  // namespace SOUI::testing
