// Report builders beside their plain baselines, on records generated in-process from fixed
// seeds (run.sh runs it):
//  - BuildJunkReportGroups of 200,000 records in 2,000 nested groups beside turning the same
//    records into items with MakeReportItem in one flat list;
//  - FilteredSorted by name of 100,000 Chinese and Latin names under zh-CN beside copying the
//    entries and stable-sorting them by ICU sort keys, key making timed.
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <random>

#include "app/sessions/junk_report.h"
#include "app/sessions/large_report.h"

namespace {

using namespace sarnovel::sessions;

constexpr int kGroups = 2000;
constexpr int kFilesPerGroup = 99;  // with one header per group: 200,000 records

// Filled on the first call and kept for the whole run. Both junk benchmarks take the reference
// before their loop starts, so making the records is never timed and both read the same input.
const std::vector<ReportRecord>& JunkRecords() {
  static const std::vector<ReportRecord> records = [] {
    std::vector<ReportRecord> out;
    out.reserve(kGroups * (kFilesPerGroup + 1));
    // Counts files across all groups and skips headers, so a file's row id is g * 99 + f: file 5
    // of group 2 gets 203.
    uint64_t row = 0;
    for (int g = 0; g < kGroups; ++g) {
      ReportRecord header;
      header.row_id = SN_HEADER_ROW_ID;
      header.group_id = g;
      // A parent's number is below its child's, so its header comes earlier in the list: group
      // 1234 sits under 123, then 12, 1 and 0. Group 0 names itself as parent.
      header.parent_group_id = g == 0 ? 0 : g / 10;  // a tree a few levels deep
      header.row_kind = SN_ROW_GROUP_HEADER;
      header.texts = ReportTexts(u"/home/u/.cache/app" + std::u16string(1, static_cast<char16_t>(u'a' + g % 26)), u"",
                                 u"Page_JunkFiles_Report_Category_SystemCaches");
      header.cleanable = false;
      // Copied, not moved: the file loop below still reads the header's texts and parent.
      out.push_back(header);
      for (int f = 0; f < kFilesPerGroup; ++f) {
        ReportRecord file;
        file.row_id = row++;
        file.group_id = g;
        file.parent_group_id = header.parent_group_id;
        file.row_kind = SN_ROW_JUNK_FILE;
        // The letter wraps after 26, so files 0 and 26 of a group share a path, as do groups 0 and
        // 26. Only the row id tells such files apart.
        file.texts = ReportTexts(
            header.texts.path() + u"/cache-entry-" + std::u16string(1, static_cast<char16_t>(u'a' + f % 26)),
            u"cache-entry-" + std::u16string(1, static_cast<char16_t>(u'a' + f % 26)), header.texts.category(),
            u"Page_JunkFiles_Report_Cache");
        file.size = 1000 + f;
        file.default_selected = true;
        out.push_back(std::move(file));
      }
    }
    return out;
  }();
  return records;
}

void BM_BuildJunkReportGroups(benchmark::State& state) {
  const auto& records = JunkRecords();
  for (auto _ : state) {
    auto groups = BuildJunkReportGroups(records);
    benchmark::DoNotOptimize(groups.data());
  }
  // Headers count as processed too, here and in the flat baseline, so the two rates divide by the
  // same 200,000.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records.size()));
}

void BM_FlatMakeReportItem(benchmark::State& state) {
  const auto& records = JunkRecords();
  for (auto _ : state) {
    std::vector<ReportItem> items;
    items.reserve(records.size());
    for (const auto& r : records) {
      // Headers yield no item, so 198,000 of the reserved 200,000 slots are filled and the list
      // never regrows.
      if (r.row_kind == SN_ROW_JUNK_FILE) items.push_back(MakeReportItem(r, r.default_selected));
    }
    benchmark::DoNotOptimize(items.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records.size()));
}

const std::vector<LargeReportEntry>& NamedEntries() {
  static const std::vector<LargeReportEntry> entries = [] {
    // The fixed seed gives each run the same names to sort.
    std::mt19937 rng(2024);
    const std::u16string han = u"中文阿爸测试文件报告视频照片音乐备份下载资料项目合同发票";
    std::vector<LargeReportEntry> out(100000);
    for (size_t i = 0; i < out.size(); ++i) {
      std::u16string name;
      const int len = 3 + static_cast<int>(rng() % 10);
      // Drawn once per name, so a name is wholly Chinese or wholly Latin before its suffix. Each
      // Chinese character here is a single UTF-16 unit, so indexing cannot split one.
      const bool chinese = rng() % 2 == 0;
      for (int k = 0; k < len; ++k) {
        name += chinese ? han[rng() % han.size()] : static_cast<char16_t>((rng() % 2 ? u'a' : u'A') + rng() % 26);
      }
      name += u".mp4";
      out[i].item.id = i + 1;
      out[i].item.name = name;
      out[i].item.size = 11 << 20;
      out[i].type_text = u"媒体文件";
    }
    return out;
  }();
  return entries;
}

void BM_FilteredSortedByName(benchmark::State& state) {
  LargeReportModel model(NamedEntries());
  // Set once before the loop, so an iteration pays for FilteredSorted and for freeing its result.
  model.SetSort(1, false);
  for (auto _ : state) {
    auto sorted = model.FilteredSorted(0);
    benchmark::DoNotOptimize(sorted.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * NamedEntries().size()));
}

void BM_CopyAndSortByIcuKeys(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open("zh_CN", &status);
  // Tertiary strength keeps case differences in the key, which matters because the Latin names mix
  // both cases.
  ucol_setStrength(collator, UCOL_TERTIARY);
  const auto& entries = NamedEntries();
  for (auto _ : state) {
    // A fresh copy each time, because the entries are shared and the last step moves them out.
    std::vector<LargeReportEntry> copy = entries;
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(copy.size());
    for (size_t i = 0; i < copy.size(); ++i) {
      const std::u16string& n = copy[i].item.name;
      std::string key(256, '\0');
      // The return value is the length the key needs, even when that exceeds the buffer, so 256
      // bytes must stay enough for the longest name, now 12 characters plus the suffix.
      const int32_t len = ucol_getSortKey(collator, n.data(), static_cast<int32_t>(n.size()),
                                          reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
      key.resize(static_cast<size_t>(len));
      keys.emplace_back(std::move(key), i);
    }
    // std::string compares bytes as unsigned, which is the order ICU sort keys are made for. Equal
    // names keep their input order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<LargeReportEntry> sorted;
    sorted.reserve(copy.size());
    // Only keys and indexes were shuffled; each index occurs once, so each entry is moved exactly
    // once.
    for (const auto& [key, i] : keys) sorted.push_back(std::move(copy[i]));
    benchmark::DoNotOptimize(sorted.data());
  }
  ucol_close(collator);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries.size()));
}

// Wall time also counts work done on other threads, which the main thread's CPU time would miss.
BENCHMARK(BM_BuildJunkReportGroups)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FlatMakeReportItem)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FilteredSortedByName)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CopyAndSortByIcuKeys)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
