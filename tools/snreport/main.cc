// snreport: runs one scan through the windowed program's scan session (worker, poller, UI
// hand-off), shows the progress the UI thread receives on a terminal's standard error, then
// prints the report model built from the rows: the junk tree, the large-file list, or the
// duplicate groups.
//
// Exit codes: tools/common/exit_codes.h; an interrupt cancels the scan through the session.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/base/environment.h"
#include "app/foundation/base/format_w.h"
#include "app/sessions/duplicate_report.h"
#include "app/sessions/junk_report.h"
#include "app/sessions/large_report.h"
#include "app/sessions/local_now_ticks.h"
#include "app/sessions/scan_session.h"
#include "app/sessions/ui_task_thread.h"
#include "platform/os/open_file_limit.h"
#include "platform/os/standard_descriptors.h"
#include "platform/text/utf.h"
#include "tools/common/arg_reader.h"
#include "tools/common/engine_protection.h"
#include "tools/common/exit_codes.h"
#include "tools/common/interrupt.h"
#include "tools/common/printable.h"
#include "tools/common/progress_line.h"
#include "tools/common/root_check.h"
#include "tools/common/scan_failed.h"
#include "tools/common/tool_texts.h"
#include "tools/common/usage_text.h"
#if SNREPORT_VIEW
#include "tools/snreport/report_view.h"
#endif

using namespace sarnovel;
using namespace sarnovel::sessions;

namespace {

const std::string kUsage =
    std::string(
        "usage: snreport [--mode junk|large|dup] [--rules FILE] [--home DIR] [--sort size|name]\n"
        "                [--ascending] [--protect] [--language CODE] [--view [--snapshot FILE]\n"
        "                [--synthetic N] [--expand-all] [--check-all]] [ROOT ...]\n"
        "Runs one scan through the program's scan session and prints the report it makes: size texts,\n"
        "category names, order and totals.\n"
        "--protect leaves the system's folders and the home's dot folders alone, as the window does.\n"
        "--view shows the junk or large-file report in the program's report views (on the display, or\n"
        "drawn into FILE with --snapshot); --synthetic N makes N rows in groups of 100 instead of\n"
        "scanning; --expand-all opens every group. It prints \"rows N\" at start and after each\n"
        "expansion change and, on close (Ctrl+W), the checked rows. It deletes nothing.\n"
        "With --mode dup, --view shows the duplicate groups, the selected group's files and the sort\n"
        "popup (\"button_sort\"); --check-all checks every group (one copy kept) first; --language\n"
        "gives the order names sort in; each sort prints \"sorted KEY DIRECTION GROUP\".\n") +
    tools::kScanModesHelp +
    "Exit: 0 done, 2 bad usage or no usable folder, 3 some folders failed or the scan failed,\n"
    "130 interrupted.\n";

// Prints the reason and then the whole usage text to standard error, and hands back the exit code
// so that callers can return it directly. --help prints the same text to standard output.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "snreport: %s\n%s", message.c_str(), kUsage.c_str());
  return tools::kExitUsage;
}

std::u16string Wide(const std::string& s) { return platform::Utf8ToUtf16Lossless(s); }
std::string Narrow(const std::u16string& s) { return platform::Utf16ToUtf8Lossless(s); }

