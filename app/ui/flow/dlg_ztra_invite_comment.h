// The rating invitation: a small popup asking for a five-star rating of a named product, docked
// at the bottom-right of a window it follows (of this process, or of one of our processes that
// serves hooks; other programs' windows cannot be hooked). One popup serves the process; once
// its close button is used it is not offered again until the process ends. It sends itself
// WM_INITDIALOG when its window is created, and deletes itself once its window is gone, however
// that happened. A run (`InviteCommentRun`) holds the popup and whether it was closed; the
// program's is the process's, a test makes its own. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "app/foundation/hooks/hook_window.h"
#include "app/ui/theme/dpi_scale.h"
#include "kit/host/shostwnd.h"

namespace SOUI {

inline constexpr char16_t kInviteCommentLayout[] = u"LAYOUTGLOBAL:XML_DLG_ZTRA_INVITE_COMMENT";

class SDlgZtRaInviteComment;

// One run of the invitation: its popup, made on first use, and whether the popup's close button
// ended the run.
class InviteCommentRun {
 public:
  // How a text's width is measured on the popup's label.
  using Measure = std::function<int(SWindow* label, std::u16string_view text)>;
  // `measure` null: the label's own font (MeasureWindowText).
  explicit InviteCommentRun(Measure measure = nullptr) : measure_(std::move(measure)) {}
  // Destroys a popup still shown, and deletes one never shown.
  ~InviteCommentRun();
  InviteCommentRun(const InviteCommentRun&) = delete;
  InviteCommentRun& operator=(const InviteCommentRun&) = delete;

  // The popup, made on first use; none once it was closed for this run.
  SDlgZtRaInviteComment* Popup();
  bool closed() const { return closed_; }

 private:
  friend class SDlgZtRaInviteComment;
  int MeasureWidth(SWindow* label, std::u16string_view text) const;

  const Measure measure_;
  SDlgZtRaInviteComment* popup_ = nullptr;
  bool closed_ = false;
};

class SDlgZtRaInviteComment : public SHostWnd, public SDpiHandler<SDlgZtRaInviteComment> {
 public:
  static constexpr int kIdStars = 1, kIdClose = 8;
  // Widths from this one on widen the popup to the left.
  static constexpr int kNameWidth = 195;

  // The process's run: its popup, made on first use; none once it was closed for this run.
  static SDlgZtRaInviteComment* Instance();
  static bool ClosedForThisRun();

  void SetTexts(std::u16string_view first, std::u16string_view product_name);
  const std::u16string& GetProductName() const { return product_name_; }
  // Follows the window (null: stops following).
  void Follow(HWND window);
  void FollowHost(SHostWnd* host) { Follow(host != nullptr ? host->GetHwnd() : nullptr); }
  // Places the popup at the window's bottom-right now.
  void AlignTo(HWND window);
  void AlignTo(SHostWnd* host) { AlignTo(host != nullptr ? host->GetHwnd() : nullptr); }
  // Closes it for this run: stops following and destroys the window (this object with it).
  void Close();

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  bool HandleEvent(EventArgs* e) override;
  void OnCreated() override;
  void OnFinalMessage(HWND hwnd) override;

 private:
  friend class InviteCommentRun;
  explicit SDlgZtRaInviteComment(InviteCommentRun& run);
  ~SDlgZtRaInviteComment() override;
  void OnInitDialog();
  sarnovel::platform::LRESULT OnFollowedMessage(HWND window, UINT msg);
  void Unfollow();

  InviteCommentRun& run_;
  sarnovel::CHookWindow hook_;
  SWindow* label_ = nullptr;
  std::u16string first_text_;
  std::u16string product_name_;
};

}  // namespace SOUI
