/*
 * Hands the factories of the window classes in this folder to an object factory manager, in three
 * groups callers can add separately. Once registered, a class can be created from its tag in
 * layout XML; a layout that uses one needs its group registered first.
 */
#include "app/ui/motions/ctrl_icon_ex.h"
#include "app/ui/motions/loading_wait.h"
#include "app/ui/motions/motion_controls.h"
#include "app/ui/motions/report_check_controls.h"
#include "app/ui/motions/result_motion.h"
#include "app/ui/motions/scan_motion.h"

namespace SOUI {

void RegisterReportCheckControls(SObjectFactoryMgr& mgr) {
  mgr.TplRegisterFactory<SReportCheckGlyph>();
  mgr.TplRegisterFactory<SReportCheckHit>();
  mgr.TplRegisterFactory<SReportTreeToggle>();
}

void RegisterMotionControls(SObjectFactoryMgr& mgr) {
  mgr.TplRegisterFactory<SScanMotion>();
  mgr.TplRegisterFactory<SResultMotion>();
  mgr.TplRegisterFactory<SLoadingWait>();
}

void RegisterIconExControl(SObjectFactoryMgr& mgr) { mgr.TplRegisterFactory<SCtrlIConEx>(); }

}  // namespace SOUI
