// What the report views give the content host: the report adapters of the four pages, created
// over the built reports and bound to the list widgets of a loaded Report page. The host owns
// one; without it no report list binds.
#pragma once

#include "app/content/page_state.h"
#include "app/sessions/ui_hand_off.h"

namespace SOUI {
class SWindow;
}

namespace sarnovel::content {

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
};

}  // namespace sarnovel::content
