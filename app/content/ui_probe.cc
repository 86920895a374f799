/*
 * Turns a snapshot of the host's state into JSON text and puts that text on disk in one step.
 * FormatUiProbe feeds the members in document order to a small builder, which places the
 * separators and quotes. WriteUiProbeFile knows nothing of the format: it asks a callback for the
 * text, writes it to a temporary file in the same folder and renames that over the final name.
 * Failures come back in the result and are not thrown by the file steps themselves.
 */
#include "app/content/ui_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/fs/unique_fd.h"
#include "platform/sys/atomic_replace.h"

namespace sarnovel::content {
namespace {

// Appended, not "\"" + text: g++ 12 reports a literal inserted at the front of a temporary string
// as an overlapping copy.
std::string InQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

// Collects the document in out_, with members in the order of the calls. Numbers and booleans go
// in bare, texts in quotes.
class Members {
 public:
  void Bool(const char* key, bool value) { Raw(key, value ? "true" : "false"); }
  void Unsigned(const char* key, uint64_t value) { Raw(key, std::to_string(value)); }
  void Signed(const char* key, int64_t value) { Raw(key, std::to_string(value)); }
  void Text(const char* key, std::string_view utf8) { Raw(key, InQuotes(EscapeProbeText(utf8))); }
  // Only for text known to hold no quote, backslash or control byte, such as a state name;
  // anything else would break the document and belongs in Text.
  void Unescaped(const char* key, std::string_view utf8) { Raw(key, InQuotes(utf8)); }
  void Size(const char* w_key, const char* h_key, const UiProbeSize& size) {
    Signed(w_key, size.w);
    Signed(h_key, size.h);
  }
  std::string Finish() { return out_ + "\n}\n"; }

