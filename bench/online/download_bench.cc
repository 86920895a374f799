// bench_online_download URL OUT_FILE CA_FILE
// One GET through AsyncHttpClient on a CurlMultiLoop with a receiver writing OUT_FILE;
// prints "bytes seconds MB/s" on one line.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/online/async_http_client.h"

// Downloads one URL to a file and times it, handing each received chunk straight to write. The
// receiver and the completion callback capture locals of main by reference, and the loop's Run
// drives the transfer, so the results are read only after it returns. The exit status is 2 for
// wrong usage and 1 for any failure.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s URL OUT_FILE CA_FILE\n", argv[0]);
    return 2;
  }
  async_http_client::SetProcessCaFile(std::string(argv[3]));
  const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  uint64_t bytes = 0;
  bool write_failed = false;
  // Starts as a failure, so a run whose callback never fires is not taken for success.
  int code = -1;
  const auto start = std::chrono::steady_clock::now();
  try {
    async_http_client::CurlMultiLoop loop;
    auto client = std::make_shared<async_http_client::AsyncHttpClient>(&loop, argv[1]);
    client->Get([&](const char* data, size_t n) {
      // write may take less than it is given: if 600 of 1,000 bytes go out, the next pass sends
      // the other 400.
      for (size_t done = 0; done < n;) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w <= 0) {
          write_failed = true;
          return false;
        }
        done += static_cast<size_t>(w);
      }
      bytes += n;
      return true;
    });
    client->SetCallback([&](const std::shared_ptr<const async_http_client::AsyncHttpClient>&,
                            const async_http_client::Result& r) { code = r.code; });
    loop.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  if (code != 0 || write_failed) {
    std::fprintf(stderr, "download failed: code %d\n", code);
    return 1;
  }
  // Megabytes are decimal: 50,000,000 bytes in 2 seconds print as 25.0.
  std::printf("%llu %.3f %.1f\n", static_cast<unsigned long long>(bytes), seconds, bytes / seconds / 1e6);
  return 0;
}
