// sncli: runs one product scan through the engine's C interface and prints the final
// progress, every report row and the performance record. Exit codes: tools/common/exit_codes.h.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/file_time.h"
#include "platform/os/open_file_limit.h"
#include "platform/os/standard_descriptors.h"
#include "platform/text/utf.h"
#include "sarnovel_core.h"
#include "tools/common/engine_protection.h"
#include "tools/common/exit_codes.h"
#include "tools/common/interrupt.h"
#include "tools/common/printable.h"
#include "tools/common/root_check.h"
#include "tools/common/scan_failed.h"
#include "tools/sncli/clean.h"
#include "tools/sncli/options.h"
#include "tools/sncli/print.h"

using namespace sarnovel;

namespace {

std::u16string Wide(const std::string& bytes) { return platform::Utf8ToUtf16Lossless(bytes); }

// The first call passes no buffer and learns the size, the second fetches the text. Any other
// answer gives an empty string.
std::string CurrentPath(sn_product_scan* scan) {
  uint64_t needed = 0;
  if (sn_product_scan_current_path(scan, nullptr, 0, &needed) != SN_BUFFER_TOO_SMALL || needed == 0) return {};
  std::u16string text(needed, u'\0');
  if (sn_product_scan_current_path(scan, text.data(), needed, &needed) != SN_OK) return {};
  // Cuts at the first NUL, so the terminator counted in the buffer does not end up in the path.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return platform::Utf16ToUtf8Lossless(text);
}

// Maps the scan's result to an exit code and prints the matching message. A cancelled scan counts
// as interrupted only if an interrupt was caught; a successful one is still partial when a root
// was dropped.
int ScanExit(sn_status result, bool roots_dropped, const std::optional<platform::DescriptorRoom>& at_start) {
  if (result == SN_CANCELLED && tools::Interrupted()) {
    tools::SayInterrupted(stderr, "sncli");
    return tools::kExitInterrupted;
  }
  if (result == SN_OK) return roots_dropped ? tools::kExitPartial : tools::kExitDone;
  tools::SayScanFailed(stderr, "sncli", result, at_start);
  return result == SN_INVALID_ARGUMENT ? tools::kExitUsage : tools::kExitPartial;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before anything opens a file: with descriptor 1 closed, the next file opened could get
  // that number and receive the printed rows.
  if (!platform::OpenClosedStandardDescriptors()) return tools::kExitPartial;
  // Raised before ShortOfDescriptors is asked below, so its answer reflects the new limit.
  platform::RaiseOpenFileLimit();
  tools::CatchInterrupts();
  tools::Options options;
  std::string error;
  if (!tools::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    std::fprintf(stderr, "sncli: %s\n%s", error.c_str(), tools::Usage());
    return tools::kExitUsage;
  }
  if (options.help) {
    std::fputs(tools::Usage(), stdout);
    return tools::kExitDone;
  }
  if (options.home.empty()) {
    const char* home = std::getenv("HOME");
    options.home = home != nullptr ? home : "/";
  }
  if (options.rules.empty()) options.rules = tools::DefaultRulesFile();

  // The scan's start, its roots' check included: few free then, its failure names the limit.
  const std::optional<platform::DescriptorRoom> at_start = platform::ShortOfDescriptors();
  bool roots_dropped = false;
  tools::CheckedRoots checked;
  // Junk mode works from the rules file, the other modes from roots. ParseOptions has refused
  // folders in junk mode, so its request carries no roots.
  if (options.mode == SN_MODE_JUNK) {
    if (options.rules.empty()) {
      std::fprintf(stderr, "sncli: %s\n", tools::kNoOwnFolderForRules);
      return tools::kExitUsage;
    }
    // Checked before a scan handle exists, so a bad rules file ends as a usage error with its own
    // message.
    const std::string problem = tools::ReadableFileProblem(options.rules);
    if (!problem.empty()) {
      std::fprintf(stderr, "sncli: rules file %s: %s\n", tools::Printable(options.rules).c_str(), problem.c_str());
      return tools::kExitUsage;
    }
  } else {
    if (options.roots.empty()) options.roots.push_back(options.home);
    checked = tools::CheckScanRoots("sncli", options.roots, stderr);
    // Tested before the empty list below: running out of descriptors is a partial run, not bad
    // usage.
    if (checked.short_of_descriptors) {
      tools::SayRootsShortOfDescriptors(stderr, "sncli", at_start);
      return tools::kExitPartial;
    }
    if (checked.kept.empty()) return tools::kExitUsage;
    if (options.protect)
      tools::SayProtectedRoots("sncli", checked, tools::EngineProtection(options.system_root, options.home), stderr);
    // Where the kernel resolves them, as the check found them: a link followed by ".." leads
    // elsewhere than its text.
    options.roots = checked.resolved;
    roots_dropped = checked.dropped;
  }

  // The request holds bare pointers into these strings, so they must live until the scan call
  // returns. All roots are converted before the first pointer is taken, because a growing vector
  // moves its strings, and a short string's characters move with it.
  std::vector<std::u16string> roots;
  for (const auto& root : options.roots) roots.push_back(Wide(root));
  std::vector<const char16_t*> root_ptrs;
  for (const auto& root : roots) root_ptrs.push_back(root.c_str());
  const std::u16string home = Wide(options.home);
  const std::u16string system_root = Wide(options.system_root);
  const std::u16string rules = Wide(options.rules);

  sn_product_scan_request request{};
  request.struct_size = sizeof request;
  request.mode = options.mode;
  request.roots = root_ptrs.empty() ? nullptr : root_ptrs.data();
  request.root_count = root_ptrs.size();
  request.user_home = home.c_str();
  request.system_root = system_root.c_str();
  request.protect = options.protect ? 1 : 0;
  request.rules_path = rules.c_str();

  sn_product_scan* scan = nullptr;
  if (sn_product_scan_create(&scan) != SN_OK) {
    std::fprintf(stderr, "sncli: cannot create a scan handle\n");
    return tools::kExitPartial;
  }
  const sn_status result =
      tools::RunCancellable([&] { return sn_product_scan_start(scan, &request); }, scan, sn_product_scan_cancel);
  // The rows' times are local at this offset; a clean after a change of zone or season compares at it.
  const int64_t scan_offset_ticks = platform::CurrentLocalOffsetTicks();
  sn_product_scan_progress progress{};
  // Progress, rows and performance are asked for after a failed or cancelled scan as well, to show
  // how far it came.
  sn_product_scan_poll(scan, &progress);
  tools::PrintProgress(stdout, result, progress);
  if (!tools::PrintRows(stdout, scan)) std::fprintf(stderr, "sncli: a report row could not be read\n");
  sn_scan_performance performance{};
  performance.struct_size = sizeof performance;
  if (sn_product_scan_get_performance(scan, &performance) == SN_OK) tools::PrintPerformance(stdout, performance);
  // Flushed before the messages below and before a pause, so a reader on a pipe has the whole
  // report while the program waits for the gate file.
  std::fflush(stdout);

  // A root that changed after its check contributed nothing; the scan leaves it as the current path.
  if (tools::SayChangedRoot(stderr, "sncli", CurrentPath(scan), checked)) roots_dropped = true;
  // Must follow the check for changed roots, which can still set `roots_dropped`.
  int exit_code = ScanExit(result, roots_dropped, at_start);
  // A dropped root does not prevent the clean, but a failed, cancelled or interrupted scan does.
  if (!options.clean_rows.empty() && result == SN_OK && !tools::Interrupted()) {
    std::vector<uint64_t> ids;
    if (!tools::ChooseRows(scan, options.clean_rows, &ids, &error)) {
      std::fprintf(stderr, "sncli: %s\n", error.c_str());
      // Replaces the scan's code, so a selection that cannot be used ends as bad usage even after
      // a partial scan.
      exit_code = tools::kExitUsage;
    } else if (ids.empty()) {
      // Not an error: the scan's exit code stands.
      std::fputs("sncli: nothing to clean: no row is selected\n", stderr);
    } else if (!options.pause_before_clean.empty() && !tools::WaitForFile(options.pause_before_clean)) {
      std::fprintf(stderr, "sncli: %s never appeared; nothing was cleaned\n",
                   tools::Printable(options.pause_before_clean).c_str());
      // WaitForFile returns false for both an interrupt and a timeout, so the interrupt is asked
      // for again to tell them apart.
      exit_code = tools::Interrupted() ? tools::kExitInterrupted : tools::kExitPartial;
    } else {
      // The higher code wins: by the codes in Usage, a scan that ended with 3 and a clean that
      // ended with 0 give 3.
      exit_code = std::max(exit_code, tools::RunClean(stdout, stderr, scan, ids, scan_offset_ticks));
    }
  }
  // Kept until here because choosing and cleaning both work on the report in this handle.
  sn_product_scan_destroy(scan);
  return exit_code;
}
