// Builds small animated GIFs for tests: solid frames of palette colours with their delays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SOUI::testing {

struct GifFrame {
  int color;     // palette index 0..3
  int delay_cs;  // hundredths of a second
};

// A w × h GIF89a looping forever over `frames`, palette of four RGB colours.
inline std::string MakeGif(int w, int h, const uint32_t (&palette)[4], const std::vector<GifFrame>& frames) {
  std::string g = "GIF89a";
  auto u16 = [&g](int v) {
    g += static_cast<char>(v & 0xFF);
    g += static_cast<char>((v >> 8) & 0xFF);
  };
  u16(w);
  u16(h);
  g += static_cast<char>(0x81);  // global table of 4 entries
  g += '\0';
  g += '\0';
  for (uint32_t c : palette) {
    g += static_cast<char>((c >> 16) & 0xFF);
    g += static_cast<char>((c >> 8) & 0xFF);
    g += static_cast<char>(c & 0xFF);
  }
  g += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  for (const GifFrame& f : frames) {
    g += std::string("\x21\xF9\x04\x00", 4);
    u16(f.delay_cs);
    g += std::string("\x00\x00", 2);
    g += '\x2C';
    u16(0);
    u16(0);
    u16(w);
    u16(h);
    g += '\0';
    g += '\x02';  // LZW minimum code size
    // Three-bit codes: a clear before every two literals keeps the table from growing.
    std::string data;
    uint32_t acc = 0;
    int bits = 0;
    auto code = [&](int c) {
      acc |= static_cast<uint32_t>(c) << bits;
      bits += 3;
      while (bits >= 8) {
        data += static_cast<char>(acc & 0xFF);
        acc >>= 8;
        bits -= 8;
      }
    };
    for (int i = 0; i < w * h; ++i) {
      if (i % 2 == 0) code(4);
      code(f.color);
    }
    code(5);
    if (bits > 0) data += static_cast<char>(acc & 0xFF);
    for (size_t i = 0; i < data.size(); i += 255) {
      const std::string chunk = data.substr(i, 255);
      g += static_cast<char>(chunk.size());
      g += chunk;
    }
    g += '\0';
  }
  g += '\x3B';
  return g;
}

}  // namespace SOUI::testing
