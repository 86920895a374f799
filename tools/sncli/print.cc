#include "tools/sncli/print.h"

#include <algorithm>
#include <cinttypes>
#include <vector>

#include "platform/text/utf.h"

namespace sarnovel::tools {

std::string Printable(std::u16string_view text) {
  std::string bytes = platform::Utf16ToUtf8Lossless(text);
  if (std::none_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return bytes;  // nothing to escape: the usual row
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x20) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void PrintProgress(std::FILE* out, sn_status result, const sn_product_scan_progress& p) {
  std::fprintf(out,
               "scan result=%u state=%u files_visited=%" PRIu64 " bytes_visited=%" PRIu64 " reported_rows=%" PRIu64
               " reported_bytes=%" PRIu64 "\n",
               result, p.state, p.files_visited, p.bytes_visited, p.reported_rows, p.reported_bytes);
}

namespace {

// A scan's rows run to tens of megabytes: gathered into pieces of about this size, they reach the
// output in a few dozen writes instead of the stream's thousands of 4 KiB ones.
constexpr std::size_t kRowPieceBytes = std::size_t{1} << 20;

// Rows gathered into pieces, each written whole once full, the last when this goes.
class RowPieces {
 public:
  explicit RowPieces(std::FILE* out) : out_(out) { piece_.reserve(kRowPieceBytes + 4096); }
  RowPieces(const RowPieces&) = delete;
  RowPieces& operator=(const RowPieces&) = delete;
  ~RowPieces() { Write(); }

  std::string& piece() { return piece_; }
  void EndRow() {
    piece_ += '\n';
    if (piece_.size() >= kRowPieceBytes) Write();
  }

 private:
  void Write() {
    if (!piece_.empty()) std::fwrite(piece_.data(), 1, piece_.size(), out_);
    piece_.clear();
  }

  std::FILE* out_;
  std::string piece_;
};

}  // namespace

bool PrintRows(std::FILE* out, sn_product_scan* scan) {
  uint64_t count = 0;
  if (sn_product_scan_report_count(scan, &count) != SN_OK) return false;
  // Reused from row to row: a scan's rows can number hundreds of thousands.
  std::vector<char16_t> texts[4];
  RowPieces rows(out);
  for (uint64_t index = 0; index < count; ++index) {
    // Two calls per row: lengths first, then the texts.
    uint64_t needed[4] = {0, 0, 0, 0};
    sn_report_row_info info{};
    sn_status status = sn_product_scan_report_row(scan, index, nullptr, 0, &needed[0], nullptr, 0, &needed[1], nullptr,
                                                  0, &needed[2], nullptr, 0, &needed[3], &info);
    if (status != SN_OK && status != SN_BUFFER_TOO_SMALL) return false;
    for (int i = 0; i < 4; ++i) {
      if (texts[i].size() < needed[i]) texts[i].resize(static_cast<size_t>(needed[i]));
    }
    status = sn_product_scan_report_row(scan, index, texts[0].data(), needed[0], &needed[0], texts[1].data(), needed[1],
                                        &needed[1], texts[2].data(), needed[2], &needed[2], texts[3].data(), needed[3],
                                        &needed[3], &info);
    if (status != SN_OK) return false;
    uint64_t parent = 0;
    if (sn_product_scan_report_row_parent_group_id(scan, index, &parent) != SN_OK) return false;

    std::string id = info.row_id == SN_HEADER_ROW_ID ? "header" : std::to_string(info.row_id);
    // Room for every field at its widest (twenty digits each).
    char head[256];
    const int length = std::snprintf(head, sizeof head,
                                     "row %" PRIu64 " id=%s group=%" PRIu64 " parent=%" PRIu64 " kind=%u size=%" PRId64
                                     " selected=%u cleanable=%u type=%u",
                                     index, id.c_str(), info.group_id, parent, info.kind, info.size,
                                     info.default_selected, info.cleanable, info.file_type);
    std::string& line = rows.piece();
    line.append(head, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof head) - 1)));
    static const char* const kLabels[4] = {" text1=", " text2=", " text3=", " text4="};
    for (int i = 0; i < 4; ++i) {
      // Up to the text's NUL, as the engine ends it.
      line += kLabels[i];
      line += Printable(std::u16string_view(texts[i].data()));
    }
    rows.EndRow();
  }
  return true;
}

void PrintPerformance(std::FILE* out, const sn_scan_performance& p) {
  std::fprintf(out,
               "performance mode=%u total_us=%" PRIu64 " root_filter_us=%" PRIu64 " rules_parse_us=%" PRIu64
               " enumerate_us=%" PRIu64 " size_group_us=%" PRIu64 " sample_hash_us=%" PRIu64 " sample_group_us=%" PRIu64
               " full_hash_prepare_us=%" PRIu64 " full_hash_us=%" PRIu64 " result_group_us=%" PRIu64
               " files_visited=%" PRIu64 " bytes_visited=%" PRIu64 " candidate_files=%" PRIu64 " sampled_files=%" PRIu64
               " full_hashed_files=%" PRIu64 " duplicate_groups=%" PRIu64 " report_records=%" PRIu64
               " cleanable_rows=%" PRIu64 " result=%d\n",
               p.mode, p.total_us, p.root_filter_us, p.rules_parse_us, p.enumerate_us, p.size_group_us,
               p.sample_hash_us, p.sample_group_us, p.full_hash_prepare_us, p.full_hash_us, p.result_group_us,
               p.files_visited, p.bytes_visited, p.candidate_files, p.sampled_files, p.full_hashed_files,
               p.duplicate_groups, p.report_records, p.cleanable_rows, p.result);
}

}  // namespace sarnovel::tools
