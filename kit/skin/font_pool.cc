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
  // A descriptor naming neither a font nor a face is the UI's default font: it takes the face the
  // language package gives "default", so Japanese is drawn in Japanese forms and Latin text in a
  // Latin face rather than in the Simplified Chinese face of the UI definition.
  SStringW name = desc->name;
  if (name.empty() && ParseFontDesc(descriptor, FontDesc{})->face.empty()) name = u"default";
  if (app->GetTranslator()) {
    if (auto face = app->GetTranslator()->FontFace(name)) desc->face = *face;
  }
  desc->size = (desc->size * scale + 50) / 100;
  CAutoRefPtr<IFont> font = app->GetRenderFactory()->CreateFont(*desc);
  cache_[key] = font;
  return font;
}

}  // namespace SOUI
