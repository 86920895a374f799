// Registers the picture controls ("imgex", "qrcode", "starsrating") with a factory manager.
#pragma once

#include "kit/core/object_factory.h"

namespace SOUI {

void RegisterImageControls(SObjectFactoryMgr& mgr);

}  // namespace SOUI
