#include "kit/view/register_views.h"

#include "kit/view/slistview.h"

namespace SOUI {

void RegisterKitViews(SObjectFactoryMgr& mgr) {
  mgr.TplRegisterFactory<SListView>();
}

}  // namespace SOUI
