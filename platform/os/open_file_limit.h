// The limit of open files. Systems start programs with a soft limit (often 1,024, sometimes far
// less under `ulimit -n`) below the hard one a process may raise it to; a walk or a window that
// runs out drops folders or fails to load a font.
#pragma once

#include <optional>

namespace sarnovel::platform {

// Raises the soft limit of open files to the hard limit. Called first thing in main, beside
// OpenClosedStandardDescriptors; a limit that cannot be raised stays as it was.
void RaiseOpenFileLimit();

// The soft limit of open files; `unlimited` when there is none.
long OpenFileLimit(long unlimited);

// Below this soft limit a scan can run out of descriptors (a folder it cannot open fails it);
// past it a scan that fails does so for other reasons.
inline constexpr long kLowOpenFileLimit = 256;

// The soft limit of open files when it is below kLowOpenFileLimit, so a failed scan may be its
// doing; nullopt otherwise.
std::optional<long> LowOpenFileLimit();

// How many more descriptors the process may open now: the soft limit less those open, counted up
// to `enough` (a count at or past it stands for plenty).
int DescriptorsFree(int enough);

}  // namespace sarnovel::platform
