/*
 * Runs the junk scan: it loads the rules tree, goes through the top-level categories in document
 * order and turns the files their rules match into report rows. RunJunkScan passes each rule to
 * ExecuteJunkRule, which picks a handler by element name and is called again for nested
 * categories. The handlers expand paths, consult the folder guards and sweep folders through a
 * JunkFileSink. They share one JunkRun, which holds the scan handle, the two base folders, the
 * next group id and the paths already reported. The first status other than SN_OK ends the scan.
 */
#include "engine/src/rules/junk_scan.h"

#include <vector>

#include "engine/src/fs/full_path.h"
#include "engine/src/fs/path_text.h"
#include "engine/src/fs/walk.h"
#include "engine/src/rules/junk_rules_file.h"
#include "engine/src/rules/rule_folder_guard.h"
#include "engine/src/scan/report_rows.h"
#include "engine/src/scan/scan_progress.h"
#include "engine/src/scan/scan_runner.h"
#include "platform/fs/directory.h"
#include "platform/text/utf.h"

namespace sarnovel::engine {
namespace {

// Compared with the DisplayName of top-level categories; files under the one that matches start
// out unselected.
constexpr std::u16string_view kDownloadsCategory = u"Page_JunkFiles_Report_Category_Downloads";

// The walk's context for one swept folder: turns each file into a row of one group.
class JunkFileSink : public FileVisitor {
 public:
  // `display` and `folder` are also kept as views, so the caller's strings must outlive the sink.
  // The handlers below keep both in the same scope.
  JunkFileSink(JunkRun& run, uint64_t group, uint64_t parent, std::u16string_view display, std::u16string_view folder,
               bool default_selected, bool header_wanted)
      : run_(run),
        group_(group),
        parent_(parent),
        display_(display),
        shared_display_(display),
        folder_(folder),
        shared_folder_(folder),
        default_selected_(default_selected),
        header_wanted_(header_wanted) {}

  void OnFile(const WalkedFile& file) override { OnJunkFile(file); }

 private:
  void OnJunkFile(const WalkedFile& file) {
    // Counted before the duplicate test, so a file reached by two rules adds to the progress twice
    // but to the report once.
    RecordScanProgress(run_.handle, file.path, file.size);
    // Overlapping rules would count the bytes twice and make the second removal fail.
    if (!run_.reported.emplace(file.path).second) return;
    // The header waits for the first file that is kept. A folder that is empty, or whose files
    // were all reported by earlier rules, gets no header row.
    if (header_wanted_ && !header_added_) {
      AddJunkFolderRow(run_.handle, folder_, group_, parent_, display_);
      header_added_ = true;
    }
    ReportRow row;
    row.text1.assign(file.path);
    row.text2.assign(file.name);
    row.text3 = shared_display_;
    row.text4 = shared_display_;
    row.info.group_id = group_;
    row.info.kind = SN_ROW_JUNK_FILE;
    row.info.size = file.size;
    row.info.modified = file.modified_ticks;
    row.info.cleanable = 1;
    row.info.default_selected = default_selected_ ? 1 : 0;
    row.info.file_type = SN_TYPE_OTHER;
    row.parent_group_id = parent_;
    row.modified_utc = file.modified_utc;
    // Device and inode together identify the file that was found, whereas its path may name
    // another file later.
    row.identity_known = true;
    row.device = file.device;
    row.inode = file.inode;
    row.rule_folder = shared_folder_;
    AddReportRow(run_.handle, std::move(row));
  }

