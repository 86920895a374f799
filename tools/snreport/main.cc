// snreport: runs one scan through the windowed program's scan session (worker, poller, UI
// hand-off), prints the progress the UI thread receives, then the report model built from the
// rows: the junk tree, the large-file list, or the duplicate groups.
//
//   snreport [--mode junk|large|dup] [--rules FILE] [--home DIR] [--sort size|name]
//            [--ascending] [--language CODE] [ROOT ...]
// Exit code: 0 when the scan completed, 1 when it did not, 64 for a bad command line.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "app/sessions/duplicate_report.h"
#include "app/sessions/junk_report.h"
#include "app/sessions/large_report.h"
#include "app/sessions/local_now_ticks.h"
#include "app/sessions/scan_session.h"
#include "app/sessions/ui_task_thread.h"
#include "platform/sys/user_folders.h"
#include "platform/text/path_text.h"
#include "platform/text/utf.h"

using namespace sarnovel;
using namespace sarnovel::sessions;

namespace {

constexpr char kUsage[] =
    "usage: snreport [--mode junk|large|dup] [--rules FILE] [--home DIR] [--sort size|name]\n"
    "                [--ascending] [--language CODE] [ROOT ...]\n";

std::u16string Wide(const std::string& s) { return platform::Utf8ToUtf16Lossless(s); }
std::string Narrow(const std::u16string& s) { return platform::Utf16ToUtf8Lossless(s); }

void PrintGroups(const std::vector<ReportGroup>& groups, int depth) {
  for (const ReportGroup& g : groups) {
    std::printf("%*s%s  %s  %s\n", depth * 2, "", Narrow(g.name).c_str(), Narrow(g.size_text).c_str(),
                Narrow(g.detail).c_str());
    for (const ReportItem& i : g.items) {
      std::printf("%*s[%c] %s  %s\n", depth * 2 + 2, "", i.checked ? 'x' : ' ', Narrow(i.path).c_str(),
                  Narrow(i.size_text).c_str());
    }
    PrintGroups(g.children, depth + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  NativeScanRequest request;
  request.mode = SN_MODE_LARGE;
  std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/";
  std::string rules = platform::JoinPath(platform::ProgramFolder(), "package/junkfileconfig.xml");
  std::string sort = "size";
  std::string language;
  bool ascending = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--mode" && has_value) {
      const std::string m = argv[++i];
      if (m != "junk" && m != "large" && m != "dup") return std::fputs(kUsage, stderr), 64;
      request.mode = m == "junk" ? SN_MODE_JUNK : m == "large" ? SN_MODE_LARGE : SN_MODE_DUPLICATE;
    } else if (arg == "--rules" && has_value) {
      rules = argv[++i];
    } else if (arg == "--home" && has_value) {
      home = argv[++i];
    } else if (arg == "--sort" && has_value) {
      sort = argv[++i];
      if (sort != "size" && sort != "name") return std::fputs(kUsage, stderr), 64;
    } else if (arg == "--language" && has_value) {
      language = argv[++i];
    } else if (arg == "--ascending") {
      ascending = true;
    } else if (!arg.empty() && arg[0] != '-') {
      request.roots.push_back(Wide(arg));
    } else {
      std::fputs(kUsage, stderr);
      return 64;
    }
  }
  request.user_home = Wide(home);
  request.system_root = u"/";
  request.rules_path = Wide(rules);
  if (request.roots.empty() && request.mode != SN_MODE_JUNK) request.roots.push_back(request.user_home);

  UiTaskThread ui;
  NativeScanSession session(ui.Poster(), ui.Wake());
  std::promise<NativeScanUpdate> finished;
  const bool started = session.StartProductScan(request, [&](const NativeScanUpdate& u) {
    if (u.state >= SN_STATE_COMPLETED) {
      finished.set_value(u);
      return;
    }
    std::printf("progress: files=%llu rows=%llu %s\n", static_cast<unsigned long long>(u.files_visited),
                static_cast<unsigned long long>(u.report_rows), Narrow(u.current_path).c_str());
  });
  if (!started) {
    std::fputs("snreport: the scan was refused (missing home, rules file or root)\n", stderr);
    return 64;
  }
  const NativeScanUpdate last = finished.get_future().get();
  session.Join();
  std::printf("final: state=%u result=%u files=%llu rows=%llu\n", last.state, last.result,
              static_cast<unsigned long long>(last.files_visited), static_cast<unsigned long long>(last.report_rows));
  if (last.state != SN_STATE_COMPLETED) return 1;

  const std::vector<ReportRecord> records = ToReportRecords(session.ReadReportRows());
  if (request.mode == SN_MODE_JUNK) {
    PrintGroups(BuildJunkReportGroups(records), 0);
  } else if (request.mode == SN_MODE_DUPLICATE) {
    for (const DuplicateReportGroup& g : BuildDuplicateReportGroups(records)) {
      std::printf("%s  %s\n", Narrow(g.name).c_str(), Narrow(g.detail).c_str());
      for (const ReportItem& i : g.items) std::printf("  %s\n", Narrow(i.path).c_str());
    }
  } else {
    LargeReportModel model(BuildLargeReportEntries(records));
    try {
      if (!language.empty()) model.SetSortLanguage(Wide(language));
      model.SetSort(sort == "name" ? 1 : 0, !ascending);
      for (const LargeReportEntry& e : model.FilteredSorted(LocalNowTicks())) {
        std::printf("%s  %s  %s  %s\n", Narrow(e.item.name).c_str(), Narrow(e.type_text).c_str(),
                    Narrow(e.item.size_text).c_str(), Narrow(e.item.path).c_str());
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "snreport: %s\n", e.what());
      return 1;
    }
  }
  return 0;
}
