#include "tools/common/scan_failed.h"

#include "platform/os/open_file_limit.h"

namespace sarnovel::tools {

void SayScanFailed(std::FILE* err, const char* tool, unsigned result) {
  if (const std::optional<long> limit = platform::LowOpenFileLimit()) {
    std::fprintf(err, "%s: the scan failed (result %u); the limit of open files, %ld, may be too low (ulimit -n)\n",
                 tool, result, *limit);
  } else {
    std::fprintf(err, "%s: the scan failed (result %u)\n", tool, result);
  }
}

}  // namespace sarnovel::tools
