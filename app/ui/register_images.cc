/*
 * Registers the SImageWndEx, SQrCode and SStarsRating controls with the factory manager the caller
 * passes in.
 */
#include "app/ui/register_images.h"

#include "app/ui/image_wnd_ex.h"
#include "app/ui/qr_code.h"
#include "app/ui/stars_rating.h"

namespace SOUI {

void RegisterImageControls(SObjectFactoryMgr& mgr) {
  mgr.TplRegisterFactory<SImageWndEx>();
  mgr.TplRegisterFactory<SQrCode>();
  mgr.TplRegisterFactory<SStarsRating>();
}

}  // namespace SOUI
