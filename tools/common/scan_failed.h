// The line a tool ends a failed scan with.
#pragma once

#include <cstdio>

namespace sarnovel::tools {

// "TOOL: the scan failed (result N)". Under a low limit of open files (a scan fails where a folder
// could not be opened for want of a descriptor) the line names the limit, which the user can raise.
void SayScanFailed(std::FILE* err, const char* tool, unsigned result);

}  // namespace sarnovel::tools
