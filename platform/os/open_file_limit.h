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

// With fewer descriptors than this free at its start a scan or clean can run out (a folder or a
// compare that finds none fails it); with more, one that fails does so for other reasons.
inline constexpr long kLowOpenFileLimit = 256;

// The soft limit of open files and how many of it were free.
struct DescriptorRoom {
  long limit = 0;
  int free = 0;
};

// The limit and the descriptors free now when fewer than kLowOpenFileLimit are, taken as a scan
// or clean starts so that its failure can name the limit; nullopt when more are free. Counts the
// descriptors already open, so a limit of thousands with most of it inherited counts too.
std::optional<DescriptorRoom> ShortOfDescriptors();

// How many more descriptors the process may open now: the soft limit less those open, counted up
// to `enough` (a count at or past it stands for plenty).
int DescriptorsFree(int enough);

}  // namespace sarnovel::platform
