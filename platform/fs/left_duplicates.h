// Why a duplicate clean left selected files in place, worked out afterwards from the files
// themselves: the engine's clean only counts a row as failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sarnovel::platform {

// A file of a duplicate group as a clean's report holds it afterwards.
struct DuplicateMember {
  uint64_t group = 0;
  bool selected = false;  // the clean was asked to remove it
  bool cleaned = false;
  std::string path;  // full path, UTF-8
  // What the scan saw: the size, and the last-write time in engine ticks (local, at the UTC
  // offset of the scan's end) as the row gives it.
  int64_t size = 0;
  uint64_t modified = 0;
};

enum class LeftReason {
  kChanged,     // not the file the scan saw: another size or time, gone, or no regular file
  kOtherOwner,  // the copy that would stay belongs to another account than the file's owner
  kExposed,     // another account could remove or change the copy that would stay
};

struct LeftDuplicate {
  size_t member = 0;  // its index in the members given
  LeftReason reason = LeftReason::kChanged;
};

// The selected members not cleaned whose reason their files still show, in member order. A member
// that is not the file the scan saw changed, whatever its group keeps. Otherwise, when no kept
// member of its group (neither selected nor cleaned) that is still the file the scan saw is a copy
// that stays (JudgeKeptCopy), the reason is the first such member's answer, the compare having
// tried them in that order (a group of one asked of the system, as the clean asks it: not from
// the UI thread). A member left for anything else (contents that differ, a file that
// cannot be read, only kept copies that changed or went) is not listed. Each file is opened once;
// `stop`, asked before each, ends the work with what was found so far. `scan_offset_ticks` is
// the UTC offset (CurrentLocalOffsetTicks) when the scan ended, which the rows' times are local
// at: an offset changed since moves no file's time.
std::vector<LeftDuplicate> WhyDuplicatesWereLeft(const std::vector<DuplicateMember>& members, int64_t scan_offset_ticks,
                                                 const std::function<bool()>& stop = {});

}  // namespace sarnovel::platform
