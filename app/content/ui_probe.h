// The UI probe document: a small JSON object beside the program that tells an outside reader
// the host's state at every significant step. The members and their order are fixed; the file
// is replaced as a whole, so a reader polling it never sees half a document.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/sessions/scan_session.h"

namespace sarnovel::content {

inline constexpr char kUiProbeFileName[] = "sarnovel_ui_probe.json";
inline constexpr int kUiProbeRenameAttempts = 20;

struct UiProbeSize {
  int32_t w = 0;
  int32_t h = 0;
};

// What one document says. Texts are UTF-8 and not yet escaped.
struct UiProbeSnapshot {
  uint64_t probe_sequence = 0;
  uint64_t probe_write_failures = 0;
  bool shell_init_complete = false;
  bool module_pages_ready = false;
  bool sessions_ready = false;
  std::string ui_state = "Start";
  uint64_t ui_tasks_pending = 0;
  bool ui_tasks_draining = false;
  uint64_t operation_epoch = 0;
  bool scan_cancel_pending = false;
  bool virus_engine_ready = false;
  bool report_building = false;
  bool has_user_home = false;
  bool has_junk_rules = false;
  // Present: the report-layout form of the document; absent: the size form.
  struct ReportLayout {
    bool ok = false;
    int32_t ms = -1;
    std::string pages;
  };
  std::optional<ReportLayout> report_layout;
  int64_t report_tree_rows = 0;
  uint64_t scan_files_visited = 0;
  // Size form only.
  UiProbeSize client, parent, host, footer;
  bool footer_visible = false;
  bool footer_btn_clean = false;
  // "nav_junk", "start_title", "button_scan", "btn_web", "btn_customer", "report_notice".
  std::array<std::string, 6> widget_texts;
  uint64_t last_reclaimed_bytes = 0;
  uint64_t last_failed_bytes = 0;
  // The caption menu's tutorial, update, feedback, about, language and automatic entries.
  std::array<std::string, 6> menu_texts;
  int32_t btn_menu_x = 0, btn_menu_y = 0, btn_menu_w = 0, btn_menu_h = 0;
  bool diagnostic_available = false;
  sessions::NativeScanSessionDiagnostics diagnostics;
  uint64_t scan_motion_timeline_frames = 0;
};

// Every byte below 0x20 as \u00xx, a double quote and a backslash behind a backslash; all
// other bytes (UTF-8 included) unchanged.
std::string EscapeProbeText(std::string_view utf8);

// "{", one `  "key": value` member a line, "}", each line ended by a line feed.
std::string FormatUiProbe(const UiProbeSnapshot& snapshot);

struct UiProbeWriteResult {
  bool written = false;
  int rename_attempts = 0;
};

// Replaces <folder>/sarnovel_ui_probe.json: the text from `make_text` (asked only once the
// temporary file "<final>.tmp.<pid>" is open, never through a link) is written and flushed,
// renamed over the final name in up to 20 attempts 1 ms apart, and the folder flushed. A failed
// write or rename removes the temporary file.
UiProbeWriteResult WriteUiProbeFile(const std::string& folder, const std::function<std::string()>& make_text);

}  // namespace sarnovel::content
