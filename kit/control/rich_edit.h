// A read-only, display-only text view under the edit tags ("richedit", "edit"): no typing,
// no input method. It lays its text out itself so that it can space lines ("interHeight")
// and wrap at "maxWidth".
//
// Attributes: "multiLines" (several lines; else one), "wordWrap" (wrap at the width; on by
// default with multiLines), "dotted" (one line cut with "…" to the width), "autoFitSize" (the
// desired size is the text's), "maxWidth" (the widest a line may be, dp), "interHeight" (extra
// px between lines, dp); "readOnly", "sbEnable" and "sbSkin" change nothing. It keeps a
// selection {start, end} in UTF-16 units, answered to EM_EXGETSEL / EM_EXSETSEL ({0, -1}
// selects all; ends are clamped to the text), and raises EVT_RE_NOTIFY when its text changes,
// unless the internal-change flag is set.
#pragma once

#include <vector>

#include "kit/window/swindow.h"

namespace SOUI {

inline constexpr UINT EM_EXGETSEL = 0x0434, EM_EXSETSEL = 0x0437;
inline constexpr int EVT_RE_NOTIFY = 10600;

struct CHARRANGE {
  LONG cpMin = 0;
  LONG cpMax = 0;
};

class SRichEdit : public SWindow {
  SOUI_CLASS_NAME_EX(SRichEdit, SWindow, u"richedit", Window)
 public:
  SRichEdit();
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  // Replaces the text (and raises EVT_RE_NOTIFY unless the internal-change flag is set).
  void SetWindowText(std::u16string_view text);
  void SetInternalChange(bool on) { internal_change_ = on; }
  bool IsInternalChange() const { return internal_change_; }
  CHARRANGE GetSel() const { return sel_; }
  bool HasFocus() const;
  SIZE GetDesiredSize(int width_hint, int height_hint) override;

  // The lines of the last layout (the text as drawn) and whether it was cut with "…".
  const std::vector<SStringW>& GetLayoutLines() const { return lines_; }
  bool IsEllipsized() const { return ellipsized_; }
  // Lays the text out for a width (px) with the widget's font; returns the text's size.
  SIZE LayoutText(int width);

 protected:
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void OnPaint(IRenderTarget* rt) override;

 private:
  int MaxWidthPx() const;
  bool multi_lines_ = false;
  bool word_wrap_ = false;
  bool word_wrap_set_ = false;
  bool dotted_ = false;
  bool auto_fit_ = false;
  double max_width_dp_ = -1;
  double inter_height_dp_ = 0;
  bool internal_change_ = false;
  CHARRANGE sel_;
  std::vector<SStringW> lines_;
  bool ellipsized_ = false;
  int line_height_ = 0;
};

class SEdit : public SRichEdit {
  SOUI_CLASS_NAME_EX(SEdit, SRichEdit, u"edit", Window)
};

}  // namespace SOUI
