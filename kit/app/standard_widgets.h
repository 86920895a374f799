// The kit's standard skins, widgets, controls and views, registered in one place with a factory
// manager; the application does so on creation. Classes a program adds ("gifplayer", the
// "gif" skin) are left to the program.
#pragma once

#include "kit/core/object_factory.h"

namespace SOUI {

void RegisterStandardWidgets(SObjectFactoryMgr& mgr);

}  // namespace SOUI
