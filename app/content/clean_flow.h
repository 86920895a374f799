// The clean flow: the clean of a module's checked rows (or of one virus row), its progress bar,
// and its endings: all cleaned (CleanComplete), cancelled, and partly failed (the report rebuilt
// from the rows that remain, back to Report; Start when no report can be rebuilt). It keeps the
// totals of each page's last clean. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/content/operation.h"
#include "app/content/page_state.h"
#include "app/sessions/clean_session.h"
#include "app/virus/native_virus_session.h"

namespace SOUI {
class SWindow;
}

namespace sarnovel::analytics {
class Tracker;
}

namespace sarnovel::sessions {
class NativeSessionSet;
}

namespace sarnovel::content {

class ReportBinder;

// "清理大小 <freed>    失败大小 <remaining>", both labels translated.
std::u16string FormatCleanSizes(uint64_t cleaned, uint64_t failed);

// The bytes of one page's last clean.
struct CleanTotals {
  uint64_t cleaned = 0;
  uint64_t selected_bytes = 0;
  uint64_t freed_bytes = 0;
  uint64_t remaining_bytes = 0;
};

// What the clean flow drives: the pages, the report it rebuilds, the operation epoch and the
// sessions.
class CleanTarget {
 public:
  virtual ~CleanTarget() = default;
  virtual const UiPageStateMachine& page_state() const = 0;
  virtual bool CommitPageState(const UiPageStateMachine& next) = 0;
  virtual bool ApplyPageEvent(UiPageEvent event) = 0;
  // A text to translate, and one shown as it is.
  virtual void SetStatusText(std::u16string_view source) = 0;
  virtual void SetStatusMessage(std::u16string_view text) = 0;
  virtual void SetReportNotice(std::u16string_view text) = 0;
  virtual void ShowCleanNotice(std::u16string_view text) = 0;
  // The page's report rebuilt from the rows that remain; false when none could be.
  virtual bool RebuildReport(UiPage page, bool keep_checks) = 0;
  virtual void ClearModuleReport(UiPage page) = 0;
  virtual void WriteUiProbe() = 0;
  virtual bool sessions_ready() const = 0;
  // The sessions are enabled and no shutdown has begun.
  virtual bool AcceptsWork() const = 0;
  // A new operation on `page` under the next epoch.
  virtual NativeUiOperationIdentity BeginOperation(UiPage page) = 0;
  // A start that failed: the epoch moves on, so nothing it delivers is current.
  virtual void AbandonOperation() = 0;
  virtual bool IsCurrent(const NativeUiOperationIdentity& identity) const = 0;
  virtual bool shutting_down() const = 0;
  // A virus row's delete waits for its confirmation.
  virtual bool row_action_pending() const = 0;
  virtual ReportBinder* report_binder() const = 0;
  // Null before the sessions are enabled.
  virtual sessions::NativeSessionSet* session_set() = 0;
  virtual virus::NativeVirusSession* virus_session() = 0;
  virtual analytics::Tracker* tracker() = 0;
};

class CleanFlow {
 public:
  CleanFlow(CleanTarget& target, ProgressThrottle& throttle);

  // The clean button: refused while another operation still ends.
  bool CleanSelected();
  // `single_row`: the report item id of one virus row; none: the checked rows.
  bool StartClean(std::optional<uint64_t> single_row);
  void OnNativeCleanUpdate(const NativeUiOperationIdentity& identity, const sessions::NativeCleanUpdate& update);
  void OnVirusCleanUpdate(const NativeUiOperationIdentity& identity, const virus::NativeVirusCleanUpdate& update);
  void UpdateProgress(uint64_t processed, uint64_t targets, uint64_t freed, std::u16string_view current_file);
  // No report can be rebuilt: the page commits Start (no event leads there from Cleaning).
  void ReturnToStart(UiPage page, std::u16string_view status);

  // The Cleaning page's widgets, found under `content_host` when the page is entered.
  void FindProgressWidgets(SOUI::SWindow* content_host);
  void ForgetProgressWidgets() { widgets_ = {}; }
  const CleanTotals& totals(UiPage page) const { return totals_[size_t(page)]; }

 private:
  CleanTarget& target_;
  ProgressThrottle& throttle_;
  std::array<CleanTotals, kPageCount> totals_{};
  // The clean is of one virus row.
  bool single_row_ = false;
  struct ProgressWidgets {
    SOUI::SWindow* found_size = nullptr;    // "clean_found_size"
    SOUI::SWindow* phase = nullptr;         // "clean_phase"
    SOUI::SWindow* current_file = nullptr;  // "clean_current_file"
    SOUI::SWindow* track = nullptr;         // "clean_progress_track"
    SOUI::SWindow* fill = nullptr;          // "clean_progress_fill"
  };
  ProgressWidgets widgets_;
};

}  // namespace sarnovel::content
