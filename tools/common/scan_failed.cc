#include "tools/common/scan_failed.h"

#include <string>

namespace sarnovel::tools {
namespace {

void SayFailed(std::FILE* err, const char* tool, const std::string& what,
               const std::optional<platform::DescriptorRoom>& at_start) {
  if (at_start) {
    std::fprintf(err,
                 "%s: %s; %d of the limit of %ld open files were free at its start, which may be too few (ulimit -n)\n",
                 tool, what.c_str(), at_start->free, at_start->limit);
  } else {
    std::fprintf(err, "%s: %s\n", tool, what.c_str());
  }
}

std::string WithResult(const char* what, unsigned result) {
  return std::string(what) + " (result " + std::to_string(result) + ")";
}

}  // namespace

void SayScanFailed(std::FILE* err, const char* tool, unsigned result,
                   const std::optional<platform::DescriptorRoom>& at_start) {
  SayFailed(err, tool, WithResult("the scan failed", result), at_start);
}

void SayRootsShortOfDescriptors(std::FILE* err, const char* tool,
                                const std::optional<platform::DescriptorRoom>& at_start) {
  SayFailed(err, tool, "the scan failed", at_start);
}

void SayCleanFailed(std::FILE* err, const char* tool, unsigned result,
                    const std::optional<platform::DescriptorRoom>& at_start) {
  SayFailed(err, tool, WithResult("the clean failed", result), at_start);
}

}  // namespace sarnovel::tools
