/*
 * Registers one factory per picture control, which has to happen before a layout that names them
 * is built.
 */
#include "app/ui/images/register_images.h"

#include "app/ui/images/image_wnd_ex.h"
#include "app/ui/images/qr_code.h"
#include "app/ui/images/stars_rating.h"

namespace SOUI {

void RegisterImageControls(SObjectFactoryMgr& mgr) {
  mgr.TplRegisterFactory<SImageWndEx>();
  mgr.TplRegisterFactory<SQrCode>();
  mgr.TplRegisterFactory<SStarsRating>();
}

}  // namespace SOUI
