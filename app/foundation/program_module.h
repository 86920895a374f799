// Modules and programs of the program folder, loaded or started only when nobody but root or
// this user could have put them there (platform/sys/trusted_file.h): the file and every folder
// from its own up to the program folder. One that fails the check is treated as missing, after
// a diagnostic line (event "module.untrusted", and standard error) that names the file, its
// owner and its mode.
#pragma once

#include <string>

namespace sarnovel {

// True when `path` passes the check up to `program_folder` (empty: the running program's
// folder); otherwise logs why and returns false.
bool IsTrustedProgramFile(const std::string& path, const std::string& program_folder = {});

// dlopen(RTLD_NOW | RTLD_LOCAL) of `path` once it passed the check; null when it did not or
// could not be loaded.
void* OpenProgramModule(const std::string& path, const std::string& program_folder = {});

}  // namespace sarnovel
