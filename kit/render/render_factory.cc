/*
 * Builds the cairo-backed objects behind the render interfaces and passes picture decoding on to a
 * replaceable decoder. A render target gets a pointer to its factory, through which it later makes
 * its default font.
 */
#include "kit/render/render_impl.h"
#include "kit/res/ui_def.h"

namespace SOUI {
namespace {

class SRenderFactoryImpl : public IRenderFactory {
 public:
  // The bitmap has no surface yet; Init or Adopt gives it one.
  CAutoRefPtr<IBitmap> CreateBitmap() override { return CAutoRefPtr<SBitmap>::Adopt(new SBitmap()); }
  CAutoRefPtr<IRenderTarget> CreateRenderTarget(int w, int h) override {
    return CAutoRefPtr<SRenderTarget>::Adopt(new SRenderTarget(this, w, h));
  }
  CAutoRefPtr<IRegion> CreateRegion() override { return CAutoRefPtr<SRegion>::Adopt(new SRegion()); }
  CAutoRefPtr<IPen> CreatePen(int style, COLORREF color, int width) override {
    return CAutoRefPtr<SPen>::Adopt(new SPen(style, color, width));
  }
  // Keys the descriptor leaves out come from the current UI definition's font.
  CAutoRefPtr<IFont> CreateFont(std::u16string_view descriptor) override {
    // Looked up on each call, so a font made after the UI definition changes follows the new one.
    const FontDesc& defaults = SUiDef::Get().GetUiDef()->DefaultFont();
    auto desc = ParseFontDesc(descriptor, defaults);
    // A descriptor that does not parse gives an empty reference.
    return desc ? CreateFont(*desc) : CAutoRefPtr<IFont>();
  }
  CAutoRefPtr<IFont> CreateFont(const FontDesc& desc) override { return CAutoRefPtr<SFont>::Adopt(new SFont(desc)); }
  void SetImgDecoderFactory(IImgDecoderFactory* decoder) override {
    decoder_ = CAutoRefPtr<IImgDecoderFactory>(decoder);
  }
  IImgDecoderFactory* GetImgDecoderFactory() const override { return decoder_.get(); }
  CAutoRefPtr<IBitmap> LoadBitmap(std::string_view bytes, int icon_size) override {
    // With no decoder set the result is an empty reference, whatever the bytes hold.
    return decoder_ ? decoder_->Decode(bytes, icon_size) : CAutoRefPtr<IBitmap>();
  }

 private:
  CAutoRefPtr<IImgDecoderFactory> decoder_;
};
using SRenderFactory = TObjRefImpl<SRenderFactoryImpl>;

}  // namespace

CAutoRefPtr<IRenderFactory> CreateRenderFactory() { return CAutoRefPtr<IRenderFactory>::Adopt(new SRenderFactory()); }

}  // namespace SOUI
