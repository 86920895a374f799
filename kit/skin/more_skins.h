// The scroll-bar skin ("scrollbar"), animation skins ("skinani" and its GIF form "gif") and
// the kit's built-in drawings of the system skins.
//
//   <scrollbar name="n" src="PNGSYSTEM:SYS_SCROLLBAR" states="4" margin="3"/>
//     two rows of `states` equal cells: the rail on top, the thumb below, one column per
//     state (normal, hover, pushed, disabled); each cell drawn as a nine-slice.
//   <skinani name="n" src="PNG:frames" states="8" delay="100"/>   frames side by side
//   <gif name="n" src="GIF:loading"/>   frames and delays of an animated picture
//
// Images named by "src" decode, and strips slice into frames, on the skin's first use. The "gif"
// skin is registered by the program, not by RegisterKitSkins.
#pragma once

#include <vector>

#include "kit/skin/skins.h"
#include "platform/os/mutex.h"

namespace SOUI {

// Scroll-bar parts as the state argument: part × 4 + widget state.
inline constexpr int SB_RAIL = 0, SB_THUMB = 1;
inline constexpr int MakeScrollBarState(int part, int state) { return part * 4 + state; }

class SSkinScrollbar : public ISkinObj {
  SOUI_CLASS_NAME_EX(SSkinScrollbar, ISkinObj, u"scrollbar", Skin)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  void DrawByState(IRenderTarget* rt, const RECT& rect, int state, BYTE alpha = 0xFF) const override;
  int GetStates() const override { return 8; }

 private:
  SLazyImage image_;
  int states_ = 4;
  RECT margin_{};
};

// Frames with a delay each (ms); GetStates() is the frame count.
class SSkinAni : public ISkinObj {
  SOUI_CLASS_NAME_EX(SSkinAni, ISkinObj, u"skinani", Skin)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  void DrawByState(IRenderTarget* rt, const RECT& rect, int state, BYTE alpha = 0xFF) const override;
  int GetStates() const override;
  SIZE GetSkinSize() const override;
  int GetFrameDelay(int frame) const;
  // Replaces the frames (each with its delay in ms; at least 10).
  void SetFrames(std::vector<CAutoRefPtr<IBitmap>> frames, std::vector<int> delays);

 private:
  // The frames, sliced from the strip first when "src", "states" or "delay" changed since.
  const std::vector<CAutoRefPtr<IBitmap>>& Frames() const;
  mutable sarnovel::platform::Mutex frames_mu_;
  mutable std::vector<CAutoRefPtr<IBitmap>> frames_ GUARDED_BY(frames_mu_);
  mutable std::vector<int> delays_ GUARDED_BY(frames_mu_);
  mutable bool slice_pending_ GUARDED_BY(frames_mu_) = false;
  int states_ GUARDED_BY(frames_mu_) = 1;
  int delay_ GUARDED_BY(frames_mu_) = 100;
  SLazyImage strip_ GUARDED_BY(frames_mu_);
  bool has_strip_ GUARDED_BY(frames_mu_) = false;
};

class SSkinGif : public SSkinAni {
  SOUI_CLASS_NAME_EX(SSkinGif, SSkinAni, u"gif", Skin)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  // Frames and delays of an animated picture; false when the bytes are none.
  bool LoadFromMemory(std::string_view bytes);
};

// Decodes every frame of an animated picture (composited, as shown) with its delay in ms.
bool DecodeAnimation(std::string_view bytes, std::vector<CAutoRefPtr<IBitmap>>* frames, std::vector<int>* delays);

// The kit's drawing of a system skin ("_skin.sys.checkbox", "_skin.sys.tree.toggle",
// "_skin.sys.menu.check", "_skin.sys.menu.arrow", "_skin.sys.menu.sep", "_skin.sys.border",
// "_skin.sys.btn.close" / "maximize" / "restore" / "minimize", "_skin.sys.prog.bkgnd",
// "_skin.sys.prog.bar", "_skin.sys.vscrollbar"); null for any other name. Used when no
// loaded system skin of that name exists.
ISkinObj* GetBuiltinSystemSkin(std::u16string_view name);

void RegisterMoreKitSkins(SObjectFactoryMgr& mgr);  // scrollbar, skinani

}  // namespace SOUI
