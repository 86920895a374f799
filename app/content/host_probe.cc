// What the UI probe document says of the host: its readiness, page state, queue, operation,
// report, widget sizes and texts. The probe flow writes it.
#include <optional>
#include <string>

#include "app/content/content_host_impl.h"
#include "app/content/probe_hooks.h"
#include "app/content/ui_probe.h"
#include "app/ui/motions/scan_motion.h"
#include "kit/host/shostwnd.h"
#include "kit/window/swindow.h"
#include "platform/text/utf.h"
#include "platform/win/window.h"

namespace sarnovel::content {
namespace {

// A null `w` gives a value-initialised size, 0 by 0, so callers can pass on a failed lookup
// unchecked.
UiProbeSize SizeOf(const SOUI::SWindow* w) {
  if (!w) return {};
  const SOUI::RECT r = w->GetWindowRect();
  return {int32_t(r.right - r.left), int32_t(r.bottom - r.top)};
}

std::string TextOf(const SOUI::SWindow* w) { return w ? platform::Utf16ToUtf8Display(w->GetWindowText()) : ""; }

// PageStateName answers "Unknown" for a state it has no name for; the probe then says "Start", so
// a reader of the document cannot tell the two apart.
std::string StateName(UiPageState state) {
  const std::string_view name = PageStateName(state);
  return name == "Unknown" ? "Start" : std::string(name);
}

}  // namespace

void SarnovelContentHostImpl::WriteUiProbe() { probe_.Write(); }

// Fills `s` from the live widgets and flows. Where a source is missing (no motion widget, no
// client rectangle, no menu button, no diagnostics) the matching fields are left alone, so they
// keep what the caller's snapshot already held.
void SarnovelContentHostImpl::DescribeForProbe(UiProbeSnapshot& s) {
  // The cast gives null both for a missing widget and for one of another type; the frame count is
  // then not written.
  if (auto* motion = dynamic_cast<SOUI::SScanMotion*>(scan_.motion_widget())) {
    s.scan_motion_timeline_frames = motion->GetTimelineFrameCount();
  }
  s.module_pages_ready = page_host_.module_pages_ready();
  s.sessions_ready = page_sessions_.ready();
  s.ui_state = StateName(page_state().CurrentState());
  s.ui_tasks_pending = queue_.PendingCount();
  s.ui_tasks_draining = queue_.IsDraining();
  s.operation_epoch = epoch_.load();
  s.scan_cancel_pending = scan_.cancel_pending();
  s.virus_engine_ready = page_sessions_.EngineReady();
  s.report_building = report_builder_.building();
  s.has_user_home = hooks_.UserHome().has_value();
  s.has_junk_rules = hooks_.JunkRulesPath().has_value();
  // The layout is reported only once the self test was attempted, which keeps "not run" apart from
  // "ran and failed".
  if (const ReportLayoutSelfTest& test = page_host_.self_test(); test.attempted) {
    s.report_layout = UiProbeSnapshot::ReportLayout{test.succeeded, int32_t(test.elapsed_ms), test.names};
  }
  s.report_tree_rows = int64_t(reports_.row_count());
  s.scan_files_visited = scan_.files_visited();
  SOUI::SWindow* content_host = ContentHostWidget();
  if (main_window_) {
    platform::RECT client{};
    if (platform::GetClientRect(main_window_->GetHwnd(), &client)) {
      s.client = {int32_t(client.right - client.left), int32_t(client.bottom - client.top)};
    }
  }
  // The parent needs its own null check, since it is asked of the widget before SizeOf can look at
  // it.
  s.parent = SizeOf(content_host ? content_host->GetParent() : nullptr);
  s.host = SizeOf(content_host);
  SOUI::SWindow* footer = FindInRoot(u"shell_report_footer");
  s.footer = SizeOf(footer);
  s.footer_visible = footer && footer->IsVisible(true);
  s.footer_btn_clean = footer && footer->FindChildByName(u"button_clean");
  static constexpr std::u16string_view kWidgets[] = {u"nav_junk", u"start_title",  u"button_scan",
                                                     u"btn_web",  u"btn_customer", u"report_notice"};
  // The snapshot's array sets the loop's length and `i` pairs each text with its name, so the
  // array may hold no more entries than kWidgets and the order of both must agree.
  for (size_t i = 0; i < s.widget_texts.size(); ++i) s.widget_texts[i] = TextOf(FindInRoot(kWidgets[i]));
  // The page indexes the totals, so a value out of range falls back to Junk. The cast to size_t
  // covers negatives too: -1 becomes a huge number and fails the comparison.
  const CleanTotals& totals =
      clean_.totals(size_t(page_state().current) < size_t(kPageCount) ? page_state().current : UiPage::Junk);
  s.last_reclaimed_bytes = totals.freed_bytes;
  s.last_failed_bytes = totals.remaining_bytes;
  static constexpr std::u16string_view kMenu[] = {u"软件教程", u"检查更新", u"问题反馈", u"关于我们", u"语言", u"自动"};
  // As with the widget texts, kMenu must have at least as many entries as menu_texts, in the same
  // order.
  for (size_t i = 0; i < s.menu_texts.size(); ++i) s.menu_texts[i] = platform::Utf16ToUtf8Display(Translate(kMenu[i]));
  SOUI::SWindow* menu = FindInRoot(u"btn_menu");
  if (!menu) {
    if (SOUI::SWindow* caption = FindInRoot(u"part_caption")) menu = caption->FindChildByName(u"btn_menu");
  }
  if (menu) {
    const SOUI::RECT r = menu->GetWindowRect();
    // Only the corner is converted to screen coordinates; the size below still comes from `r`, as
    // moving a rectangle does not change it. Without a main window the position stays relative to
    // the client area.
    platform::POINT top_left{r.left, r.top};
    if (main_window_ && main_window_->GetHwnd()) platform::ClientToScreen(main_window_->GetHwnd(), &top_left);
    s.btn_menu_x = int32_t(top_left.x);
    s.btn_menu_y = int32_t(top_left.y);
    s.btn_menu_w = int32_t(r.right - r.left);
    s.btn_menu_h = int32_t(r.bottom - r.top);
  }
  if (std::optional<sessions::NativeScanSessionDiagnostics> diagnostics =
          page_sessions_.ScanDiagnostics(page_state().current)) {
    s.diagnostics = *diagnostics;
    s.diagnostic_available = true;
  }
}

}  // namespace sarnovel::content
