// The duplicate report adapter beside plain sorts, on the groups make_duplicates.py writes
// (run_duplicates.sh runs it):
//  - building the adapter (copy of the groups, stable sort by size, one tree item per group, the
//    member list of the first group) beside copying the groups and stable-sorting them by size;
//  - re-sorting its groups by name in Chinese order (the group sort, the tree rebuilt, the
//    member list refilled) beside stable-sorting the group names by ICU sort keys of the same
//    collator (and, with no goal, the group set's own sort alone). Both alternate the
//    direction, so every run moves the whole order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/report/duplicate_report_adapter.h"
#include "app/sessions/report_sort.h"
#include "platform/text/utf.h"

namespace {

using sarnovel::report::DuplicateReportAdapter;
using sarnovel::report::ReportSortKey;
using sarnovel::sessions::DuplicateReportGroup;
using sarnovel::sessions::FormatReportSize;
using sarnovel::sessions::ReportGroup;
using sarnovel::sessions::ReportItem;

std::vector<DuplicateReportGroup> LoadGroups() {
  const char* path = std::getenv("BREVALO_BENCH_REPORT_DUPLICATES");
  if (path == nullptr) throw std::runtime_error("BREVALO_BENCH_REPORT_DUPLICATES names no file (run_duplicates.sh)");
  std::ifstream in(path);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  std::vector<DuplicateReportGroup> groups;
  std::string kind, text;
  uint64_t copy_size = 0;
  while (in >> kind) {
    if (kind == "G") {
      DuplicateReportGroup g;
      in >> g.id >> copy_size;
      std::getline(in >> std::ws, text);
      g.name = sarnovel::platform::Utf8ToUtf16Lossless(text);
      g.icon_id = 1;
      g.expanded = false;
      groups.push_back(std::move(g));
    } else {
      ReportItem item;
      in >> item.id;
      std::getline(in >> std::ws, text);
      item.path = sarnovel::platform::Utf8ToUtf16Lossless(text);
      item.name = groups.back().name;
      item.size = copy_size;
      item.size_text = FormatReportSize(copy_size);
      DuplicateReportGroup& g = groups.back();
      g.size += copy_size;
      g.items.push_back(std::move(item));
    }
  }
  for (DuplicateReportGroup& g : groups) g.size_text = FormatReportSize(g.size);
  return groups;
}

const std::vector<DuplicateReportGroup>& Groups() {
  static const std::vector<DuplicateReportGroup> groups = LoadGroups();
  return groups;
}

void BM_BuildDuplicateAdapter(benchmark::State& state) {
  Groups();  // read once, outside the timing
  for (auto _ : state) {
    auto adapter = DuplicateReportAdapter::Create(Groups(), u"CN", sarnovel::SystemEnvironment());
    benchmark::DoNotOptimize(adapter.get());
  }
}
BENCHMARK(BM_BuildDuplicateAdapter)->Unit(benchmark::kMillisecond);

void BM_CopyAndStableSortBySize(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<ReportGroup> copy(Groups().begin(), Groups().end());
    std::stable_sort(copy.begin(), copy.end(), [](const ReportGroup& a, const ReportGroup& b) {
      return a.size != b.size ? a.size > b.size : a.id < b.id;
    });
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyAndStableSortBySize)->Unit(benchmark::kMillisecond);

void BM_SortByNameZhCn(benchmark::State& state) {
  auto adapter = DuplicateReportAdapter::Create(Groups(), u"CN", sarnovel::SystemEnvironment());
  bool descending = false;
  for (auto _ : state) {
    adapter->Sort(ReportSortKey::Name, descending);
    descending = !descending;
  }
}
BENCHMARK(BM_SortByNameZhCn)->Unit(benchmark::kMillisecond);

// The same re-sort by size: the share of the tree rebuild and member refill (no goal).
void BM_SortBySize(benchmark::State& state) {
  auto adapter = DuplicateReportAdapter::Create(Groups(), u"CN", sarnovel::SystemEnvironment());
  bool descending = false;
  for (auto _ : state) {
    adapter->Sort(ReportSortKey::Size, descending);
    descending = !descending;
  }
}
BENCHMARK(BM_SortBySize)->Unit(benchmark::kMillisecond);

// The group set's own sort by name, without the tree and the member list (no goal).
void BM_SortGroupSetByNameZhCn(benchmark::State& state) {
  sarnovel::report::ReportGroupSet set(std::vector<ReportGroup>(Groups().begin(), Groups().end()));
  set.SetSortLanguage(u"CN", sarnovel::SystemEnvironment());
  bool descending = false;
  for (auto _ : state) {
    set.SortGroups(ReportSortKey::Name, descending);
    descending = !descending;
  }
}
BENCHMARK(BM_SortGroupSetByNameZhCn)->Unit(benchmark::kMillisecond);

void BM_StableSortNamesByCollatorKeys(benchmark::State& state) {
  std::vector<std::u16string> names;
  for (const DuplicateReportGroup& g : Groups()) names.push_back(g.name);
  const sarnovel::sessions::ReportNameKeys keys(
      sarnovel::sessions::ResolveReportSortLocale(u"CN", sarnovel::SystemEnvironment()));
  bool descending = false;
  for (auto _ : state) {
    std::vector<std::pair<std::string, std::u16string>> keyed;
    keyed.reserve(names.size());
    for (std::u16string& n : names) keyed.emplace_back(keys.Key(n), std::move(n));
    std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
      return descending ? b.first < a.first : a.first < b.first;
    });
    for (size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].second);
    descending = !descending;
    benchmark::DoNotOptimize(names.data());
  }
}
BENCHMARK(BM_StableSortNamesByCollatorKeys)->Unit(benchmark::kMillisecond);

}  // namespace
