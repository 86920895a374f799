// Tool tips: one per host, made by the application's replaceable factory (which may make
// none). The host's loop feeds it through a message filter.
#pragma once

#include <functional>
#include <memory>

#include "kit/core/kit_types.h"
#include "platform/win/message_loop.h"

namespace SOUI {

class IToolTip : public sarnovel::platform::MessageFilter {
 public:
  // The hovered widget's tip (an empty text hides it); `id` tells widgets apart.
  virtual void UpdateTip(uint32_t id, const RECT& rect, std::u16string_view text, int scale) = 0;
  virtual void ClearTip() = 0;
  // Every message the host's loop sees, before dispatch.
  virtual void RelayEvent(const MSG* msg) = 0;
  bool PreTranslateMessage(MSG* msg) override {
    RelayEvent(msg);
    return false;
  }
};

// Makes the tool tip of a host window; may return null (no tool tip).
using ToolTipFactory = std::function<std::unique_ptr<IToolTip>(HWND host)>;
void SetToolTipFactory(ToolTipFactory factory);  // empty: the kit's default (popup/default_tooltip.h)
std::unique_ptr<IToolTip> CreateToolTip(HWND host);

// A tip that only remembers what it would show (the kit's default tip builds on it).
class SRecordingToolTip : public IToolTip {
 public:
  void UpdateTip(uint32_t id, const RECT& rect, std::u16string_view text, int) override {
    id_ = id;
    rect_ = rect;
    text_ = SStringW(text);
  }
  void ClearTip() override { text_.clear(); }
  void RelayEvent(const MSG*) override { ++relayed_; }
  const SStringW& text() const { return text_; }
  int relayed() const { return relayed_; }

 private:
  uint32_t id_ = 0;
  RECT rect_{};
  SStringW text_;
  int relayed_ = 0;
};

}  // namespace SOUI
