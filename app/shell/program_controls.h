// The program's own controls and skin class, registered with the application's factory
// manager at start-up, and the program's named colours and strings added to the UI definition.
#pragma once

#include <functional>

#include "kit/app/application.h"
#include "kit/core/object_factory.h"

namespace sarnovel::shell {

// Registers the twenty program classes in their fixed order, without replacing: the first
// five, then `before_web_view` (start-up loads the web engine there; may be empty), then the
// rest, then the six report and motion classes once more. A class already known keeps its
// first factory, so each class ends with exactly one.
void RegisterProgramControls(SOUI::SObjectFactoryMgr& mgr, const std::function<void()>& before_web_view);

// Merges "values:sarnovel_color" and then "values:sarnovel_string" into the current UI
// definition; names it already holds keep their values. String elements whose names are 50
// units or longer are removed from the document first. A document that does not load, or
// lacks its "color" or "string" element, is skipped.
void LoadProgramNamedValues(const SOUI::SApplication& app);

}  // namespace sarnovel::shell
