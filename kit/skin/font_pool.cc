#include "kit/skin/font_pool.h"

#include "kit/core/kit_services.h"
#include "kit/res/ui_def.h"
#include "kit/translator/translator.h"

namespace SOUI {

SFontPool& SFontPool::Get() {
  static SFontPool* pool = new SFontPool();  // fonts may be asked for during static teardown
  return *pool;
}

CAutoRefPtr<IFont> SFontPool::GetFont(std::u16string_view descriptor, int scale) {
  if (scale <= 0) scale = 100;
  const auto key = std::make_pair(SStringW(descriptor), scale);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  IKitServices* app = KitServices();
  if (!app || !app->GetRenderFactory()) return {};
  auto desc = ParseFontDesc(descriptor, SUiDef::Get().GetUiDef()->DefaultFont());
  if (!desc) return {};
  if (!desc->name.empty() && app->GetTranslator()) {
    if (auto face = app->GetTranslator()->FontFace(desc->name)) desc->face = *face;
  }
  desc->size = (desc->size * scale + 50) / 100;
  CAutoRefPtr<IFont> font = app->GetRenderFactory()->CreateFont(*desc);
  cache_[key] = font;
  return font;
}

}  // namespace SOUI
