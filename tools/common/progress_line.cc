#include "tools/common/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "tools/common/printable.h"

namespace sarnovel::tools {
namespace {

constexpr char kClear[] = "\r\033[K";  // to the line's start, then erase to its end

size_t TerminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The code point starting at text[i] (a lone or broken byte counts as itself).
char32_t CodePointAt(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(k < text.size() ? text[k] : 0); };
  const unsigned char lead = byte(i);
  if (lead < 0xC0) return lead;
  if (lead < 0xE0) return ((lead & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
  if (lead < 0xF0) return ((lead & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
  return ((lead & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) | ((byte(i + 2) & 0x3Fu) << 6) | (byte(i + 3) & 0x3Fu);
}

// Terminals give East Asian wide characters two columns.
size_t Columns(char32_t c) {
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                    (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* out) : out_(out), active_(::isatty(::fileno(out)) != 0) {}

void ProgressLine::Show(const std::string& text) {
  if (!active_) return;
  // One column short of the edge: some terminals wrap as soon as the last column is written.
  const size_t columns = TerminalColumns(::fileno(out_));
  // A path's newline would break the line, and its controls would act on the terminal.
  const std::string line = Fit(Printable(text), columns > 1 ? columns - 1 : 1);
  std::fputs(kClear, out_);
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::fputs(kClear, out_);
  std::fflush(out_);
  shown_ = false;
}

std::string ProgressLine::Fit(const std::string& text, size_t columns) {
  size_t total = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsContinuation(text[i])) total += Columns(CodePointAt(text, i));
  }
  if (total <= columns) return text;
  if (columns == 0) return {};
  // Whole characters while a column is left for the ellipsis.
  size_t end = 0, taken = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsContinuation(text[i])) continue;
    const size_t width = Columns(CodePointAt(text, i));
    if (taken + width + 1 > columns) break;
    taken += width;
    end = i + 1;
    while (end < text.size() && IsContinuation(text[end])) ++end;
  }
  return text.substr(0, end) + "\u2026";
}

}  // namespace sarnovel::tools
