/*
 * Works in three steps: read the records without texts to find groups with a selected row not
 * cleaned, fetch paths for those groups alone, then let the platform check name a reason for each
 * file left. Counting starts only in the last step, so an early return yields zeros, not partial
 * counts.
 */
#include "app/sessions/duplicates_left.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/fs/left_duplicates.h"
#include "platform/text/utf.h"

namespace sarnovel::sessions {

DuplicatesLeft CountDuplicatesLeft(sn_product_scan* scan, const std::vector<uint64_t>& ids, int64_t scan_offset_ticks,
                                   const std::function<bool()>& stop) {
  DuplicatesLeft counts;
  uint64_t count = 0;
  if (scan == nullptr || ids.empty() || sn_product_scan_report_count(scan, &count) != SN_OK) return counts;
  const std::unordered_set<uint64_t> selected(ids.begin(), ids.end());
  // The records first, without texts: most cleans leave nothing, and a group with nothing left
  // needs no path.
  std::vector<std::pair<uint64_t, sn_report_row_info>> rows;
  std::unordered_set<uint64_t> groups;
  for (uint64_t index = 0; index < count; ++index) {
    sn_report_row_info info{};
    const sn_status status = sn_product_scan_report_row(scan, index, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                                        0, nullptr, nullptr, 0, nullptr, &info);
    // No text buffers are passed, so a too-small status is expected here and `info` is used all
    // the same.
    if (status != SN_OK && status != SN_BUFFER_TOO_SMALL) return counts;
    if (info.kind != SN_ROW_DUPLICATE_FILE) continue;
    rows.emplace_back(index, info);
    if (info.cleaned == 0 && selected.count(info.row_id) != 0) groups.insert(info.group_id);
  }
  std::vector<platform::DuplicateMember> members;
  std::u16string path(512, u'\0');
  for (const auto& [at, info] : rows) {
    // Every row of an affected group goes in, cleaned and unselected ones included, because the
    // reasons depend on the copy that would stay.
    if (groups.count(info.group_id) == 0) continue;
    const uint64_t index = at;  // the lambda below: clang before 16 captures no structured binding
    uint64_t needed = 0;
    sn_report_row_info again{};
    const auto read = [&] {
      return sn_product_scan_report_row(scan, index, path.data(), path.size(), &needed, nullptr, 0, nullptr, nullptr, 0,
                                        nullptr, nullptr, 0, nullptr, &again);
    };
    sn_status status = read();
    // `needed` includes the terminating zero: a 600-unit path asks for 601, more than the initial
    // 512, and is read again after growing. The buffer keeps its size for later rows.
    if (status == SN_BUFFER_TOO_SMALL && needed > path.size()) {
      path.resize(static_cast<size_t>(needed));
      status = read();
    }
    // The other texts are not asked for; the path fits now.
    if ((status != SN_OK && status != SN_BUFFER_TOO_SMALL) || needed == 0 || needed > path.size()) return counts;
    members.push_back({info.group_id, selected.count(info.row_id) != 0, info.cleaned != 0,
                       platform::Utf16ToUtf8Lossless(std::u16string_view(path.data(), needed - 1)), info.size,
                       info.modified});
  }
  for (const platform::LeftDuplicate& left : platform::WhyDuplicatesWereLeft(members, scan_offset_ticks, stop)) {
    switch (left.reason) {
      case platform::LeftReason::kChanged:
        ++counts.changed;
        break;
      case platform::LeftReason::kOtherOwner:
        ++counts.other_owner;
        break;
      case platform::LeftReason::kExposed:
        ++counts.exposed;
        break;
    }
  }
  return counts;
}

}  // namespace sarnovel::sessions
