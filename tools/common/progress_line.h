// One progress line on a terminal, redrawn in place: each update clears what the last one left
// (a shorter line would otherwise keep the tail of a longer one) and is cut to the terminal's
// width (a wrapped line would not be redrawn in place). Off the terminal it writes nothing, so
// a log or a pipe keeps the tool's lines alone.
#pragma once

#include <cstdio>
#include <string>

namespace sarnovel::tools {

class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* out);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { Clear(); }

  bool active() const { return active_; }
  // Replaces the line with `text` (UTF-8, or a path's own bytes), written as Printable writes it.
  void Show(const std::string& text);
  // Removes the line, so what follows starts on a clean one.
  void Clear();

  // `text` cut to at most `columns` characters (code points), with "…" as its last when cut.
  static std::string Fit(const std::string& text, size_t columns);

 private:
  std::FILE* out_;
  bool active_;
  bool shown_ = false;
};

}  // namespace sarnovel::tools
