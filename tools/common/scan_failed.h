// The line a tool ends a failed scan or clean with.
#pragma once

#include <cstdio>

namespace sarnovel::tools {

// "TOOL: the scan failed (result N)". Under a low limit of open files (a scan fails where a folder
// could not be opened for want of a descriptor) the line names the limit, which the user can raise.
void SayScanFailed(std::FILE* err, const char* tool, unsigned result);

// "TOOL: the clean failed (result N)", naming the limit as a failed scan's line does: a clean
// fails where a compare or a folder of a removal found no descriptor.
void SayCleanFailed(std::FILE* err, const char* tool, unsigned result);

}  // namespace sarnovel::tools