// Group names and details are the program's texts, shown in the user's language as the window
// shows them; paths and sizes are not translated.
void PrintGroups(const tools::ToolTexts& texts, const std::vector<ReportGroup>& groups, int depth) {
  // Each level indents by two columns: a group at depth 1 starts after 2 spaces, its items after
  // 4. A group's own items come before its subgroups.
  for (const ReportGroup& g : groups) {
    // A category the rules file names comes untranslated, as the file holds it.
    std::printf("%*s%s  %s  %s\n", depth * 2, "", tools::Printable(texts.TrUtf8(g.name, tools::kReportContext)).c_str(),
                Narrow(g.size_text).c_str(), tools::Printable(texts.TrUtf8(g.detail, tools::kReportContext)).c_str());
    for (const ReportItem& i : g.items) {
      std::printf("%*s[%c] %s  %s\n", depth * 2 + 2, "", i.checked ? 'x' : ' ', tools::Printable(i.path).c_str(),
                  Narrow(i.size_text).c_str());
    }
    // Subgroups land in the same column as this group's items, since (depth + 1) * 2 equals depth
    // * 2 + 2.
    PrintGroups(texts, g.children, depth + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before anything opens a file: a new file takes the lowest free descriptor, so with
  // standard output closed it could become descriptor 1 and receive the report.
  if (!platform::OpenClosedStandardDescriptors()) return tools::kExitPartial;
  platform::RaiseOpenFileLimit();
  const Environment& env = SystemEnvironment();
  // An interrupt only has to be noticed here; the wait loop below polls Interrupted() and turns it
  // into a cancel.
  tools::CatchInterrupts();
  NativeScanRequest request;
  request.mode = SN_MODE_LARGE;
  // Stands in when --home is not given: it is the home of the request and, outside junk mode, the
  // folder scanned when no ROOT is named.
  std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/";
  std::string rules;
  std::string sort = "size";
  std::string language;
  bool ascending = false;
  bool view = false, expand_all = false, check_all = false;
  std::string snapshot;
  // -1 means the option was not given. 0 is a real count and shows an empty report, so the tests
  // below use >= 0.
  long long synthetic = -1;
  std::vector<std::string> roots;
  tools::ArgReader reader(std::vector<std::string>(argv + 1, argv + argc));
  std::string error;
  // Arguments are taken in order, so --help works only if nothing before it was refused, and
  // nothing after it is looked at. Each branch asks the reader for a flag or a value, which also
  // reports a misused option.
  while (reader.Next()) {
    const std::string& arg = reader.arg();
    if (arg == "--help" || arg == "-h") {
      if (!reader.Flag(&error)) return UsageError(error);
      std::fputs(kUsage.c_str(), stdout);
      return tools::kExitDone;
    } else if (arg == "--mode") {
      std::string m;
      if (!reader.Value(&m, &error)) return UsageError(error);
      if (m != "junk" && m != "large" && m != "dup") return UsageError("unknown mode: " + tools::Printable(m));
      // The name was checked on the line above, so the last case can only be "dup".
      request.mode = m == "junk" ? SN_MODE_JUNK : m == "large" ? SN_MODE_LARGE : SN_MODE_DUPLICATE;
    } else if (arg == "--rules") {
      if (!reader.Value(&rules, &error)) return UsageError(error);
    } else if (arg == "--home") {
      if (!reader.Value(&home, &error)) return UsageError(error);
    } else if (arg == "--sort") {
      if (!reader.Value(&sort, &error)) return UsageError(error);
      if (sort != "size" && sort != "name") return UsageError("unknown sort: " + tools::Printable(sort));
    } else if (arg == "--language") {
      if (!reader.Value(&language, &error)) return UsageError(error);
    } else if (arg == "--protect") {
      if (!reader.Flag(&error)) return UsageError(error);
      request.protect = true;
    } else if (arg == "--ascending") {
      if (!reader.Flag(&error)) return UsageError(error);
      ascending = true;
    } else if (arg == "--view" || arg == "--expand-all" || arg == "--check-all") {
      // The three flags share a branch: the conditional below yields the variable itself, not a
      // copy, so the assignment sets the right one.
      if (!reader.Flag(&error)) return UsageError(error);
      (arg == "--view" ? view : arg == "--expand-all" ? expand_all : check_all) = true;
    } else if (arg == "--snapshot") {
      if (!reader.Value(&snapshot, &error)) return UsageError(error);
    } else if (arg == "--synthetic") {
      std::string n;
      if (!reader.Value(&n, &error)) return UsageError(error);
      char* end = nullptr;
      // The whole text must be a number: "12x" stops at the x and is refused. Empty text needs its
      // own test, because there the end is reached at once. A number too big for long long is
      // capped at its maximum, which is over the limit and refused too.
      synthetic = std::strtoll(n.c_str(), &end, 10);
      if (n.empty() || *end || synthetic < 0 || synthetic > 10'000'000)
        return UsageError("bad row count: " + tools::Printable(n));
    } else if (reader.IsOption()) {
      // Tested after the known options, so what is left here is an unknown one; everything that is
      // not an option is a folder.
      return UsageError("unknown option: " + tools::Printable(arg));
    } else {
      roots.push_back(arg);
    }
  }
  // Checked after the loop, so --view may come before or after the options that need it.
  if ((synthetic >= 0 || expand_all || check_all || !snapshot.empty()) && !view)
    return UsageError("--synthetic, --expand-all, --check-all and --snapshot go with --view");
#if !SNREPORT_VIEW
  // Such a build still reads the view options, so the user gets this message and not "unknown
  // option".
  if (view) return UsageError("this build has no report views");
#else
  tools::ReportViewOptions view_options;
  // False for the duplicate mode as well as the large one, so the calls below test for duplicates
  // before they look at it.
  view_options.junk = request.mode == SN_MODE_JUNK;
  view_options.expand_all = expand_all;
  view_options.snapshot = snapshot;
  view_options.check_all = check_all;
  if (!language.empty()) view_options.language = Wide(language);
  // Made-up rows need no rules file, folder or scan, so this returns before any of them is
  // checked, with the view's own code as the exit code.
  if (view && synthetic >= 0) {
    const auto n = static_cast<uint64_t>(synthetic);
    if (request.mode == SN_MODE_DUPLICATE)
      return tools::RunDuplicateView(tools::SyntheticDuplicateGroups(n), view_options, env);
    return view_options.junk ? tools::RunReportView(tools::SyntheticGroups(n), {}, view_options)
                             : tools::RunReportView({}, tools::SyntheticEntries(n), view_options);
  }
#endif
  // The default may be empty too. Only junk mode stops on that, below; the other modes go on
  // without a rules file.
  if (rules.empty()) rules = tools::DefaultRulesFile();
  request.user_home = Wide(home);
  request.system_root = u"/";
  request.rules_path = Wide(rules);
  // The scan's start, its roots' check included: few free then, its failure names the limit.
  const std::optional<platform::DescriptorRoom> at_start = platform::ShortOfDescriptors();
  bool roots_dropped = false;
  tools::CheckedRoots checked;
  if (request.mode == SN_MODE_JUNK) {
    if (!roots.empty()) return UsageError(tools::JunkModeTakesNoFolder(roots.front()));
    if (rules.empty()) {
      std::fprintf(stderr, "snreport: %s\n", tools::kNoOwnFolderForRules);
      return tools::kExitUsage;
    }
    // Checked before the scan starts so that the message can name the file and the problem, where
    // a refused start gives only a general one.
    const std::string problem = tools::ReadableFileProblem(rules);
    if (!problem.empty()) {
      std::fprintf(stderr, "snreport: rules file %s: %s\n", tools::Printable(rules).c_str(), problem.c_str());
      return tools::kExitUsage;
    }
  } else {
    if (roots.empty()) roots.push_back(home);
    checked = tools::CheckScanRoots("snreport", roots, stderr);
    // Comes before the test for an empty list: with too few descriptors free, folders may fail the
    // check through no fault of their own, and the exit code should then say partial, not bad
    // usage.
    if (checked.short_of_descriptors) {
      tools::SayRootsShortOfDescriptors(stderr, "snreport", at_start);
      return tools::kExitPartial;
    }
    if (checked.kept.empty()) return tools::kExitUsage;
    if (request.protect) tools::SayProtectedRoots("snreport", checked, tools::EngineProtection("/", home), stderr);
    // Where the kernel resolves them: a link followed by ".." leads elsewhere than its text.
    for (const std::string& root : checked.resolved) request.roots.push_back(Wide(root));
    // Kept until the end, where it turns a finished scan's exit code from 0 into 3.
    roots_dropped = checked.dropped;
  }

  // Progress is for a person watching; standard output holds the report alone.
  tools::ProgressLine progress(stderr);
  // Declared before the session, which holds its poster and wake, so that it is destroyed after
  // the session.
  UiTaskThread ui;
  NativeScanSession session(ui.Poster(), ui.Wake());
  std::promise<NativeScanUpdate> finished;
  const bool started = session.StartProductScan(request, [&](const NativeScanUpdate& u) {
    // States from completed upwards are final. A promise takes one value and throws on a second,
    // so this relies on a scan sending a single final update.
    if (u.state >= SN_STATE_COMPLETED) {
      finished.set_value(u);
      return;
    }
    if (progress.active()) {
      // Large enough for the longest text: the words take 13 characters and two 64-bit counts up
      // to 20 digits each, which makes 53, plus the terminator.
      char counts[64];
      std::snprintf(counts, sizeof counts, "files=%llu rows=%llu ", static_cast<unsigned long long>(u.files_visited),
                    static_cast<unsigned long long>(u.report_rows));
      progress.Show(counts + Narrow(u.current_path));
    }
  });
  // A refused start must return here: the loop below waits for a final update that would not come.
  if (!started) {
    std::fputs("snreport: the scan was refused (missing home, rules file or root)\n", stderr);
    return tools::kExitUsage;
  }
  // This thread started the scan, so it is the one that cancels it; the session forwards a cancel
  // that comes before the engine shows the scan running.
  std::future<NativeScanUpdate> final_update = finished.get_future();
  // Makes sure Cancel is called once, although the interrupt stays set on each later turn of the
  // loop.
  bool cancelled = false;
  // Wakes ten times a second to look for an interrupt. After a cancel it keeps waiting, since the
  // session still delivers a final update, with the counts reached so far.
  while (final_update.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (tools::Interrupted() && !cancelled) {
      cancelled = true;
      session.Cancel();
    }
  }
  const NativeScanUpdate last = final_update.get();
  // Comes before the rows are read and before main's locals go away: the update callback refers to
  // the progress line and the promise, and the promise is destroyed before the session.
  session.Join();
  // Wipes the progress line so that the result does not start in the middle of it on a terminal.
  progress.Clear();
  std::printf("final: state=%u result=%u files=%llu rows=%llu\n", last.state, last.result,
              static_cast<unsigned long long>(last.files_visited), static_cast<unsigned long long>(last.report_rows));
  // Pushes the line out ahead of the messages on standard error that may follow, and of a view
  // that can stay open for long.
  std::fflush(stdout);
  // An interrupted scan still reports the rows it found, as a finished one does, and says it
  // stopped early.
  const bool interrupted = last.state == SN_STATE_CANCELLED && tools::Interrupted();
  // A root that changed after its check contributed nothing; the scan leaves it as the current path.
  if (tools::SayChangedRoot(stderr, "snreport", Narrow(last.current_path), checked)) roots_dropped = true;
  // Two outcomes go on to the report: a completed scan, and a cancelled one that the user
  // interrupted. Every other state ends here.
  if (!interrupted && last.state != SN_STATE_COMPLETED) {
    tools::SayScanFailed(stderr, "snreport", last.result, at_start);
    return tools::kExitPartial;
  }
  // An interrupt outranks dropped folders: an interrupted scan that also lost a folder exits with
  // 130, not 3.
  const int done = interrupted ? tools::kExitInterrupted : roots_dropped ? tools::kExitPartial : tools::kExitDone;

  const std::vector<ReportRecord> records = ToReportRecords(session.ReadReportRows());
#if SNREPORT_VIEW
  // After an interrupt no window is opened; the rows found so far are printed as text below.
  if (view && !interrupted) {
    const int code = request.mode == SN_MODE_DUPLICATE
                         ? tools::RunDuplicateView(BuildDuplicateReportGroups(records), view_options, env)
                     : view_options.junk ? tools::RunReportView(BuildJunkReportGroups(records), {}, view_options)
                                         : tools::RunReportView({}, BuildLargeReportEntries(records), view_options);
    // A failing view wins over the scan's code: an unwritten snapshot gives 1 even if folders were
    // dropped, while a view that returns 0 leaves the 3 for them in place.
    return code != 0 ? code : done;
  }
#endif
  const tools::ToolTexts texts = tools::ToolTexts::ForUserLocale();
  if (request.mode == SN_MODE_JUNK) {
    PrintGroups(texts, BuildJunkReportGroups(records), 0);
  } else if (request.mode == SN_MODE_DUPLICATE) {
    // Translated once for all groups. A translation has to keep the size text first and the count
    // second, as FormatW gets them in that order.
    const std::u16string caption = texts.Tr(u"%s，%d 个文件", tools::kReportContext);
    for (const DuplicateReportGroup& g : BuildDuplicateReportGroups(records)) {
      // The caption takes the count as an int, so a larger size is capped and does not wrap to a
      // negative number.
      const int count = static_cast<int>(std::min<size_t>(g.items.size(), INT_MAX));
      std::printf("%s  %s\n", tools::Printable(g.name).c_str(), Narrow(FormatW(caption, g.size_text, count)).c_str());
      for (const ReportItem& i : g.items) std::printf("  %s\n", tools::Printable(i.path).c_str());
    }
  } else {
    LargeReportModel model(BuildLargeReportEntries(records));
    // An exception from the sort language, the sort or the printing ends as a usage error with its
    // text on standard error.
    try {
      if (!language.empty()) model.SetSortLanguage(Wide(language), env);
      // Column 1 is the name and 0 the size. The second argument asks for descending order, so
      // without --ascending the largest files come first.
      model.SetSort(sort == "name" ? 1 : 0, !ascending);
      for (const LargeReportEntry& e : model.FilteredSorted(LocalNowTicks())) {
        std::printf("%s  %s  %s  %s\n", tools::Printable(e.item.name).c_str(),
                    texts.TrUtf8(e.type_text, tools::kLargeReportContext).c_str(), Narrow(e.item.size_text).c_str(),
                    tools::Printable(e.item.path).c_str());
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "snreport: %s\n", tools::Printable(e.what()).c_str());
      return tools::kExitUsage;
    }
  }
  if (interrupted) {
    // Sends the report out before the notice, which then comes last when both streams go to the
    // same place.
    std::fflush(stdout);
    tools::SayInterrupted(stderr, "snreport");
  }
  return done;
}
