// The module pages and their states: the value of one page state machine, its fixed transition
// table, and the layout, title and description that belong to each (page, state).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sarnovel::content {

// Also the index of every per-module array of the host.
enum class UiPage : int32_t { Junk = 0, Large = 1, Duplicate = 2, Virus = 3 };
inline constexpr int kPageCount = 4;

enum class UiPageState : int32_t {
  Start = 0,
  Scanning = 1,
  GenerateReport = 2,
  Report = 3,
  Cleaning = 4,
  CleanComplete = 5,
  FoundNothing = 6,
};

enum class UiPageEvent : int32_t {
  StartScan = 0,
  Cancel = 1,
  CleanStopped = 2,
  ReportReady = 3,
  ScanCleanComplete = 4,
  NothingFound = 5,
  ScanFinished = 6,
  StartClean = 7,
  CleanFinished = 8,
  Rescan = 9,
};

inline constexpr bool IsValidPage(UiPage page) { return int(page) >= 0 && int(page) < kPageCount; }

// A state that waits for the user: no scan, report or clean is under way.
inline constexpr bool IsSettledState(UiPageState state) {
  return state == UiPageState::Start || state == UiPageState::Report || state == UiPageState::CleanComplete ||
         state == UiPageState::FoundNothing;
}

// Whether "nothing found" leads back to the start page (its button "完毕") instead of a rescan.
// Only the junk page scans fixed folders, where a rescan can find something new; the others
// scan the folders the user listed, and a rescan of the same folders would be a dead end.
inline constexpr bool FoundNothingReturnsToStart(UiPage page) { return page != UiPage::Junk; }

// "Start" ... "FoundNothing"; "Unknown" for any other value.
std::string_view PageStateName(UiPageState state);

// A plain value: the current page, then the state of each page. A current page outside 1..3
// reads and writes the state of page 0.
struct UiPageStateMachine {
  UiPage current = UiPage::Junk;
  UiPageState states[kPageCount] = {UiPageState::Start, UiPageState::Start, UiPageState::Start, UiPageState::Start};

  UiPageState CurrentState() const { return states[Slot()]; }
  // Applies one event to the current page's state. True when accepted (the state may stay the
  // same); false, and the value unchanged, when refused.
  bool Apply(UiPageEvent event);

  bool operator==(const UiPageStateMachine&) const = default;

 private:
  int Slot() const;
};

// The "LAYOUT" resource of a (page, state); none for a page outside 0..3 or a state outside 0..6.
std::optional<std::u16string_view> GetModulePageName(UiPage page, UiPageState state);
// Source texts, translated by the caller. Empty for an unknown page.
std::u16string_view GetModuleTitle(UiPage page);
std::u16string_view GetModuleDescription(UiPage page);

// The navigation widgets and skins of one module.
struct NavigationNames {
  std::u16string_view button;
  std::u16string_view icon;
  std::u16string_view marker;
  std::u16string_view active_skin;
  std::u16string_view muted_skin;
};
const NavigationNames& GetNavigationNames(UiPage page);  // page 0..3

}  // namespace sarnovel::content
