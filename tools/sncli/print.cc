#include "tools/sncli/print.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <vector>

#include "tools/common/printable.h"

namespace sarnovel::tools {

void PrintProgress(std::FILE* out, sn_status result, const sn_product_scan_progress& p) {
  std::fprintf(out,
               "scan result=%u state=%u files_visited=%" PRIu64 " bytes_visited=%" PRIu64 " reported_rows=%" PRIu64
               " reported_bytes=%" PRIu64 "\n",
               result, p.state, p.files_visited, p.bytes_visited, p.reported_rows, p.reported_bytes);
}

namespace {

// A scan's rows run to tens of megabytes: gathered into pieces of about this size, they reach the
// output in hundreds of writes instead of the stream's thousands of 4 KiB ones, and the piece adds
// little to what the process holds beside the scan's rows.
constexpr std::size_t kRowPieceBytes = std::size_t{64} << 10;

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

namespace {

// Printable's bytes appended to `out`. The usual text, printable ASCII with nothing to escape, is
// narrowed a piece at a time through a buffer on the stack (one pass that also tells whether it
// was all such).
void AppendPrintable(std::string& out, std::u16string_view text) {
  constexpr std::size_t kPiece = 512;
  char piece[kPiece];
  const std::size_t at = out.size();
  for (std::size_t start = 0; start < text.size(); start += kPiece) {
    const std::size_t count = std::min(kPiece, text.size() - start);
    unsigned other = 0;  // any unit Printable would not print as it is sets it
    for (std::size_t i = 0; i < count; ++i) {
      const char16_t c = text[start + i];
      other |= static_cast<unsigned>(!IsPrintedAsIs(c));
      piece[i] = static_cast<char>(c);
    }
    if (other != 0) {
      out.resize(at);
      out += Printable(text);
      return;
    }
    out.append(piece, count);
  }
}

template <typename Number>
void AppendNumber(std::string& out, Number value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

bool PrintRows(std::FILE* out, sn_product_scan* scan) {
  uint64_t count = 0;
  if (sn_product_scan_report_count(scan, &count) != SN_OK) return false;
  // Reused from row to row: a scan's rows can number hundreds of thousands. Sized for the usual
  // row, each is read with one call; only a longer text needs a second.
  constexpr std::size_t kUsualText = 512;
  std::vector<char16_t> texts[4];
  for (auto& text : texts) text.resize(kUsualText);
  RowPieces rows(out);
  for (uint64_t index = 0; index < count; ++index) {
    uint64_t needed[4] = {0, 0, 0, 0};
    sn_report_row_info info{};
    const auto read = [&] {
      return sn_product_scan_report_row(scan, index, texts[0].data(), texts[0].size(), &needed[0], texts[1].data(),
                                        texts[1].size(), &needed[1], texts[2].data(), texts[2].size(), &needed[2],
                                        texts[3].data(), texts[3].size(), &needed[3], &info);
    };
    sn_status status = read();
    if (status == SN_BUFFER_TOO_SMALL) {
      for (int i = 0; i < 4; ++i) {
        if (texts[i].size() < needed[i]) texts[i].resize(static_cast<size_t>(needed[i]));
      }
      status = read();
    }
    if (status != SN_OK) return false;
    uint64_t parent = 0;
    if (sn_product_scan_report_row_parent_group_id(scan, index, &parent) != SN_OK) return false;

    std::string& line = rows.piece();
    line += "row ";
    AppendNumber(line, index);
    line += " id=";
    if (info.row_id == SN_HEADER_ROW_ID) {
      line += "header";
    } else {
      AppendNumber(line, info.row_id);
    }
    line += " group=";
    AppendNumber(line, info.group_id);
    line += " parent=";
    AppendNumber(line, parent);
    line += " kind=";
    AppendNumber(line, info.kind);
    line += " size=";
    AppendNumber(line, info.size);
    line += " selected=";
    AppendNumber(line, info.default_selected);
    line += " cleanable=";
    AppendNumber(line, info.cleanable);
    line += " type=";
    AppendNumber(line, info.file_type);
    static const char* const kLabels[4] = {" text1=", " text2=", " text3=", " text4="};
    for (int i = 0; i < 4; ++i) {
      // Up to the text's NUL, as the engine ends it.
      line += kLabels[i];
      AppendPrintable(line, std::u16string_view(texts[i].data()));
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
