#include "tools/common/scan_failed.h"

#include "platform/os/open_file_limit.h"

namespace sarnovel::tools {

namespace {
// Below this many open files a scan can run out of them; past it the scan fails for other reasons.
constexpr long kLowOpenFileLimit = 256;
}  // namespace

void SayScanFailed(std::FILE* err, const char* tool, unsigned result) {
  const long limit = platform::OpenFileLimit(kLowOpenFileLimit);
  if (limit < kLowOpenFileLimit) {
    std::fprintf(err, "%s: the scan failed (result %u); the limit of open files, %ld, may be too low (ulimit -n)\n",
                 tool, result, limit);
  } else {
    std::fprintf(err, "%s: the scan failed (result %u)\n", tool, result);
  }
}

}  // namespace sarnovel::tools
