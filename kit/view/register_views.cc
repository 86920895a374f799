/*
 * Adds one factory for each of three view classes to the manager the caller passes.
 */
#include "kit/view/register_views.h"

#include "kit/view/scombobox.h"
#include "kit/view/slistview.h"
#include "kit/view/streeview.h"

namespace SOUI {

void RegisterKitViews(SObjectFactoryMgr& mgr) {
  mgr.TplRegisterFactory<SListView>();
  mgr.TplRegisterFactory<STreeView>();
  mgr.TplRegisterFactory<SComboBox>();
}

}  // namespace SOUI
