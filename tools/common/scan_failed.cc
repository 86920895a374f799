/*
 * Writes the closing error lines of a failed scan or clean to the stream the caller passes. The
 * three failure messages go through SayFailed, which adds the descriptor count when it is given
 * one. SayChangedRoot stands apart: it compares the scan's last path with the roots from
 * CheckScanRoots and tells the caller whether it wrote anything.
 */
#include "tools/common/scan_failed.h"

#include <string>

#include "tools/common/printable.h"

namespace sarnovel::tools {
namespace {

void SayFailed(std::FILE* err, const char* tool, const std::string& what,
               const std::optional<platform::DescriptorRoom>& at_start) {
  if (at_start) {
    // The formats %d and %ld follow the types of `free` and `limit`, so they must change together.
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

bool SayChangedRoot(std::FILE* err, const char* tool, const std::string& current_path, const CheckedRoots& roots) {
  // Only an exact match counts: with root "/t/B", a scan that ended at "/t/B/file.bin" writes
  // nothing and returns false.
  for (size_t i = 0; i < roots.resolved.size() && i < roots.kept.size(); ++i) {
    if (roots.resolved[i] != current_path) continue;
    std::fprintf(err,
                 "%s: %s: changed after it was checked: no longer the folder %s, reached without a link; nothing in "
                 "it was scanned\n",
                 tool, Printable(roots.kept[i]).c_str(), Printable(roots.resolved[i]).c_str());
    return true;
  }
  return false;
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
