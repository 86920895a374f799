// dump_catch_child segv|abort|none [TOTAL_TIMEOUT_MS]
// Registers the crash report uploader with the crash-catch module beside this program, then
// faults on a page without access (segv) or aborts. The report host and the facts come from
// config.ini. Exits 3 when the registration fails, 4 when it survives its fault.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/online/dump_catch_upload.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int total = argc > 2 ? std::atoi(argv[2]) : 0;
  const bool registered =
      total > 0 ? sarnovel::RegisterDumpCatchUpload(total, total) : sarnovel::RegisterDumpCatchUpload();
  if (!registered) return 3;
  const std::string mode = argv[1];
  if (mode == "segv") {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return 5;
    *static_cast<volatile int*>(page) = 1;
  } else if (mode == "abort") {
    std::abort();
  }
  return 4;
}
