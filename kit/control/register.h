// Registers the kit's standard controls ("imgbtn", "link", "check", "toggle", "progress",
// "img", "icon", "caption", "richedit", "edit", "scrollview", "animateimg") and skins
// ("scrollbar", "skinani") with a factory manager; the standard widget list (kit/app/standard_widgets.cc) does so.
// "gifplayer" and the "gif" skin are left to the program.
#pragma once

#include "kit/core/object_factory.h"

namespace SOUI {

void RegisterKitControls(SObjectFactoryMgr& mgr);

}  // namespace SOUI