  JunkRun& run_;
  uint64_t group_;
  uint64_t parent_;
  std::u16string_view display_;
  SharedText shared_display_;  // one copy for every row of the folder (title and rule name)
  std::u16string_view folder_;
  SharedText shared_folder_;  // one copy for every row of the folder
  bool default_selected_;
  // False when the files go into a group whose header has already been added by the caller.
  bool header_wanted_;
  bool header_added_ = false;
};

sn_status Sweep(JunkRun& run, std::u16string_view folder, std::u16string_view pattern, bool recurse,
                JunkFileSink& sink) {
  WalkOptions options;
  options.pattern = pattern;
  options.recurse = recurse;
  options.cancel = CancelFlag(&run.handle->scan_cancel);
  // The home and system folders were made canonical, but the part of the path that a rule adds was
  // not, so the requirement is handed to the walk.
  options.root_without_links = true;
  return WalkFiles(folder, options, sink).code();
}

// The context must be a vector of std::u16string, as Subfolders passes; the cast cannot check it.
// The path is copied into the vector.
void AppendFolder(void* context, const char16_t* path) {
  static_cast<std::vector<std::u16string>*>(context)->emplace_back(path);
}

sn_status Subfolders(JunkRun& run, std::u16string_view start, std::vector<std::u16string>* out) {
  return ListSubfolders(start, AppendFolder, out, CancelFlag(&run.handle->scan_cancel), true).code();
}

std::u16string Expand(const JunkRun& run, std::u16string_view path_template) {
  return ExpandJunkPath(path_template, run.user_home, run.system_root);
}

// A category header: a folder header without a folder.
void AddHeader(sn_product_scan* scan, std::u16string_view text3, uint64_t group, uint64_t parent) {
  AddJunkFolderRow(scan, {}, group, parent, text3);
}

sn_status RunNestedCategory(JunkRun& run, const RuleElement& element, uint64_t group, bool default_selected) {
  const std::u16string* name = element.Attribute(u"DisplayName");
  if (name == nullptr || name->empty()) return SN_FAILURE;
  // The id is taken before the children run, so theirs are higher. Unlike a folder header, the
  // category's is added even when nothing is found below it.
  const uint64_t id = run.folder_group++;
  AddHeader(run.handle, *name, id, group);
  for (const auto& child : element.children) {
    // The new id serves as both group and parent, so files lying directly in a ChildrenList start
    // here carry the same number in both fields. The selection default is inherited; the nested
    // name does not alter it.
    const sn_status status = ExecuteJunkRule(run, child, id, id, *name, default_selected);
    if (status != SN_OK) return status;
  }
  return SN_OK;
}

// A missing Path ends the scan with an error, while a folder or pattern the guards refuse just
// skips the rule. An empty Pattern counts as "*", but an empty DisplayName is used as it stands.
sn_status RunFolder(JunkRun& run, const RuleElement& element, uint64_t group, bool default_selected) {
  const std::u16string* path = element.Attribute(u"Path");
  if (path == nullptr) return SN_INVALID_ARGUMENT;
  const std::u16string folder = Expand(run, *path);
  const std::u16string* display_attribute = element.Attribute(u"DisplayName");
  const std::u16string display =
      display_attribute != nullptr ? *display_attribute : std::u16string(LastPathComponent(folder));
  const std::u16string* pattern_attribute = element.Attribute(u"Pattern");
  const std::u16string pattern =
      pattern_attribute == nullptr || pattern_attribute->empty() ? std::u16string(u"*") : *pattern_attribute;
  // A rule the guards refuse still takes its id, so the groups of later rules stay where they are.
  const uint64_t id = run.folder_group++;
  if (!MaySweepFolder(folder, run.system_root, run.user_home) || !IsPlainPattern(pattern)) return SN_OK;
  JunkFileSink sink(run, id, group, display, folder, default_selected, true);
  return Sweep(run, folder, pattern, true, sink);
}

// Sweeps the same EndPath under each matching subfolder of StartPath. With StartPath
// "/home/u/.app", subfolders p1 and p2 and EndPath "cache", the targets are
// "/home/u/.app/p1/cache" and "/home/u/.app/p2/cache", each a group of its own with the same
// display text.
sn_status RunFolderList(JunkRun& run, const RuleElement& element, uint64_t group, bool default_selected) {
  const std::u16string* start_path = element.Attribute(u"StartPath");
  const std::u16string* end_path = element.Attribute(u"EndPath");
  if (start_path == nullptr || end_path == nullptr) return SN_INVALID_ARGUMENT;
  const std::u16string start = Expand(run, *start_path);
  // Returns before an id is taken, unlike a refused Folder rule. A start that passes but cannot be
  // listed ends the scan with the listing's status.
  if (!IsPlainAbsoluteFolder(start)) return SN_OK;
  std::vector<std::u16string> subfolders;
  const sn_status listed = Subfolders(run, start, &subfolders);
  if (listed != SN_OK) return listed;
  const std::u16string* contains = element.Attribute(u"ContainsPath");
  const std::u16string* display_attribute = element.Attribute(u"DisplayName");
  const std::u16string display = display_attribute != nullptr ? *display_attribute : *end_path;
  for (const auto& subfolder : subfolders) {
    // The search covers the whole subfolder path, so text that already occurs in the start lets
    // all its subfolders through.
    if (contains != nullptr && !contains->empty() && subfolder.find(*contains) == std::u16string::npos) continue;
    const std::u16string target = CombinePath(subfolder, *end_path);
    struct stat st;
    // A target that is absent, a link or not a folder is passed over without an id. If the second
    // of three subfolders has no target, the first and third get consecutive ids.
    if (platform::LstatPath(platform::Utf16ToUtf8Lossless(target), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    const uint64_t id = run.folder_group++;
    // Judges the joined path, since EndPath comes from the rules too and decides where the sweep
    // ends up.
    if (!MaySweepFolder(target, run.system_root, run.user_home)) continue;
    JunkFileSink sink(run, id, group, display, target, default_selected, true);
    const sn_status status = Sweep(run, target, u"*", true, sink);
    if (status != SN_OK) return status;
  }
  return SN_OK;
}

// Gives each subfolder of the start its own group, then adds the files lying directly in the start
// to the group passed in. If the next id is 20 and the start holds a and b, they become groups 20
// and 21, while the loose files of a rule in the first top-level category go to group 1 with
// parent 0.
sn_status RunChildrenList(JunkRun& run, const RuleElement& element, uint64_t group, uint64_t parent,
                          std::u16string_view key, bool default_selected) {
  const std::u16string* start_path = element.Attribute(u"StartPath");
  if (start_path == nullptr) return SN_INVALID_ARGUMENT;
  const std::u16string start = Expand(run, *start_path);
  if (!IsPlainAbsoluteFolder(start)) return SN_OK;
  std::vector<std::u16string> subfolders;
  const sn_status listed = Subfolders(run, start, &subfolders);
  if (listed != SN_OK) return listed;
  // A start the guards refuse is listed only for the ids its subfolders take; nothing is swept.
  const bool may_sweep = MaySweepFolder(start, run.system_root, run.user_home);
  for (const auto& subfolder : subfolders) {
    const std::u16string display(LastPathComponent(subfolder));
    const uint64_t id = run.folder_group++;
    if (!may_sweep) continue;
    JunkFileSink sink(run, id, group, display, subfolder, default_selected, true);
    const sn_status status = Sweep(run, subfolder, u"*", true, sink);
    if (status != SN_OK) return status;
  }
  if (!may_sweep) return SN_OK;
  // No header, as the category has added one for this group, and no recursion, as the subfolders
  // were swept above.
  JunkFileSink direct(run, group, parent, key, start, default_selected, false);
  return Sweep(run, start, u"*", false, direct);
}

}  // namespace

// Names are matched exactly, and an element with another name is ignored without an error.
// `parent` and `key` matter to ChildrenList alone; the other handlers derive their own from
// `group` and the element.
sn_status ExecuteJunkRule(JunkRun& run, const RuleElement& element, uint64_t group, uint64_t parent,
                          std::u16string_view key, bool default_selected) {
  if (element.name == u"Category") return RunNestedCategory(run, element, group, default_selected);
  if (element.name == u"Folder") return RunFolder(run, element, group, default_selected);
  if (element.name == u"FolderList") return RunFolderList(run, element, group, default_selected);
  if (element.name == u"ChildrenList") return RunChildrenList(run, element, group, parent, key, default_selected);
  return SN_OK;
}

sn_status RunJunkScan(sn_product_scan* scan, const OwnedRequest& request) {
  if (request.user_home.empty() || request.system_root.empty() || request.rules_path.empty()) {
    return SN_INVALID_ARGUMENT;
  }
  RuleElement root;
  {
    // The inner block ends this timer before the enumeration timer starts, so the two stages do
    // not overlap.
    StageTimer timer(scan, &sn_scan_performance::rules_parse_us);
    const Status loaded = LoadJunkRulesFile(request.rules_path, &root);
    if (!loaded.ok()) return loaded.code();
  }
  if (root.name != u"Root") return SN_FAILURE;

  StageTimer timer(scan, &sn_scan_performance::enumerate_us);
  JunkRun run;
  run.handle = scan;
  // Canonical once, so no reported path has a symlinked ancestor and the guards compare alike.
  run.user_home = CanonicalFileSystemPath(request.user_home);
  run.system_root = CanonicalFileSystemPath(request.system_root);
  uint64_t category_number = 1;
  for (const auto& category : root.children) {
    // Other elements directly under the root are skipped and take no number: Category, Folder,
    // Category gives the two categories 1 and 2.
    if (category.name != u"Category") continue;
    const std::u16string* key = category.Attribute(u"DisplayName");
    if (key == nullptr || key->empty()) return SN_FAILURE;
    // Decided once per top-level category and passed down to all the rules inside it.
    const bool default_selected = *key != kDownloadsCategory;
    {
      // Held for the assignment alone; a lock kept through the sweeps would block other users of
      // the mutex for as long as the category takes.
      platform::MutexLock lock(scan->mutex);
      scan->current_group = *key;
    }
    // Added before the category's rules run, so the header comes ahead of its files and appears
    // even if none are found. Parent 0 marks the top level.
    AddHeader(scan, *key, category_number, 0);
    for (const auto& child : category.children) {
      const sn_status status = ExecuteJunkRule(run, child, category_number, 0, *key, default_selected);
      if (status != SN_OK) return status;
    }
    ++category_number;
  }
  return SN_OK;
}

// Ties SN_MODE_JUNK to RunJunkScan, so it has to be called before a scan in that mode is started.
void RegisterJunkScan() { RegisterScanRunner(SN_MODE_JUNK, &RunJunkScan); }

}  // namespace sarnovel::engine
