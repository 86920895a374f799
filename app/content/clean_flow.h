// The clean flow: the clean of a module's checked rows (or of one virus row), its progress bar,
// and its endings: all cleaned (CleanComplete), cancelled, and partly failed (the report rebuilt
// from the rows that remain, back to Report; Start when no report can be rebuilt). It keeps the
// totals of each page's last clean. A failed file clean that started with few descriptors free
// adds a notice that names the limit; a duplicate clean that left files says why, as far as the
// clean session could tell. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/flow_controls.h"
#include "app/content/host_questions.h"
#include "app/content/host_services.h"
#include "app/content/operation.h"
#include "app/content/page_clean_update.h"
#include "app/content/page_sessions.h"
#include "app/content/page_state.h"
#include "platform/os/open_file_limit.h"

namespace SOUI {
class SWindow;
}

namespace sarnovel::content {

// "清理大小 <freed>    失败大小 <remaining>", both labels translated.
std::u16string FormatCleanSizes(uint64_t cleaned, uint64_t failed);

class CleanFlow final : public CleanControl {
 public:
  // `sessions`: where a page's clean starts; `questions`: where a failed clean's notice is shown.
  CleanFlow(HostServices& services, PageStates& pages, ReportControl& reports, PageSessions& sessions,
            ProgressThrottle& throttle, const HostQuestions& questions);

  // The clean button: refused while another operation still ends.
  bool CleanSelected();
  // `single_row`: the report item id of one virus row; none: the checked rows.
  bool StartClean(std::optional<uint64_t> single_row) override;
  // A clean's update, a file page's or the virus page's.
  void OnCleanUpdate(const NativeUiOperationIdentity& identity, const PageCleanUpdate& update);
  void UpdateProgress(uint64_t processed, uint64_t targets, uint64_t freed, std::u16string_view current_file);
  // No report can be rebuilt: the page commits Start (no event leads there from Cleaning).
  void ReturnToStart(UiPage page, std::u16string_view status);
  // After a file clean that failed: when few descriptors were free as it started, a notice that
  // names the limit beside `sizes`, the failed clean's own text.
  void NoticeLowOpenFileLimit(std::u16string_view sizes);
  // After a clean that left duplicates whose reason the clean session worked out (`left`): when
  // one was left for another account's sake, a notice beside `sizes` with a line for each
  // reason, each with its count.
  void NoticeDuplicatesLeft(const sessions::DuplicatesLeft& left, std::u16string_view sizes);

  // The Cleaning page's widgets, found under `content_host` when the page is entered.
  void FindProgressWidgets(SOUI::SWindow* content_host);
  void ForgetProgressWidgets() { widgets_ = {}; }
  const CleanTotals& totals(UiPage page) const override { return totals_[size_t(page)]; }

 private:
  HostServices& services_;
  PageStates& pages_;
  ReportControl& reports_;
  PageSessions& sessions_;
  ProgressThrottle& throttle_;
  const HostQuestions& questions_;
  std::array<CleanTotals, kPageCount> totals_{};
  // The clean is of one virus row.
  bool single_row_ = false;
  // Taken as the clean starts: few free then names the limit when the clean fails.
  std::optional<platform::DescriptorRoom> descriptors_at_start_;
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
