// The junk report: categories, nested categories and rule folders as a tree of groups, with
// the files the rules found as the items of their groups.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/sessions/report_model.h"

namespace sarnovel::sessions {

// The display text of a category or rule key; the key itself when the table lacks it.
std::u16string JunkCategoryDisplayName(std::u16string_view key);
// 3 to 11 for the nine category keys with icons of their own, 1 for every other text.
uint32_t JunkCategoryIconId(std::u16string_view key);

// The tree of one junk scan's records (engine row order): groups and items in the order their
// first record arrives; a group whose parent is not known yet stays at the top level. Only
// junk files (kind 0) and headers (kind 3) are read.
std::vector<ReportGroup> BuildJunkReportGroups(const std::vector<ReportRecord>& records);

}  // namespace sarnovel::sessions
