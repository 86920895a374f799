#include "app/ui/lists/header_ctrl_ex.h"
#include "app/ui/lists/mc_listview_ex.h"
#include "kit/core/object_factory.h"

namespace SOUI {

namespace {

// The list view's layouts and defaults inherit from "div", not from the kit's panel.
class McListViewExFactory : public TplSObjectFactory<SMCListViewEx> {
 public:
  SStringW BaseClassName() const override { return u"div"; }
  std::unique_ptr<IObjectFactory> Clone() const override { return std::make_unique<McListViewExFactory>(); }
};

}  // namespace

void RegisterListControls(SObjectFactoryMgr& mgr) {
  mgr.TplRegisterFactory<SHeaderCtrlEx>();
  mgr.RegisterFactory(McListViewExFactory());
}

}  // namespace SOUI
