/*
 * Turns each walked file that is above the size threshold and passes the walk's filter into one
 * report row, grouped by file type. RunLargeFileScan prepares the roots, which fills the list the
 * walk goes through, and the walk then hands its files to LargeFileVisitor::OnFile.
 */
#include "engine/src/large/large_scan.h"

#include "engine/src/fs/file_filters.h"
#include "engine/src/large/scan_walk.h"
#include "engine/src/scan/report_rows.h"
#include "engine/src/scan/scan_progress.h"
#include "engine/src/scan/scan_runner.h"

namespace sarnovel::engine {
namespace {

// Indexed by file type, so the order must follow the SN_TYPE values.
constexpr const char16_t* kTypeTexts[] = {u"Archives", u"Documents", u"Images", u"Media files", u"Other"};

class LargeFileVisitor : public FileVisitor {
 public:
  LargeFileVisitor(sn_product_scan* scan, const ScanWalk& walk) : scan_(scan), walk_(walk) {}

  void OnFile(const WalkedFile& file) override {
    // Counted before the filter, so small and skipped files are in the file and byte totals too.
    RecordScanProgress(scan_, file.path, file.size);
    if (file.size <= kLargeFileThreshold || !walk_.Keeps(file)) return;
    uint32_t type = ClassifyLargeFile(file.path);
    // An unexpected type would index past the end of kTypeTexts.
    if (type > SN_TYPE_OTHER) type = SN_TYPE_OTHER;

    ReportRow row;
    row.text1 = file.path;
    row.text2 = file.name;
    row.text3 = kTypeTexts[type];
    const std::size_t cut = file.path.find_last_of(u"\\/");
    if (cut != std::u16string_view::npos) row.text4 = file.path.substr(0, cut);
    // Group ids start at 1: Archives, type 0, is group 1 and Other, type 4, is group 5.
    row.info.group_id = type + 1;
    row.info.kind = SN_ROW_LARGE_FILE;
    row.info.size = file.size;
    row.info.modified = file.modified_ticks;
    row.modified_utc = file.modified_utc;
    row.identity_known = true;
    row.device = file.device;
    row.inode = file.inode;
    row.info.cleanable = 1;
    row.info.default_selected = 0;
    row.info.file_type = type;
    AddReportRow(scan_, std::move(row));
  }

 private:
  sn_product_scan* scan_;
  const ScanWalk& walk_;
};

}  // namespace

sn_status RunLargeFileScan(sn_product_scan* scan, const OwnedRequest& request) {
  ScanWalk walk(scan, request);
  const sn_status prepared = walk.PrepareRoots();
  if (prepared != SN_OK) return prepared;
  LargeFileVisitor visitor(scan, walk);
  return walk.Walk(visitor);
}

void RegisterLargeFileScan() { RegisterScanRunner(SN_MODE_LARGE, &RunLargeFileScan); }

}  // namespace sarnovel::engine
