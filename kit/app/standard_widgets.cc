/*
 * Fills a factory manager with the kit's standard classes by calling the registration function of
 * each group in turn.
 */
#include "kit/app/standard_widgets.h"

#include "kit/control/register.h"
#include "kit/skin/skins.h"
#include "kit/view/register_views.h"
#include "kit/window/controls.h"

namespace SOUI {

void RegisterStandardWidgets(SObjectFactoryMgr& mgr) {
  RegisterKitSkins(mgr);
  RegisterKitWidgets(mgr);
  RegisterKitControls(mgr);
  RegisterKitViews(mgr);
}

}  // namespace SOUI
