// The line a tool ends a failed scan or clean with.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "platform/os/open_file_limit.h"
#include "tools/common/root_check.h"

namespace sarnovel::tools {

// "TOOL: the scan failed (result N)". When few descriptors were free as the scan started
// (`at_start`, platform::ShortOfDescriptors: a walk fails where a folder finds none) the line says
// how many of the limit were, which the user can raise.
void SayScanFailed(std::FILE* err, const char* tool, unsigned result,
                   const std::optional<platform::DescriptorRoom>& at_start);

// "TOOL: ROOT: changed after it was checked: no longer the folder REAL, reached without a link;
// nothing in it was scanned" when the ended scan left one of the checked roots (as their real
// paths went to the engine) as its current path, the engine's word that the root changed after
// its check (a link or nothing in its place) and contributed nothing; the scan itself went on
// with the other roots. The root is named as the user gave it. True when a line was written: the
// tool then exits as for a root dropped at its check.
bool SayChangedRoot(std::FILE* err, const char* tool, const std::string& current_path, const CheckedRoots& roots);

// "TOOL: the scan failed", naming the limit as above: a root could not even be opened for want of
// a descriptor, so no scan was started.
void SayRootsShortOfDescriptors(std::FILE* err, const char* tool,
                                const std::optional<platform::DescriptorRoom>& at_start);

// "TOOL: the clean failed (result N)", naming the limit as a failed scan's line does, by the
// descriptors free as the clean started: a clean fails where a compare or a folder of a removal
// found none.
void SayCleanFailed(std::FILE* err, const char* tool, unsigned result,
                    const std::optional<platform::DescriptorRoom>& at_start);

}  // namespace sarnovel::tools
