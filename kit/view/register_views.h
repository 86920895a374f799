// Registers the kit's views ("listview", "treeview", "combobox") with a factory manager.
#pragma once

#include "kit/core/object_factory.h"

namespace SOUI {
void RegisterKitViews(SObjectFactoryMgr& mgr);
}  // namespace SOUI
