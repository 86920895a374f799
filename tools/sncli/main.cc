// sncli: runs one product scan through the engine's C interface and prints the final
// progress, every report row and the performance record. Exit code: the scan's status.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sys/user_folders.h"
#include "platform/text/path_text.h"
#include "platform/text/utf.h"
#include "sarnovel_core.h"
#include "tools/sncli/clean.h"
#include "tools/sncli/options.h"
#include "tools/sncli/print.h"

using namespace sarnovel;

namespace {

std::u16string Wide(const std::string& bytes) { return platform::Utf8ToUtf16Lossless(bytes); }

// The rules file ships in package/ beside the program.
std::string DefaultRulesPath() {
  const std::string folder = platform::ProgramFolder();
  return folder.empty() ? "package/junkfileconfig.xml" : platform::JoinPath(folder, "package/junkfileconfig.xml");
}

}  // namespace

int main(int argc, char** argv) {
  tools::Options options;
  std::string error;
  if (!tools::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    std::fprintf(stderr, "sncli: %s\n%s", error.c_str(), tools::Usage());
    return 64;
  }
  if (options.help) {
    std::fputs(tools::Usage(), stdout);
    return 0;
  }
  if (options.home.empty()) {
    const char* home = std::getenv("HOME");
    options.home = home != nullptr ? home : "/";
  }
  if (options.rules.empty()) options.rules = DefaultRulesPath();
  if (options.roots.empty() && options.mode != SN_MODE_JUNK) options.roots.push_back(options.home);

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
    return SN_FAILURE;
  }
  const sn_status result = sn_product_scan_start(scan, &request);
  sn_product_scan_progress progress{};
  sn_product_scan_poll(scan, &progress);
  tools::PrintProgress(stdout, result, progress);
  if (!tools::PrintRows(stdout, scan)) std::fprintf(stderr, "sncli: a report row could not be read\n");
  sn_scan_performance performance{};
  performance.struct_size = sizeof performance;
  if (sn_product_scan_get_performance(scan, &performance) == SN_OK) tools::PrintPerformance(stdout, performance);
  std::fflush(stdout);

  sn_status exit_status = result;
  if (!options.clean_rows.empty() && (result == SN_OK || result == SN_CANCELLED)) {
    std::vector<uint64_t> ids;
    if (!tools::ChooseRows(scan, options.clean_rows, &ids, &error)) {
      std::fprintf(stderr, "sncli: %s\n", error.c_str());
      exit_status = SN_INVALID_ARGUMENT;
    } else if (!options.pause_before_clean.empty() && !tools::WaitForFile(options.pause_before_clean)) {
      std::fprintf(stderr, "sncli: %s never appeared\n", options.pause_before_clean.c_str());
      exit_status = SN_CANCELLED;
    } else {
      exit_status = tools::RunClean(stdout, scan, ids);
    }
  }
  sn_product_scan_destroy(scan);
  return static_cast<int>(exit_status);
}
