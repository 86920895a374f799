// The page reader on arbitrary bytes, and the layout of what it read when the page is small
// enough to lay out quickly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/web/page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SOUI::IRenderFactory* factory = SOUI::CreateRenderFactory().Detach();
  const kit_web::PageDoc doc = kit_web::ParsePage(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const kit_web::Block& block : doc.blocks)
    for (const kit_web::Run& run : block.runs)
      if (run.action >= static_cast<int>(doc.actions.size())) __builtin_trap();
  if (size <= 4096) {
    kit_web::PageLayout layout;
    layout.Lay(doc, 300, 100, factory, {});
    (void)layout.ActionAt(SOUI::POINT{20, 20});
  }
  return 0;
}
