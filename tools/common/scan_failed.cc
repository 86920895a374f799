#include "tools/common/scan_failed.h"

#include <optional>

#include "platform/os/open_file_limit.h"

namespace sarnovel::tools {
namespace {

void SayFailed(std::FILE* err, const char* tool, const char* what, unsigned result) {
  if (const std::optional<long> limit = platform::LowOpenFileLimit()) {
    std::fprintf(err, "%s: the %s failed (result %u); the limit of open files, %ld, may be too low (ulimit -n)\n", tool,
                 what, result, *limit);
  } else {
    std::fprintf(err, "%s: the %s failed (result %u)\n", tool, what, result);
  }
}

}  // namespace

void SayScanFailed(std::FILE* err, const char* tool, unsigned result) { SayFailed(err, tool, "scan", result); }

void SayCleanFailed(std::FILE* err, const char* tool, unsigned result) { SayFailed(err, tool, "clean", result); }

}  // namespace sarnovel::tools
