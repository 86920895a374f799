// The small floating sort menu over a report page: four choices (by size, by name, ascending,
// descending), the key and direction last picked, and a `ReportCommandEvent` to the owner for
// each choice. The popup is the page's own "report_sort_menu" when its layout holds one, else a
// widget built from the layout "sort_popup" and inserted into the page, which only `Detach`
// removes again. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/report/report_events.h"
#include "kit/window/swindow.h"

namespace sarnovel::report {

// The popup's command codes.
inline constexpr uint32_t kSortPopupBySize = 2111;
inline constexpr uint32_t kSortPopupByName = 2112;
inline constexpr uint32_t kSortPopupAscending = 2113;
inline constexpr uint32_t kSortPopupDescending = 2114;

struct SortPopupOption {
  uint32_t command = 0;
  std::u16string label;
};

class NativeSortPopupController {
 public:
  NativeSortPopupController() = default;
  explicit NativeSortPopupController(std::vector<SortPopupOption> options) : options_(std::move(options)) {}
  // Removes a popup it built; the buttons' handlers point at this object.
  ~NativeSortPopupController();
  NativeSortPopupController(const NativeSortPopupController&) = delete;
  NativeSortPopupController& operator=(const NativeSortPopupController&) = delete;

  bool Attach(SOUI::SWindow* host);
  bool Open(SOUI::SWindow* host);
  // The general form: `exists` says whether a popup exists, `visibility` shows or hides it.
  bool Open(const std::function<bool()>& exists, std::function<void(bool)> visibility);
  void SetPopupVisible(bool visible);
  bool IsAttachedTo(const SOUI::SWindow* window) const;
  // `pt` in the host window's client coordinates, as the kit's widget rectangles are.
  bool HandleOutsideClick(SOUI::POINT pt);
  bool OnItemClick(SOUI::EventArgs* e);
  void Detach();

  bool IsOpen() const { return open_; }
  bool SelectCommand(uint32_t command);
  bool SelectCommandIfOpen(uint32_t command);
  bool Close();
  bool ClearOpen();
  void Unbind();

  void SetCommandHandler(ReportChangeCallback handler) { handler_ = std::move(handler); }
  ReportSortKey sort_key() const { return key_; }
  bool descending() const { return descending_ != 0; }
  const std::vector<SortPopupOption>& options() const { return options_; }
  SOUI::SWindow* host() const { return SOUI::SWindow::FromSwnd(host_); }
  SOUI::SWindow* popup() const { return SOUI::SWindow::FromSwnd(popup_); }
  bool popup_from_layout() const { return popup_from_layout_; }

 private:
  // Key or direction of a choice; false for any other code.
  bool Apply(uint32_t command);
  void Raise(uint32_t command);
  void Hide();

  bool open_ = false;
  ReportSortKey key_ = ReportSortKey::Size;
  uint32_t descending_ = 1;
  ReportChangeCallback handler_;
  std::vector<SortPopupOption> options_;
  std::function<void(bool)> visibility_;
  bool visibility_bound_ = false;
  // Handles, not pointers: the page may be destroyed with its popup before this object hears.
  SOUI::SWND host_ = 0;
  SOUI::SWND popup_ = 0;
  bool popup_from_layout_ = false;
  // The buttons of every popup built, so none calls this object once it is gone.
  std::vector<std::pair<SOUI::SWND, int>> subscriptions_;
};

}  // namespace sarnovel::report
