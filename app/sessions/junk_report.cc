#include "app/sessions/junk_report.h"

#include <array>
#include <unordered_map>
#include <utility>

namespace sarnovel::sessions {
namespace {

struct KeyText {
  std::u16string_view key;
  std::u16string_view text;
};

// Constant data: nothing to initialise at run time, so any thread may read it at any time.
constexpr std::array<KeyText, 17> kCategoryTexts{{
    {u"Page_JunkFiles_Report_Category_SystemCaches", u"系统缓存"},
    {u"Page_JunkFiles_Report_ApplicationTemporaryFiles", u"应用程序临时文件"},
    {u"Page_JunkFiles_Report_ApplicationLogs", u"应用程序日志"},
    {u"Page_JunkFiles_Report_SystemTemporaryFiles", u"系统临时文件"},
    {u"Page_JunkFiles_Report_SystemLogs", u"系统日志"},
    {u"Page_JunkFiles_Report_Category_ApplicationCaches", u"应用程序缓存"},
    {u"Page_JunkFiles_Report_ApplicationCache", u"应用程序缓存"},
    {u"Page_JunkFiles_Report_Category_MailCaches", u"邮件缓存"},
    {u"Page_JunkFiles_Report_MailCache", u"邮件缓存"},
    {u"Page_JunkFiles_Report_Category_BrowserCaches", u"浏览器缓存"},
    {u"Page_JunkFiles_Report_Category_FirefoxCache", u"Firefox缓存"},
    {u"Page_JunkFiles_Report_Category_ChromeCache", u"Chrome缓存"},
    {u"Page_JunkFiles_Report_Category_EdgeCache", u"Edge缓存"},
    {u"Page_JunkFiles_Report_Cache", u"缓存"},
    {u"Page_JunkFiles_Report_Category_OfficeCaches", u"Office缓存"},
    {u"Page_JunkFiles_Report_OfficeCache", u"Office缓存"},
    {u"Page_JunkFiles_Report_Category_Downloads", u"下载"},
}};

struct KeyIcon {
  std::u16string_view key;
  uint32_t icon;
};

constexpr std::array<KeyIcon, 9> kCategoryIcons{{
    {u"Page_JunkFiles_Report_Category_SystemCaches", 3},
    {u"Page_JunkFiles_Report_Category_ApplicationCaches", 4},
    {u"Page_JunkFiles_Report_Category_MailCaches", 5},
    {u"Page_JunkFiles_Report_Category_BrowserCaches", 6},
    {u"Page_JunkFiles_Report_Category_OfficeCaches", 7},
    {u"Page_JunkFiles_Report_Category_Downloads", 8},
    {u"Page_JunkFiles_Report_Category_ChromeCache", 9},
    {u"Page_JunkFiles_Report_Category_FirefoxCache", 10},
    {u"Page_JunkFiles_Report_Category_EdgeCache", 11},
}};

}  // namespace

std::u16string JunkCategoryDisplayName(std::u16string_view key) {
  for (const KeyText& entry : kCategoryTexts) {
    if (entry.key == key) return std::u16string(entry.text);
  }
  return std::u16string(key);
}

uint32_t JunkCategoryIconId(std::u16string_view key) {
  for (const KeyIcon& entry : kCategoryIcons) {
    if (entry.key == key) return entry.icon;
  }
  return kFileIcon;
}

namespace {

// Where each group sits: its position at every level from the top. Groups are only ever
// appended, so a position path stays right while the vectors on it move; a look-up is a hash
// probe and a walk of the group's depth instead of a search of the whole tree.
class GroupPlaces {
 public:
  explicit GroupPlaces(std::vector<ReportGroup>& top) : top_(top) {}

  ReportGroup* Find(uint64_t id) {
    const auto it = places_.find(id);
    return it == places_.end() ? nullptr : Resolve(it->second);
  }

  ReportGroup* Add(ReportGroup group, uint64_t parent_id) {
    std::vector<uint32_t> place;
    std::vector<ReportGroup>* siblings = &top_;
    if (parent_id != 0) {
      if (const auto it = places_.find(parent_id); it != places_.end()) {
        place = it->second;
        siblings = &Resolve(place)->children;
      }
    }
    place.push_back(static_cast<uint32_t>(siblings->size()));
    const uint64_t id = group.id;
    siblings->push_back(std::move(group));
    places_.emplace(id, std::move(place));
    return &siblings->back();
  }

 private:
  ReportGroup* Resolve(const std::vector<uint32_t>& place) {
    ReportGroup* group = &top_[place[0]];
    for (size_t i = 1; i < place.size(); ++i) group = &group->children[place[i]];
    return group;
  }

  std::vector<ReportGroup>& top_;
  std::unordered_map<uint64_t, std::vector<uint32_t>> places_;
};

}  // namespace

std::vector<ReportGroup> BuildJunkReportGroups(const std::vector<ReportRecord>& records) {
  // Each group's items are reserved once from a count, instead of moving them as they grow.
  std::unordered_map<uint64_t, uint32_t> file_counts;
  for (const ReportRecord& record : records) {
    if (record.row_kind == SN_ROW_JUNK_FILE) ++file_counts[record.group_id];
  }
  std::vector<ReportGroup> top;
  GroupPlaces places(top);
  // Rows of one rule arrive together: the last group and the last rule text are looked up once.
  ReportGroup* group = nullptr;
  std::u16string rule_key;
  std::u16string rule_text;
  for (const ReportRecord& record : records) {
    if (record.row_kind != SN_ROW_JUNK_FILE && record.row_kind != SN_ROW_GROUP_HEADER) continue;
    if (group == nullptr || group->id != record.group_id) group = places.Find(record.group_id);
    if (group == nullptr) {
      ReportGroup created;
      created.id = record.group_id;
      created.name = JunkCategoryDisplayName(record.texts.category());
      created.icon_id = JunkCategoryIconId(record.texts.category());
      created.command = kReportGroupCommand;
      if (const auto it = file_counts.find(record.group_id); it != file_counts.end()) {
        created.items.reserve(it->second);
      }
      places.Add(std::move(created), record.parent_group_id);
      group = places.Find(record.group_id);  // the append may have moved groups
    }
    if (record.row_kind == SN_ROW_GROUP_HEADER) {
      if (!record.texts.path().empty()) group->detail = record.texts.path();
      continue;
    }
    if (record.texts.detail() != rule_key) {
      rule_key = record.texts.detail();
      rule_text = JunkCategoryDisplayName(rule_key);
    }
    ReportItem item = MakeReportItem(record, record.default_selected);
    item.detail = rule_text;
    group->items.push_back(std::move(item));
  }
  for (ReportGroup& g : top) g.RecomputeTotals();
  return top;
}

}  // namespace sarnovel::sessions
