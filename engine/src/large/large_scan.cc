#include "engine/src/large/large_scan.h"

#include <sys/stat.h>

#include "engine/src/large/scan_files.h"
#include "engine/src/scan/report_rows.h"
#include "engine/src/scan/scan_progress.h"
#include "platform/text/utf.h"

namespace sarnovel::engine {
namespace {

constexpr const char16_t* kTypeTexts[] = {u"Archives", u"Documents", u"Images", u"Media files", u"Other"};

struct LargeFileContext {
  sn_product_scan* scan;
  const OwnedRequest& request;
  const ScanFiles& files;
};

// Only regular files can be large files: a walk that met anything else (a device node, a
// pseudo-file) must not turn it into a row the user could delete.
bool IsRegularFile(std::u16string_view path) {
  struct stat info {};
  return ::lstat(platform::Utf16ToUtf8Lossless(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void OnLargeFile(void* context, const char16_t* path, int64_t size, uint64_t modified, const char16_t* name) {
  auto& ctx = *static_cast<LargeFileContext*>(context);
  const std::u16string_view full(path);
  RecordScanProgress(ctx.scan, full, size);
  if (ctx.files.large_include(path, size, ctx.request) == 0) return;
  if (!IsRegularFile(full)) return;
  uint32_t type = ctx.files.classify(path);
  if (type > SN_TYPE_OTHER) type = SN_TYPE_OTHER;

  ReportRow row;
  row.text1 = full;
  row.text2 = name;
  row.text3 = kTypeTexts[type];
  const std::size_t cut = full.find_last_of(u"\\/");
  if (cut != std::u16string_view::npos) row.text4 = full.substr(0, cut);
  row.info.group_id = type + 1;
  row.info.kind = SN_ROW_LARGE_FILE;
  row.info.size = size;
  row.info.modified = modified;
  row.info.cleanable = 1;
  row.info.default_selected = 0;
  row.info.file_type = type;
  AddReportRow(ctx.scan, std::move(row));
}

}  // namespace

sn_status RunLargeFileScan(sn_product_scan* scan, const OwnedRequest& request) {
  const ScanFiles files = CurrentScanFiles();
  if (!files.prepare_roots || !files.walk || !files.large_include || !files.classify) return SN_FAILURE;
  std::vector<std::u16string> roots;
  {
    StageTimer timer(scan, &sn_scan_performance::root_filter_us);
    const sn_status status = files.prepare_roots(request.roots, &roots);
    if (status != SN_OK) return status;
  }
  StageTimer timer(scan, &sn_scan_performance::enumerate_us);
  LargeFileContext context{scan, request, files};
  for (const auto& root : roots) {
    const sn_status status = files.walk(root, request, OnLargeFile, &context, scan);
    if (status != SN_OK) return status;
  }
  return SN_OK;
}

}  // namespace sarnovel::engine
