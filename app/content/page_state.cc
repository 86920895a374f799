/*
 * Decides which state a page moves to on an event, and gives the layout, text and widget names
 * that go with a page. `Apply` finds the current page's state through `Slot`, looks up the event's
 * row and the state's column in one constant table, and writes the result back to the same slot.
 * The name lookups are separate from the machine and change nothing. Every table is indexed by
 * enum value, so the order of its entries must follow the enums.
 */
#include "app/content/page_state.h"

#include <array>

namespace sarnovel::content {
namespace {

using S = UiPageState;
// These must grow with `UiPageEvent` and `UiPageState`. A row left out of the table would be
// filled with zeros, and 0 is `Start`, so its event would be accepted from every state.
constexpr int kEventCount = 10;
constexpr int kStateCount = 7;
// Rows: event; columns: the state before, Start to FoundNothing. kNo refuses.
constexpr int kNo = -1;
// `Cancel` while `Cleaning` stays in `Cleaning` but counts as accepted; the page leaves for
// `Report` only with `CleanStopped`, or for `CleanComplete` if the clean finishes first.
constexpr std::array<std::array<int, kStateCount>, kEventCount> kTransitions = {{
    {int(S::Scanning), kNo, kNo, kNo, kNo, kNo, kNo},                            // StartScan
    {kNo, int(S::Start), int(S::Start), kNo, int(S::Cleaning), kNo, kNo},        // Cancel
    {kNo, kNo, kNo, kNo, int(S::Report), kNo, kNo},                              // CleanStopped
    {kNo, int(S::Report), int(S::Report), kNo, kNo, kNo, kNo},                   // ReportReady
    {kNo, int(S::CleanComplete), int(S::CleanComplete), kNo, kNo, kNo, kNo},     // ScanCleanComplete
    {kNo, int(S::FoundNothing), int(S::FoundNothing), kNo, kNo, kNo, kNo},       // NothingFound
    {kNo, int(S::GenerateReport), kNo, kNo, kNo, kNo, kNo},                      // ScanFinished
    {kNo, kNo, kNo, int(S::Cleaning), kNo, kNo, kNo},                            // StartClean
    {kNo, kNo, kNo, kNo, int(S::CleanComplete), kNo, kNo},                       // CleanFinished
    {kNo, kNo, kNo, int(S::Scanning), kNo, int(S::Scanning), int(S::Scanning)},  // Rescan
}};

constexpr std::array<NavigationNames, kPageCount> kNavigation = {{
    {u"nav_junk", u"nav_junk_icon", u"nav_junk_marker", u"skin_nav_junk_active", u"skin_nav_junk_muted"},
    {u"nav_large", u"nav_large_icon", u"nav_large_marker", u"skin_nav_large_active", u"skin_nav_large_muted"},
    {u"nav_duplicate", u"nav_duplicate_icon", u"nav_duplicate_marker", u"skin_nav_duplicate_active",
     u"skin_nav_duplicate_muted"},
    {u"nav_virus", u"nav_virus_icon", u"nav_virus_marker", u"skin_nav_virus_active", u"skin_nav_virus_muted"},
}};

}  // namespace

std::string_view PageStateName(UiPageState state) {
  switch (state) {
    case S::Start:
      return "Start";
    case S::Scanning:
      return "Scanning";
    case S::GenerateReport:
      return "GenerateReport";
    case S::Report:
      return "Report";
    case S::Cleaning:
      return "Cleaning";
    case S::CleanComplete:
      return "CleanComplete";
    case S::FoundNothing:
      return "FoundNothing";
  }
  // Reached by a number cast to the enum from outside 0..6, such as 7.
  return "Unknown";
}

// Keeps the index inside `states` whatever `current` holds: 2 gives 2, while 7 and -2 both give 0.
int UiPageStateMachine::Slot() const {
  const int page = int(current);
  return page >= 1 && page <= 3 ? page : 0;
}

bool UiPageStateMachine::Apply(UiPageEvent event) {
  const int e = int(event);
  const int before = int(states[Slot()]);
  // Both values may be casts from plain integers, so they are checked before they index the table.
  // For example, `StartClean` (7) from `Report` (3) reads row 7, column 3 and gives `Cleaning`
  // (4).
  if (e < 0 || e >= kEventCount || before < 0 || before >= kStateCount) return false;
  const int after = kTransitions[e][before];
  if (after == kNo) return false;
  states[Slot()] = UiPageState(after);
  return true;
}

std::optional<std::u16string_view> GetModulePageName(UiPage page, UiPageState state) {
  // An unknown page gets no name here, whereas the state machine treats it as page 0. The check
  // must come before `p` indexes the arrays.
  if (!IsValidPage(page)) return std::nullopt;
  static constexpr std::u16string_view kStart[] = {u"page_junk", u"page_large", u"page_duplicate", u"page_virus"};
  static constexpr std::u16string_view kScanning[] = {u"state_scanning_junk", u"state_scanning_large",
                                                      u"state_scanning_duplicate", u"state_scanning_virus"};
  static constexpr std::u16string_view kReport[] = {u"report_junk", u"report_large", u"report_duplicate",
                                                    u"report_virus"};
  const int p = int(page);
  switch (state) {
    case S::Start:
      return kStart[p];
    case S::Scanning:
      return kScanning[p];
    case S::GenerateReport:
      return u"state_generate_report";
    case S::Report:
      return kReport[p];
    case S::Cleaning:
      return u"state_cleaning";
    case S::CleanComplete:
      return u"state_clean_complete";
    case S::FoundNothing:
      return u"state_found_nothing";
  }
  return std::nullopt;
}

std::u16string_view GetModuleTitle(UiPage page) {
  // Static arrays over literals, so the returned view stays valid for the whole run.
  static constexpr std::u16string_view kTitles[] = {u"垃圾文件", u"大文件", u"重复文件", u"病毒查杀"};
  return IsValidPage(page) ? kTitles[int(page)] : std::u16string_view();
}

std::u16string_view GetModuleDescription(UiPage page) {
  static constexpr std::u16string_view kDescriptions[] = {
      u"快速扫描并清理系统垃圾，释放磁盘空间。", u"查找占用空间的大文件，保持磁盘整洁。",
      u"发现内容相同的文件，减少重复占用。", u"扫描所选目录中的恶意软件威胁。"};
  return IsValidPage(page) ? kDescriptions[int(page)] : std::u16string_view();
}

// A reference has to refer to something, so a page outside 0..3 gets the junk page's names.
const NavigationNames& GetNavigationNames(UiPage page) { return kNavigation[IsValidPage(page) ? int(page) : 0]; }

}  // namespace sarnovel::content
