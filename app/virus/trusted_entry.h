// Whom the virus protection client trusts on disk: the 7-Zip it runs and every entry of the
// virus-database store pass the program's one check for code and data it relies on.
#pragma once

#include "platform/sys/trusted_file.h"

namespace sarnovel::virus {

using platform::IsTrustedEntry;

}  // namespace sarnovel::virus
