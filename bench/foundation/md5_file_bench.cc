// Digests one file with Md5HexOfFile and prints the digest and the throughput in MB/s.
//   bench_foundation_md5_file FILE [REPEAT]
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/foundation/formats/digest_text.h"
#include "platform/text/utf.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [REPEAT]\n", argv[0]);
    return 2;
  }
  struct stat st;
  // Fetches the size for the throughput and ends a run on a missing file before any hashing.
  if (::stat(argv[1], &st) != 0) return 2;
  const int repeat = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::u16string path = sarnovel::platform::Utf8ToUtf16Lossless(argv[1]);
  double best = 0;
  std::u16string hex;
  for (int i = 0; i < repeat; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    hex = sarnovel::Md5HexOfFile(path);
    const std::chrono::duration<double> s = std::chrono::steady_clock::now() - t0;
    // Decimal megabytes: 500,000,000 bytes in 0.25 s give 500 / 0.25 = 2,000 MB/s.
    const double mbs = static_cast<double>(st.st_size) / 1e6 / s.count();
    // The fastest round is kept, so a first round that has to read from disk does not lower the
    // result when later ones find the file cached.
    if (mbs > best) best = mbs;
  }
  std::printf("%s Md5HexOfFile %.1f MB/s\n", sarnovel::platform::Utf16ToUtf8Lossless(hex).c_str(), best);
  return 0;
}
