// Registration of the program's report glyphs, motions and scaled icon with a factory manager:
// "report_check_glyph", "report_check_hit", "report_tree_toggle", "scan_motion",
// "result_motion", "scan_wait" and "iconex", each with its base class name ("window",
// "button", "toggle", "animateimg", "window", "window", "icon").
#pragma once

#include "kit/core/object_factory.h"

namespace SOUI {

void RegisterReportCheckControls(SObjectFactoryMgr& mgr);
void RegisterMotionControls(SObjectFactoryMgr& mgr);
void RegisterIconExControl(SObjectFactoryMgr& mgr);

}  // namespace SOUI