 private:
  void Raw(const char* key, const std::string& value) {
    // A size of 2 means that only "{\n" is there, so this is the first member. Each later one
    // first writes the comma that ends the line before it: a=1 and b=2 give "{\n  \"a\": 1,\n
    // \"b\": 2", and no trailing comma ever needs removing.
    out_ += out_.size() == 2 ? "  \"" : ",\n  \"";
    out_ += key;
    out_ += "\": ";
    out_ += value;
  }
  std::string out_ = "{\n";
};

}  // namespace

std::string EscapeProbeText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    // Where char is signed, a UTF-8 byte such as 0xE6 is -26 and would pass the test for control
    // bytes. The unsigned value keeps it out of that branch.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", unsigned(byte));
      out += code;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

// The order of the calls below is the order in the document, and readers may depend on it. The
// presence of report_layout picks the form: three layout members before report_tree_rows, or ten
// size members after scan_files_visited, never both.
std::string FormatUiProbe(const UiProbeSnapshot& s) {
  Members m;
  m.Unsigned("probe_sequence", s.probe_sequence);
  m.Unsigned("probe_write_failures", s.probe_write_failures);
  m.Bool("shell_init_complete", s.shell_init_complete);
  m.Bool("module_pages_ready", s.module_pages_ready);
  m.Bool("sessions_ready", s.sessions_ready);
  m.Unescaped("ui_state", s.ui_state);
  m.Unsigned("ui_tasks_pending", s.ui_tasks_pending);
  m.Bool("ui_tasks_draining", s.ui_tasks_draining);
  m.Unsigned("operation_epoch", s.operation_epoch);
  m.Bool("scan_cancel_pending", s.scan_cancel_pending);
  m.Bool("virus_engine_ready", s.virus_engine_ready);
  m.Bool("report_building", s.report_building);
  m.Bool("has_user_home", s.has_user_home);
  m.Bool("has_junk_rules", s.has_junk_rules);
  if (s.report_layout) {
    m.Bool("report_layout_ok", s.report_layout->ok);
    m.Signed("report_layout_ms", s.report_layout->ms);
    m.Text("report_layout_pages", s.report_layout->pages);
  }
  m.Signed("report_tree_rows", s.report_tree_rows);
  m.Unsigned("scan_files_visited", s.scan_files_visited);
  if (!s.report_layout) {
    m.Size("hwnd_client_w", "hwnd_client_h", s.client);
    m.Size("parent_w", "parent_h", s.parent);
    m.Size("host_w", "host_h", s.host);
    m.Size("footer_w", "footer_h", s.footer);
    // The two footer flags are written as 0 or 1, unlike the other booleans, which are true or
    // false.
    m.Signed("footer_visible", s.footer_visible ? 1 : 0);
    m.Signed("footer_btn_clean", s.footer_btn_clean ? 1 : 0);
  }
  // Paired with widget_texts by index. The loop runs to the size of the texts, so a new text needs
  // a key at the same place here.
  static constexpr const char* kWidgetKeys[] = {"nav_junk_text", "start_title_text",  "btn_scan_text",
                                                "btn_web_text",  "btn_customer_text", "report_notice_text"};
  for (size_t i = 0; i < s.widget_texts.size(); ++i) m.Text(kWidgetKeys[i], s.widget_texts[i]);
  m.Unsigned("last_reclaimed_bytes", s.last_reclaimed_bytes);
  m.Unsigned("last_failed_bytes", s.last_failed_bytes);
  static constexpr const char* kMenuKeys[] = {"menu_tutorial_text", "menu_update_text",   "menu_feedback_text",
                                              "menu_about_text",    "menu_language_text", "menu_auto_text"};
  for (size_t i = 0; i < s.menu_texts.size(); ++i) m.Text(kMenuKeys[i], s.menu_texts[i]);
  m.Signed("btn_menu_screen_x", s.btn_menu_x);
  m.Signed("btn_menu_screen_y", s.btn_menu_y);
  m.Signed("btn_menu_screen_w", s.btn_menu_w);
  m.Signed("btn_menu_screen_h", s.btn_menu_h);
  // These members are written even when diagnostic_available is false, so the set of keys doesn't
  // change. A reader must check that flag before it relies on the numbers.
  const sessions::NativeScanSessionDiagnostics& d = s.diagnostics;
  m.Bool("native_scan_diagnostic_available", s.diagnostic_available);
  m.Bool("native_scan_wrapper_running", d.running);
  m.Bool("native_scan_product_mode", d.product_mode);
  // Enumerations go out as their numeric values, so renumbering one changes what readers see.
  m.Signed("native_core_state", int32_t(d.state));
  m.Signed("native_core_result", int32_t(d.result));
  m.Signed("native_core_phase", int32_t(d.phase));
  m.Unsigned("native_core_files_visited", d.files_visited);
  m.Unsigned("native_core_report_rows", d.report_rows);
  m.Bool("native_notification_active", d.notification.accepting);
  m.Bool("native_notification_callback_registered", d.notification.callback_registered);
  m.Bool("native_notification_pending", d.notification.pending);
  m.Signed("native_notification_latest_state", int32_t(d.notification.latest_state));
  m.Signed("native_notification_latest_result", int32_t(d.notification.latest_result));
  m.Unsigned("native_notification_publish_count", d.notification.publish_count);
  m.Unsigned("native_notification_terminal_count", d.notification.terminal_count);
  m.Unsigned("native_notification_acknowledgement_count", d.notification.acknowledgement_count);
  m.Unsigned("native_notification_wake_count", d.notification.wake_count);
  m.Unsigned("scan_motion_timeline_frames", s.scan_motion_timeline_frames);
  return m.Finish();
}

// A result with no attempts means that the failure came before the first rename; one with attempts
// but not written means that every rename failed.
UiProbeWriteResult WriteUiProbeFile(const std::string& folder, const std::function<std::string()>& make_text) {
  UiProbeWriteResult result;
  if (folder.empty()) return result;
  const std::string path = folder + "/" + kUiProbeFileName;
  // Being in the same folder keeps the rename within one file system, which it needs to swap the
  // file in one step. The process id keeps two processes from sharing a temporary file.
  const std::string temporary = path + ".tmp." + std::to_string(::getpid());
  // O_NOFOLLOW makes the open fail when the name is a symbolic link. O_TRUNC empties a file left
  // behind under the same name.
  platform::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return result;
  // Asked once, and only here, so a folder that can't be written costs no formatting and has no
  // side effects from the callback.
  const std::string text = make_text();
  // The bytes are flushed before the rename, so that a crash can't leave the final name on a file
  // whose contents never reached the disk.
  bool ok = platform::WriteAll(fd.get(), text) && ::fsync(fd.get()) == 0;
  // Release gives up ownership, so the descriptor isn't closed a second time. The close stands
  // first in the expression because it must run even after a failed write.
  ok = ::close(fd.Release()) == 0 && ok;
  if (!ok) {
    ::unlink(temporary.c_str());
    return result;
  }
  // A rename can lose to a reader on some systems; the attempts bound how long a probe waits.
  while (result.rename_attempts < kUiProbeRenameAttempts) {
    // Counted before the try, so success at once reports 1 and total failure reports 20, after at
    // least 20 ms of sleep.
    ++result.rename_attempts;
    if (::rename(temporary.c_str(), path.c_str()) == 0) {
      result.written = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!result.written) {
    ::unlink(temporary.c_str());
    return result;
  }
  // Flushing the folder makes the new name itself durable. Its outcome isn't reported, since
  // readers already see the new file.
  platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return result;
}

}  // namespace sarnovel::content
