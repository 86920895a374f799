// The junk tree model beside its plain baselines, on the groups make_groups.py writes
// (run_groups.sh runs it):
//  - copying 200,000 items in 2,000 nested groups and building a ReportTreeModel over the copy,
//    beside the deep copy alone (what the report builder hands over anyway), and the build
//    alone for its own share;
//  - SetAllChecked (true: select all before a clean) then CheckedRowIds on that model, beside a
//    plain recursive walk that writes the same flags and collects the same ids.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/report/report_tree_model.h"

namespace {

using sarnovel::report::ReportTreeModel;
using sarnovel::sessions::FormatReportSize;
using sarnovel::sessions::ReportGroup;
using sarnovel::sessions::ReportItem;

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::vector<ReportGroup> LoadGroups() {
  const char* path = std::getenv("BREVALO_BENCH_REPORT_GROUPS");
  if (path == nullptr) throw std::runtime_error("BREVALO_BENCH_REPORT_GROUPS names no file (see run_groups.sh)");
  std::ifstream in(path);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  std::vector<ReportGroup> top;
  std::vector<ReportGroup*> open;  // the last group of each depth
  std::string kind;
  while (in >> kind) {
    if (kind == "G") {
      size_t depth = 0;
      ReportGroup group;
      std::string name;
      in >> depth >> group.id;
      std::getline(in >> std::ws, name);
      group.name = Widen(name);
      std::vector<ReportGroup>& siblings = depth == 0 ? top : open.at(depth - 1)->children;
      siblings.push_back(std::move(group));
      open.resize(depth);
      open.push_back(&siblings.back());
    } else {
      ReportItem item;
      int enabled = 0, checked = 0;
      std::string item_path;
      in >> item.id >> item.size >> enabled >> checked;
      std::getline(in >> std::ws, item_path);
      item.path = Widen(item_path);
      item.icon_path = item.path;
      item.name = item.path.substr(item.path.rfind(u'/') + 1);
      item.size_text = FormatReportSize(item.size);
      item.enabled = enabled != 0;
      item.checked = checked != 0 && item.enabled;
      open.back()->items.push_back(std::move(item));
    }
  }
  for (ReportGroup& group : top) group.RecomputeTotals();
  return top;
}

const std::vector<ReportGroup>& Groups() {
  static const std::vector<ReportGroup> groups = LoadGroups();
  return groups;
}

void BM_DeepCopyGroups(benchmark::State& state) {
  const std::vector<ReportGroup>& groups = Groups();
  for (auto _ : state) {
    std::vector<ReportGroup> copy = groups;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_DeepCopyGroups)->Unit(benchmark::kMillisecond);

void BM_CopyAndBuildTreeModel(benchmark::State& state) {
  const std::vector<ReportGroup>& groups = Groups();
  for (auto _ : state) {
    ReportTreeModel model(groups);
    benchmark::DoNotOptimize(model.RowCount());
  }
}
BENCHMARK(BM_CopyAndBuildTreeModel)->Unit(benchmark::kMillisecond);

// The model's own share: the copy is made and released outside the timing.
void BM_BuildTreeModelOnly(benchmark::State& state) {
  const std::vector<ReportGroup>& groups = Groups();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<ReportGroup> copy = groups;
    state.ResumeTiming();
    auto model = std::make_unique<ReportTreeModel>(std::move(copy));
    benchmark::DoNotOptimize(model->RowCount());
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildTreeModelOnly)->Unit(benchmark::kMillisecond);

void BM_SetAllCheckedAndCheckedRowIds(benchmark::State& state) {
  ReportTreeModel model(Groups());
  for (auto _ : state) {
    model.SetAllChecked(true);
    std::vector<uint64_t> ids = model.CheckedRowIds();
    benchmark::DoNotOptimize(ids.data());
  }
}
BENCHMARK(BM_SetAllCheckedAndCheckedRowIds)->Unit(benchmark::kMicrosecond);

void WalkChecked(ReportGroup& group, std::vector<uint64_t>& ids) {
  if (!group.has_enabled_items) return;
  for (ReportItem& item : group.items) {
    if (!item.enabled) continue;
    item.checked = true;
    if (item.id != 0) ids.push_back(item.id - 1);
  }
  for (ReportGroup& child : group.children) WalkChecked(child, ids);
}

size_t ItemCount(const std::vector<ReportGroup>& groups) {
  size_t count = 0;
  for (const ReportGroup& group : groups) count += group.items.size() + ItemCount(group.children);
  return count;
}

void BM_PlainCheckWalk(benchmark::State& state) {
  std::vector<ReportGroup> groups = Groups();
  const size_t items = ItemCount(groups);
  for (auto _ : state) {
    // Reserved up front as the model does, so growing the list is not what the baseline pays.
    std::vector<uint64_t> ids;
    ids.reserve(items);
    for (ReportGroup& group : groups) WalkChecked(group, ids);
    benchmark::DoNotOptimize(ids.data());
  }
}
BENCHMARK(BM_PlainCheckWalk)->Unit(benchmark::kMicrosecond);

}  // namespace
