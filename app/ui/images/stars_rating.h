// The star-rating control ("starsrating"): a row of star skins with the chosen stars drawn over
// it; moving the pointer over the row chooses how many. Leaving the control keeps the choice.
// Without a star skin neither stars nor choosing work. UI thread only.
#pragma once

#include "kit/window/swindow.h"

namespace SOUI {

class SStarsRating : public SWindow {
  SOUI_CLASS_NAME_EX(SStarsRating, SWindow, u"starsrating", Window)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  SIZE GetDesiredSize(int width_hint, int height_hint) override;
  int GetChosenCount() const { return chosen_count_; }
  int GetStarCount() const { return star_count_; }

 protected:
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void OnPaint(IRenderTarget* rt) override;
  void OnScaleChanged(int scale) override;

 private:
  void LookUpSkins();
  void OnMouseMove(int x);

  SStringW star_name_, chosen_name_;
  ISkinObj* star_skin_ = nullptr;
  ISkinObj* chosen_skin_ = nullptr;
  int gap_ = 0;
  int star_count_ = 1;
  int chosen_count_ = 1;
};

}  // namespace SOUI
