// What the report views give the content host: the report adapters of the four pages, created
// over the built reports and bound to the list widgets of a loaded Report page. The host owns
// one; without it no report list binds. The flows hand it built reports and read back the
// checked rows; a binder that keeps no reports answers with nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/content/page_state.h"
#include "app/report/report_events.h"
#include "app/report/report_group_set.h"
#include "app/sessions/ui_hand_off.h"

namespace SOUI {
class SWindow;
}

namespace sarnovel::content {

struct BuildResult;

class ReportBinder {
 public:
  virtual ~ReportBinder() = default;
  // The page's adapter exists and holds rows.
  virtual bool HasReport(UiPage page) const = 0;
  // Creates missing adapters, hands the page's adapter `poster`, and sets it on the list
  // widgets below `page_root`. False when a widget or an adapter is missing.
  virtual bool BindReportList(UiPage page, SOUI::SWindow& page_root, const sessions::UiTaskPoster& poster) = 0;
  // Unbinds the adapters' handlers and releases them.
  virtual void ClearAllReports() = 0;

  // Replaces the module's report by the built one; the old adapter loses its handlers and
  // poster first. May throw; the host turns that into a failed report.
  virtual void ReplaceReport(BuildResult& built) { (void)built; }
  // Unbinds and releases one module's adapter (the large page also drops its entries).
  virtual void ClearReport(UiPage page) { (void)page; }
  // Engine row ids of the checkable checked items in report order, item id 0 skipped.
  virtual std::vector<uint64_t> SelectedRowIds(UiPage page) const {
    (void)page;
    return {};
  }
  // Checks every checkable row of the page's report (a duplicate group keeps one file unchecked).
  virtual void SelectAll(UiPage page) { (void)page; }
  // The virus report's item of that id; null when there is none.
  virtual const sessions::ReportItem* VirusRow(uint64_t item_id) const {
    (void)item_id;
    return nullptr;
  }
  virtual report::ReportSelectionTotals CheckedTotals(UiPage page) const {
    (void)page;
    return {};
  }
  // Every existing adapter raises its commands to `handler` (empty: none).
  virtual void SetCommandHandler(const report::ReportChangeCallback& handler) { (void)handler; }
  // The UI language each new duplicate report sorts its names in; checked by the host first.
  virtual void SetReportLanguage(std::u16string_view code) { (void)code; }
};

}  // namespace sarnovel::content
