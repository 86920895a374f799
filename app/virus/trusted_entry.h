// Whom the virus protection client trusts on disk: the 7-Zip it runs and every entry of the
// virus-database store pass the same check.
#pragma once

#include <sys/stat.h>

namespace sarnovel::virus {

// Owned by root or by us, and nobody else may write it.
bool IsTrustedEntry(const struct stat& st);

}  // namespace sarnovel::virus
