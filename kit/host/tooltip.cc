/*
 * Keeps one process-wide tool tip factory and falls back to SDefaultToolTip while it is empty; a
 * factory's null result is returned as is.
 */
#include "kit/host/tooltip.h"

#include "kit/host/default_tooltip.h"

namespace SOUI {
namespace {
ToolTipFactory& Factory() {
  static ToolTipFactory f;
  return f;
}
}  // namespace

void SetToolTipFactory(ToolTipFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<IToolTip> CreateToolTip(HWND host) {
  if (Factory()) return Factory()(host);
  return std::make_unique<SDefaultToolTip>(host);
}

}  // namespace SOUI
