/*
 * Turns a FontDesc into a pango font description that lives as long as the object. The face goes
 * through the alias table once, at construction.
 */
#include "kit/render/font_alias.h"
#include "kit/render/render_impl.h"

namespace SOUI {

SFontImpl::SFontImpl(const FontDesc& desc)
    : desc_(desc), family_(FontAliases::Get().Resolve(desc.face)), pango_(pango_font_description_new()) {
  pango_font_description_set_family(pango_, family_.c_str());
  // An absolute size is in device units, not points: 14 is passed as 14 * PANGO_SCALE.
  pango_font_description_set_absolute_size(pango_, static_cast<double>(desc_.size) * PANGO_SCALE);
  pango_font_description_set_weight(pango_, static_cast<PangoWeight>(desc_.weight));
  pango_font_description_set_style(pango_, desc_.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
}

SFontImpl::~SFontImpl() { pango_font_description_free(pango_); }

}  // namespace SOUI
