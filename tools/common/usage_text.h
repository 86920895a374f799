// Usage paragraphs the scan tools share, so their --help says the same of the same modes.
#pragma once

namespace sarnovel::tools {

inline constexpr char kScanModesHelp[] =
    "Modes:\n"
    "  large  files over 10 MiB under the folders given (the home folder when none is given)\n"
    "  dup    files with the same content under the folders given (the home folder when none)\n"
    "  junk   the folders the rules file (--rules) names: caches, logs and downloads under\n"
    "         the home folder (--home); takes no folder\n"
    "Options take their value as --opt VALUE or --opt=VALUE.\n";

}  // namespace sarnovel::tools
