/*
 * Fills a factory manager with the kit's widget classes, then its skins through
 * RegisterMoreKitSkins; a class left out can't be created by name unless something else registers
 * it.
 */
#include "kit/control/register.h"

#include "kit/control/animate_img.h"
#include "kit/control/buttons.h"
#include "kit/control/caption.h"
#include "kit/control/header.h"
#include "kit/control/image_wnd.h"
#include "kit/control/panel.h"
#include "kit/control/progress.h"
#include "kit/control/rich_edit.h"
#include "kit/skin/more_skins.h"

namespace SOUI {

void RegisterKitControls(SObjectFactoryMgr& mgr) {
  mgr.TplRegisterFactory<SImageButton>();
  mgr.TplRegisterFactory<SLink>();
  mgr.TplRegisterFactory<SCheckBox>();
  mgr.TplRegisterFactory<SToggle>();
  mgr.TplRegisterFactory<SProgress>();
  mgr.TplRegisterFactory<SImageWnd>();
  mgr.TplRegisterFactory<SIconWnd>();
  mgr.TplRegisterFactory<SCaption>();
  mgr.TplRegisterFactory<SRichEdit>();
  // SEdit needs its own entry even though it derives from SRichEdit, as a factory lookup doesn't
  // try base classes.
  mgr.TplRegisterFactory<SEdit>();
  mgr.TplRegisterFactory<SScrollView>();
  mgr.TplRegisterFactory<SHeaderCtrl>();
  mgr.TplRegisterFactory<SAnimateImgWnd>();
  RegisterMoreKitSkins(mgr);
}

}  // namespace SOUI
